// Small PDFs written by hand for the end-to-end runs: one text line per page in Helvetica, or any
// list of objects.
import { writeFileSync } from 'node:fs';

import { pdfDeObjetos } from './arnes.mjs';

export { pdfDeObjetos };


function escapar(t) {
  return t.replace(/[\\()]/g, (c) => `\\${c}`);
}

// textos: one array of lines per page. Latin-1 text (WinAnsiEncoding) so accents survive.
export function pdfConTextos(textos, { ancho = 612, alto = 792 } = {}) {
  const objetos = [];
  const n = textos.length;
  const primeraPagina = 4;
  objetos[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  const kids = Array.from({ length: n }, (_, i) => `${primeraPagina + 2 * i} 0 R`).join(' ');
  objetos[2] = `<< /Type /Pages /Kids [${kids}] /Count ${n} >>`;
  objetos[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  textos.forEach((lineas, i) => {
    const p = primeraPagina + 2 * i;
    const flujo = lineas
      .map((l, j) => `BT /F1 18 Tf 72 ${alto - 96 - j * 28} Td (${escapar(l)}) Tj ET`)
      .join('\n');
    objetos[p] =
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${ancho} ${alto}] ` +
      `/Resources << /Font << /F1 3 0 R >> >> /Contents ${p + 1} 0 R >>`;
    objetos[p + 1] = { flujo };
  });
  return pdfDeObjetos(objetos, '1.4');
}

export function escribirPdf(ruta, textos, opciones) {
  writeFileSync(ruta, pdfConTextos(textos, opciones));
  return ruta;
}
