// Compression in the real window: "Comprimir un PDF" compresses the open document and, through
// the native chooser, two files on disk.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { deflateSync } from 'node:zlib';

import { Entorno, esperar, pdfDeObjetos } from './arnes.mjs';
import { activo, entradaHerramienta as entrada, estado, herramienta, pregunta, responderPregunta } from './pagina.mjs';

// A PDF from its objects (object i + 1 is objetos[i]).
const pdf = (objetos) => pdfDeObjetos([null, ...objetos], '1.4');

// One page with a photograph of 1000 × 1000 pixels drawn one inch wide.
function conFoto(semilla) {
  const pix = Buffer.alloc(1000 * 1000 * 3);
  for (let i = 0; i < pix.length; i++) pix[i] = 128 + Math.round(100 * Math.sin(i / 2900 + semilla)) + ((i * 7919) % 17);
  return pdf([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Count 1 /Kids [3 0 R] >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>',
    { flujo: Buffer.from('q 72 0 0 72 100 100 cm /Im Do Q') },
    {
      dic: '/Type /XObject /Subtype /Image /Width 1000 /Height 1000 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode',
      flujo: deflateSync(pix),
    },
  ]);
}

const textoPregunta = async (s) => (await estado(s)).dialogo?.texto;

describe('compresión desde la ventana', { timeout: 280000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  test('Comprimir un PDF › Archivo individual y Varios archivos', async () => {
    const ruta = entorno.archivo('foto.pdf', conFoto(1));
    const lote = join(entorno.carpeta, 'lote');
    mkdirSync(lote);
    writeFileSync(join(lote, 'uno.pdf'), conFoto(2));
    writeFileSync(join(lote, 'dos.pdf'), conFoto(3));
    const s = await entorno.sesion({ args: [ruta] });
    try {
      await esperar(async () => (await activo(s))?.info.paginas.length === 1, { que: 'el documento' });
      await herramienta(s, 'Comprimir un PDF');
      await esperar(() => entrada(s, 'Archivo individual'), { que: 'la entrada' });
      await pregunta(s, 'Comprimir un PDF');
      assert.equal(await s.ejecutar("return document.getElementById('campo-n').value"), '1');
      assert.ok(await responderPregunta(s, 'Comprimir'));
      await pregunta(s, 'Compresión terminada');
      assert.match(
        await textoPregunta(s),
        /^Antes: \d+ KB · Después: \d+ KB \(\u2212\d+ %\) · Imágenes reducidas: 1\. Guarda el documento para conservar el resultado\.$/,
      );
      assert.ok(await responderPregunta(s, 'Cerrar'));
      assert.equal((await activo(s)).info.deshacer, 'Comprimir');

      // Into the folder by its path, then every file of it chosen with the keyboard. GTK lists the
      // folder as it reads it, and on a busy machine may select its first file just as Ctrl+A
      // selects all: a choice that missed a file is cancelled and made again, as a user would.
      const todos = '2 archivo(s). Se guarda una copia «_comprimido» junto a cada uno.';
      for (let vez = 0; ; vez++) {
        assert.ok(await entrada(s, 'Varios archivos'));
        await entorno.elegirTodoEn('Archivos que comprimir', lote);
        await pregunta(s, 'Comprimir varios archivos');
        if (vez === 2 || (await textoPregunta(s)) === todos) break;
        assert.ok(await responderPregunta(s, 'Cancelar'));
        await esperar(async () => !(await estado(s)).dialogo, { que: 'la pregunta cerrada' });
      }
      assert.equal(await textoPregunta(s), todos);
      assert.ok(await responderPregunta(s, 'Comprimir'));
      await pregunta(s, 'Compresión terminada');
      const partes = (await textoPregunta(s)).split(' | ').map((p) => p.split(':')[0]).sort();
      assert.deepEqual(partes, ['dos.pdf', 'uno.pdf']);
      for (const n of ['uno', 'dos']) {
        const copia = join(lote, `${n}_comprimido.pdf`);
        assert.ok(existsSync(copia), copia);
        assert.match(execFileSync('pdfimages', ['-list', copia], { encoding: 'utf8' }), /\s150\s+150\s+rgb\s+3\s+8\s+jpeg/);
      }
    } finally {
      await s.cerrar();
    }
  });
});
