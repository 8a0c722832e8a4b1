#!/usr/bin/env python3
# Chooses the sample of the corpus the tests sweep (MUESTRA in motor/tests/soporte/soporte.cpp):
# the files named below (they once made a sweep fail), then, rarest trait first, at least two
# files with each trait (favouring files that bring the most missing traits, then small ones),
# then ten files spread over the sizes and one in about thirty by name. Prints the list.
#
#   bench/muestra_corpus.py [CORPUS]
import collections, os, re, subprocess, sys, zlib
from concurrent.futures import ThreadPoolExecutor

D = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../../shared/corpus/pdfjs')
RASGOS = {
 'formulario': rb'/AcroForm', 'firma': rb'/ByteRange', 'cifrado': rb'/Encrypt', 'capas': rb'/OCProperties',
 'adjunto': rb'/EmbeddedFile', 'marcadores': rb'/Outlines', 'etiquetas': rb'/PageLabels', 'xfa': rb'/XFA',
 'jbig2': rb'/JBIG2Decode', 'dct': rb'/DCTDecode', 'jpx': rb'/JPXDecode', 'ccitt': rb'/CCITTFaxDecode',
 'type3': rb'/Type3', 'cid0': rb'/CIDFontType0', 'cid2': rb'/CIDFontType2', 'ff3': rb'/FontFile3',
 'ff2': rb'/FontFile2', 'ff1': rb'/FontFile\b', 'enlace': rb'/Link', 'widget': rb'/Widget', 'tinta': rb'/Ink',
 'textolibre': rb'/FreeText', 'popup': rb'/Popup', 'resaltado': rb'/Highlight', 'estructura': rb'/StructTreeRoot',
 'objstm': rb'/ObjStm', 'xrefstm': rb'/XRef', 'linealizado': rb'/Linearized', 'patron': rb'/PatternType',
 'sombreado': rb'/ShadingType', 'smask': rb'/SMask', 'grupo': rb'/Group', 'giro': rb'/Rotate\s*[1-9]',
 'userunit': rb'/UserUnit', 'opt': rb'/Opt\b', 'maxlen': rb'/MaxLen', 'tounicode': rb'/ToUnicode',
 'actualtext': rb'/ActualText', 'imagen_en_linea': rb'\bBI\b', 'indexado': rb'/Indexed', 'icc': rb'/ICCBased',
 'separacion': rb'/Separation', 'devicen': rb'/DeviceN', 'js': rb'/JavaScript', 'uri': rb'/URI',
 'metadatos': rb'/Metadata', 'forma': rb'/Subtype\s*/Form', 'tj': rb'\]\s*TJ', 'tz': rb'\bTz\b',
 'ts': rb'\bTs\b', 'tr': rb'\b[3-7]\s+Tr\b', 'marcado': rb'\bBDC\b', 'ap': rb'/AP\b', 'sello': rb'/Stamp',
 'fileattach': rb'/FileAttachment', 'vertical': rb'Identity-V', 'lab': rb'/Lab\b', 'cmyk': rb'/DeviceCMYK',
 'lzw': rb'/LZWDecode', 'a85': rb'/ASCII85Decode', 'runlength': rb'/RunLengthDecode', 'predictor': rb'/Predictor',
}
NOMBRADOS = ['S2.pdf', 'franz.pdf', 'annotation-highlight-without-appearance.pdf', 'bug1873345.pdf',
             'freeculture.pdf', 'issue1055r.pdf', 'issue4304.pdf', 'issue5501.pdf']


def rasgos(n):
    b = open(os.path.join(D, n), 'rb').read()
    partes = [b]
    for m in re.finditer(rb'stream\r?\n', b):
        try:
            partes.append(zlib.decompressobj().decompress(b[m.end():m.end() + 2_000_000], 4_000_000))
        except Exception:
            pass
    t = b''.join(partes)
    r = {k for k, p in RASGOS.items() if re.search(p, t)}
    if b'%%EOF' not in b[-1024:]:
        r.add('sin_eof')
    try:
        c = subprocess.run(['qpdf', '--check', os.path.join(D, n)], capture_output=True, timeout=60).returncode
    except Exception:
        c = -1
    r.add('check%d' % c)
    return n, len(b), r


with ThreadPoolExecutor(4) as ex:
    datos = list(ex.map(rasgos, sorted(os.listdir(D))))
tam = {n: s for n, s, _ in datos}
ras = {n: r for n, _, r in datos}
elegidos = [n for n in NOMBRADOS if n in tam]
falta = collections.Counter({r: 2 for r in set().union(*ras.values())})
for n in elegidos:
    for r in ras[n]:
        falta[r] -= 1
while True:
    pend = {r for r, k in falta.items() if k > 0 and any(r in ras[n] for n in tam if n not in elegidos)}
    if not pend:
        break
    mejor = max((n for n in tam if n not in elegidos and tam[n] <= 3_000_000),
                key=lambda n: (len(ras[n] & pend), -tam[n]), default=None)
    if mejor is None or not (ras[mejor] & pend):
        mejor = min((n for n in tam if n not in elegidos and ras[n] & pend), key=lambda n: tam[n])
    elegidos.append(mejor)
    for r in ras[mejor]:
        falta[r] -= 1
por_tam = sorted(tam, key=lambda n: tam[n])
for i in range(10):
    n = por_tam[int((i + 0.5) * len(por_tam) / 10)]
    if n not in elegidos:
        elegidos.append(n)
nombres = sorted(tam)
for i in range(20, len(nombres), 29):
    if nombres[i] not in elegidos:
        elegidos.append(nombres[i])
for n in sorted(set(elegidos)):
    print(n)
