#!/usr/bin/env python3
# Two builds of the office export side by side, in one run, on the same files: each build's
# bench_exportar_oficina_corpus sweeps them (--lista --sin-libreoffice and the arguments
# given), and this prints both summaries, every file whose recall changed, and the files that
# got worse, by the strict recall and by the recall when spacing alone parts words.
#
#   bench/exportar_oficina_comparar.py ANTES DESPUES [ARGUMENTOS DEL BARRIDO...]
#   (ANTES, DESPUES: the two bench binaries, e.g. main's build/bench and this one's)
import re, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

LINEA = re.compile(r'^\s*(\d+) palabras  docx ([\d.]+)  html ([\d.]+)  sin cortes ([\d.]+) ([\d.]+)  (.+)$')


def barrer(binario):
    r = subprocess.run([binario, '--lista', '--sin-libreoffice', *sys.argv[3:]],
                       capture_output=True, text=True)
    archivos, resumen = {}, []
    for l in r.stdout.splitlines():
        m = LINEA.match(l)
        if m:
            archivos[m.group(6)] = (int(m.group(1)), *map(float, m.group(2, 3, 4, 5)))
        elif not l.startswith(' '):
            resumen.append(l)
    return archivos, resumen


with ThreadPoolExecutor(2) as ex:
    (a, ra), (b, rb) = ex.map(barrer, sys.argv[1:3])
print('antes:\n  ' + '\n  '.join(ra))
print('después:\n  ' + '\n  '.join(rb))
print('%-44s %6s  %-27s  %-27s' % ('archivo', 'pal.', 'docx html cortes(d h) antes', 'después'))
peores = []
for f in sorted(set(a) & set(b)):
    if a[f][1:] != b[f][1:]:
        print('%-44.44s %6d  %s  %s' % (f, b[f][0], ' '.join('%.3f' % x for x in a[f][1:]),
                                        ' '.join('%.3f' % x for x in b[f][1:])))
    if any(y < x - 0.0005 for x, y in zip(a[f][1:], b[f][1:])):
        peores.append(f)
for f in sorted(set(a) ^ set(b)):
    print('%s: solo en %s' % (f, 'antes' if f in a else 'después'))
print('peores (%d): %s' % (len(peores), ' '.join(peores) or '-'))
