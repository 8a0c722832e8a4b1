// Scrolls through a long document in the real application window and prints how many page
// images are alive at most and the resident memory of the web process, for 50 and 500 pages.
//
// Run after building (it starts its own Xvfb):
//   node bench/interfaz_desplazamiento.mjs [build/src/plumara]
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { pdfConTextos } from '../tests/e2e/pdf_textos.mjs';

process.env.PLUMARA_BINARIO = path.resolve(process.argv[2] ?? 'build/src/plumara');
if (!existsSync(process.env.PLUMARA_BINARIO)) {
  console.error(`no existe ${process.env.PLUMARA_BINARIO}: compila primero`);
  process.exit(1);
}
const { Entorno, esperar } = await import('../tests/e2e/arnes.mjs');
const dormir = (ms) => new Promise((r) => setTimeout(r, ms));

// Resident memory of every WebKit web process (only this run's application is expected).
function rssProcesoWeb() {
  let kib = 0;
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('WebKitWebProcess')) continue;
      const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'latin1'));
      if (m) kib += Number(m[1]);
    } catch {
      // The process ended meanwhile.
    }
  }
  return kib / 1024;
}

async function medir(entorno, paginas) {
  const textos = Array.from({ length: paginas }, (_, i) => [`Página ${i + 1}`, 'Texto de relleno.']);
  const s = await entorno.sesion({ args: [entorno.archivo(`largo-${paginas}.pdf`, pdfConTextos(textos))] });
  try {
    await esperar(() => s.ejecutar(`return document.querySelectorAll('.pagina').length === ${paginas}`), {
      ms: 60000,
      que: 'las páginas',
    });
    await dormir(1000);
    const antes = rssProcesoWeb();
    let imagenes = 0;
    let ventana = 0;
    for (let paso = 0; paso < paginas * 3; paso++) {
      const [alFinal, vivas, enVentana] = await s.ejecutar(`
        const a = document.querySelector('.area-paginas');
        a.scrollTop += a.clientHeight * 0.9;
        return [a.scrollTop + a.clientHeight >= a.scrollHeight - 2,
                document.querySelectorAll('img.imagen-pagina').length,
                document.querySelectorAll('.pagina[data-ventana]').length];`);
      imagenes = Math.max(imagenes, vivas);
      ventana = Math.max(ventana, enVentana);
      await dormir(40);
      if (alFinal) break;
    }
    await dormir(1500);
    return { paginas, imagenes, ventana, antes, despues: rssProcesoWeb() };
  } finally {
    await s.cerrar();
  }
}

const entorno = await Entorno.iniciar();
const filas = [];
try {
  for (const n of [50, 500]) filas.push(await medir(entorno, n));
} finally {
  await entorno.cerrar();
}
for (const f of filas) {
  console.log(
    `${f.paginas} páginas: como máximo ${f.imagenes} imágenes vivas y ${f.ventana} páginas en la ventana; ` +
      `memoria del proceso web ${f.antes.toFixed(0)} MiB al abrir, ${f.despues.toFixed(0)} MiB tras recorrerlo`,
  );
}
console.log(
  `de 50 a 500 páginas la memoria tras recorrer cambia ${(filas[1].despues - filas[0].despues).toFixed(0)} MiB`,
);
