// Scrolls through a long document in the real application window and prints how many page
// images are alive at most and the resident memory of the web process, for 50 and 500 pages.
//
// Run after building (under a display, e.g. xvfb-run -a):
//   node bench/interfaz_desplazamiento.mjs [build/src/plumara]
import { existsSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { escribirPdf } from '../interfaz/e2e/pdf.mjs';
import { abrirSesion, esperar } from '../interfaz/e2e/webdriver.mjs';

const binario = path.resolve(process.argv[2] ?? 'build/src/plumara');
if (!existsSync(binario)) {
  console.error(`no existe ${binario}: compila primero`);
  process.exit(1);
}

function rssWebProcess() {
  let total = 0;
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'latin1');
      if (!cmd.includes('WebKitWebProcess')) continue;
      const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'latin1'));
      if (m) total += Number(m[1]);
    } catch {
      // The process ended meanwhile.
    }
  }
  return total / 1024;
}

async function medir(paginas) {
  const carpeta = mkdtempSync(path.join(tmpdir(), 'plumara-bench-'));
  const pdf = escribirPdf(
    path.join(carpeta, `largo-${paginas}.pdf`),
    Array.from({ length: paginas }, (_, i) => [`Página ${i + 1}`, 'Texto de relleno para medir la vista.']),
  );
  const s = await abrirSesion({
    binario,
    args: [pdf],
    entorno: { XDG_DATA_HOME: path.join(carpeta, 'datos'), XDG_CONFIG_HOME: path.join(carpeta, 'config') },
  });
  try {
    await s.hasta(`return document.querySelectorAll('.pagina').length === ${paginas}`, { tiempo: 60000 });
    await esperar(1000);
    const antes = rssWebProcess();
    let maxImagenes = 0;
    let maxVentana = 0;
    for (let paso = 0; ; paso++) {
      const r = await s.ejecutar(`
        const a = document.querySelector('.area-paginas');
        a.scrollTop += a.clientHeight * 0.9;
        return [a.scrollTop + a.clientHeight >= a.scrollHeight - 2,
                document.querySelectorAll('img.imagen-pagina').length];`);
      await esperar(60);
      const vivas = await s.ejecutar(
        `return [document.querySelectorAll('img.imagen-pagina').length,
                 document.querySelectorAll('.pagina[data-ventana]').length]`,
      );
      maxImagenes = Math.max(maxImagenes, r[1], vivas[0]);
      maxVentana = Math.max(maxVentana, vivas[1]);
      if (r[0] || paso > paginas * 3) break;
    }
    await esperar(1000);
    const despues = rssWebProcess();
    return { paginas, maxImagenes, maxVentana, antes, despues };
  } finally {
    await s.cerrar();
  }
}

const filas = [];
for (const n of [50, 500]) filas.push(await medir(n));
for (const f of filas) {
  console.log(
    `${f.paginas} páginas: imágenes vivas como máximo ${f.maxImagenes}, páginas en la ventana como máximo ${f.maxVentana}, ` +
      `memoria del proceso web ${f.antes.toFixed(0)} MiB al abrir y ${f.despues.toFixed(0)} MiB tras recorrerlo`,
  );
}
const [corto, largo] = filas;
console.log(
  `crecimiento de memoria de 50 a 500 páginas: ${(largo.despues - corto.despues).toFixed(0)} MiB; ` +
    `imágenes vivas: ${corto.maxImagenes} frente a ${largo.maxImagenes}`,
);
