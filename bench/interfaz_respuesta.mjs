// Responsiveness in the real window: while a page that takes seconds to draw (tens of thousands
// of small filled paths) is being drawn for the view, `buscar` in another tab and `abrir_pdf` of
// another file must answer within 1 s. Prints each time and the page's own drawing time, measured
// alone in the same run, for comparison.
//
// Run after building (it starts its own Xvfb):
//   node bench/interfaz_respuesta.mjs [build/src/plumara]
import { existsSync } from 'node:fs';
import path from 'node:path';
import { pdfConTextos, pdfDeObjetos } from '../tests/e2e/pdf_textos.mjs';

process.env.PLUMARA_BINARIO = path.resolve(process.argv[2] ?? 'build/src/plumara');
if (!existsSync(process.env.PLUMARA_BINARIO)) {
  console.error(`no existe ${process.env.PLUMARA_BINARIO}: compila primero`);
  process.exit(1);
}
const { Entorno, esperar } = await import('../tests/e2e/arnes.mjs');
const dormir = (ms) => new Promise((r) => setTimeout(r, ms));

// One page of `n` tiny filled squares in changing greys: slow to draw at any scale.
function pdfLento(n) {
  const partes = [];
  for (let i = 0; i < n; i++) {
    const x = (i * 7) % 600;
    const y = Math.floor((i * 7) / 600) % 780;
    partes.push(`${(i % 97) / 97} g ${x} ${y} 1.5 1.5 re f`);
  }
  const flujo = Buffer.from(partes.join('\n'), 'latin1');
  const objetos = [
    null,
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>',
    { flujo },
  ];
  return pdfDeObjetos(objetos, '1.4');
}

const entorno = await Entorno.iniciar();
let bien = true;
try {
  const lento = entorno.archivo('lento.pdf', pdfLento(400000));
  const textos = Array.from({ length: 40 }, (_, i) => [`Página ${i + 1}`, 'Informe anual de resultados.']);
  const texto = entorno.archivo('texto.pdf', pdfConTextos(textos));
  const otro = entorno.archivo('otro.pdf', pdfConTextos([['Otro documento']]));
  const s = await entorno.sesion({ args: [texto] });
  try {
    await esperar(() => s.ejecutar(`return document.querySelectorAll('.pagina').length === 40`), {
      ms: 60000,
      que: 'el documento de texto',
    });
    const idTexto = (await s.invocar('abrir_pdf', { ruta: texto, contrasena: null })).ok.id;
    const idLento = (await s.invocar('abrir_pdf', { ruta: lento, contrasena: null })).ok.id;

    // The slow page alone, through the page-image scheme, for reference.
    let t0 = Date.now();
    const sola = await s.imagen(`plumara://localhost/pagina?doc=${idLento}&p=0&esc=2`);
    const tSola = Date.now() - t0;
    if (sola.error) throw new Error('la página lenta no se dibujó');

    // Now the same page again (another scale, so nothing is cached) while commands arrive.
    const dibujo = s.imagen(`plumara://localhost/pagina?doc=${idLento}&p=0&esc=2.5`);
    await dormir(300);
    t0 = Date.now();
    const b = await s.invocar('buscar', { id: idTexto, consulta: 'informe', mayusculas: false });
    const tBuscar = Date.now() - t0;
    t0 = Date.now();
    const a = await s.invocar('abrir_pdf', { ruta: otro, contrasena: null });
    const tAbrir = Date.now() - t0;
    t0 = Date.now();
    await dibujo;
    const tResto = Date.now() - t0;
    if (!b.ok || !a.ok) throw new Error(`órdenes fallidas: ${JSON.stringify([b, a])}`);
    console.log(`página lenta sola: ${tSola} ms`);
    console.log(`mientras se dibuja: buscar ${tBuscar} ms, abrir_pdf ${tAbrir} ms (objetivo ≤ 1000 ms cada una)`);
    console.log(`la página terminó ${tResto} ms después de las órdenes`);
    bien = tBuscar <= 1000 && tAbrir <= 1000;
  } finally {
    await s.cerrar();
  }
} finally {
  await entorno.cerrar();
}
console.log(bien ? 'dentro del objetivo' : 'FUERA del objetivo');
process.exit(bien ? 0 : 1);
