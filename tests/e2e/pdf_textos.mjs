// Small PDFs written by hand for the end-to-end runs: one text line per page in Helvetica, or any
// list of objects.
import { writeFileSync } from 'node:fs';

// objetos[i] is object i (from 1, the catalog): a dictionary's text, or a stream as
// { dic: extra dictionary entries, flujo: its data, text (Latin-1) or bytes }.
export function pdfDeObjetos(objetos, version = '1.7') {
  const partes = [Buffer.from(`%PDF-${version}\n%\xe2\xe3\xcf\xd3\n`, 'latin1')];
  let largo = partes[0].length;
  const desplazamientos = [];
  for (let i = 1; i < objetos.length; i++) {
    desplazamientos[i] = largo;
    const o = objetos[i];
    let b;
    if (typeof o === 'string') {
      b = Buffer.from(`${i} 0 obj\n${o}\nendobj\n`, 'latin1');
    } else {
      const datos = Buffer.isBuffer(o.flujo) ? o.flujo : Buffer.from(o.flujo, 'latin1');
      const dic = o.dic ? `${o.dic} ` : '';
      b = Buffer.concat([
        Buffer.from(`${i} 0 obj\n<< ${dic}/Length ${datos.length} >>\nstream\n`, 'latin1'),
        datos,
        Buffer.from('\nendstream\nendobj\n', 'latin1'),
      ]);
    }
    partes.push(b);
    largo += b.length;
  }
  const filas = desplazamientos.slice(1).map((d) => `${String(d).padStart(10, '0')} 00000 n \n`);
  partes.push(
    Buffer.from(
      `xref\n0 ${objetos.length}\n0000000000 65535 f \n${filas.join('')}` +
        `trailer\n<< /Size ${objetos.length} /Root 1 0 R >>\nstartxref\n${largo}\n%%EOF\n`,
      'latin1',
    ),
  );
  return Buffer.concat(partes);
}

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
