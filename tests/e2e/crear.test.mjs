// New documents in the real window: combining two files chosen in the native chooser, a blank
// landscape A4 page and a document from two images, each checked with outside tools.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar } from './arnes.mjs';
import { activo, avisos, campo, clic, hay, pdfinfo, pregunta, responderPregunta, teclas, textos } from './pagina.mjs';
import { pdfConTextos } from './pdf_textos.mjs';

describe('crear y combinar', { timeout: 280000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  async function guardarComo(s, nombre) {
    await teclas(s, 's', true);
    const destino = join(entorno.carpeta, nombre);
    await entorno.dialogo('Guardar como', { ruta: destino });
    await esperar(async () => (await activo(s)).info.ruta === destino, { que: 'el guardado' });
    return destino;
  }

  test('combinar dos archivos del selector nativo, cambiados de orden con «Bajar»', async () => {
    const a = entorno.archivo('primero.pdf', pdfConTextos([['Uno A'], ['Uno B']]));
    const b = entorno.archivo('segundo.pdf', pdfConTextos([['Dos A']]));
    const s = await entorno.sesion();
    try {
      await esperar(() => clic(s, '.tarjeta[data-herramienta="combinar"]'), { que: 'la tarjeta' });
      await esperar(() => hay(s, '.vista-combinar'), { que: 'la vista' });
      for (const ruta of [a, b]) {
        assert.ok(await clic(s, '.cabecera-vista button', 'Agregar archivos'));
        await entorno.dialogo('Agregar archivos', { ruta });
        await esperar(() => hay(s, `.fila-combinar[data-ruta="${ruta}"]`), { que: ruta });
      }
      assert.ok(await clic(s, '.fila-combinar button', 'Bajar'));
      const orden = await s.ejecutar(`return [...document.querySelectorAll('.fila-combinar')].map((f) => f.dataset.ruta)`);
      assert.deepEqual(orden, [b, a]);
      assert.ok(await clic(s, '.cabecera-vista button', 'Combinar'));
      await esperar(async () => (await activo(s))?.info.nombre === 'Combinado.pdf', { que: 'la pestaña nueva' });
      assert.ok((await avisos(s)).includes('Combinados 2 archivos en «Combinado.pdf» (sin guardar).'));
      assert.equal((await activo(s)).info.ruta, null);
      const destino = await guardarComo(s, 'combinado.pdf');
      assert.deepEqual(textos(destino), ['Dos A', 'Uno A', 'Uno B']);
    } finally {
      await s.cerrar();
    }
  });

  test('Crear › Página en blanco A4 horizontal y Desde imágenes… con dos PNG', async () => {
    const s = await entorno.sesion();
    const imagenes = join(entorno.carpeta, 'imagenes');
    try {
      await esperar(() => clic(s, '.pestana-crear'), { que: 'el botón Crear' });
      await esperar(() => clic(s, '.formas-crear button', 'Página en blanco'), { que: 'las formas' });
      assert.ok(await clic(s, '.zona-crear button', 'Crear'));
      await pregunta(s, 'Página en blanco');
      await campo(s, 'o', 'h');
      await responderPregunta(s, 'Crear');
      await esperar(async () => (await activo(s))?.info.nombre === 'Sin título.pdf', { que: 'el documento en blanco' });
      assert.equal((await activo(s)).info.paginas.length, 1);
      const blanco = await guardarComo(s, 'blanco.pdf');
      assert.match(pdfinfo(blanco), /Page size:\s+841\.89 x 595\.2[78]\d* pts \(A4\)/);
      assert.match(pdfinfo(blanco), /Pages:\s+1\n/);

      // Two images made by an outside tool, alone in their folder, named so that the chooser's
      // field has no common beginning to complete.
      mkdirSync(imagenes);
      const fuente = entorno.archivo('para-imagenes.pdf', pdfConTextos([['Foto 1'], ['Foto 2']], { ancho: 200, alto: 100 }));
      ['primera', 'segunda'].forEach((nombre, i) =>
        execFileSync('pdftoppm', ['-png', '-r', '36', '-f', `${i + 1}`, '-l', `${i + 1}`, '-singlefile', fuente, join(imagenes, nombre)]),
      );
      assert.equal(readdirSync(imagenes).length, 2);
      await clic(s, '.pestana-crear');
      await esperar(() => clic(s, '.zona-crear button', 'Desde imágenes…'), { que: 'Desde imágenes' });
      await entorno.elegirTodoEn('Imágenes para el PDF', imagenes);
      await esperar(async () => (await activo(s))?.info.nombre === 'Imágenes.pdf', { que: 'el PDF de imágenes' });
      assert.ok((await avisos(s)).includes('PDF creado con 2 imagen(es). Guárdalo para conservarlo.'));
      const destino = await guardarComo(s, 'imagenes.pdf');
      assert.match(pdfinfo(destino), /Pages:\s+2\n/);
      const lista = execFileSync('pdfimages', ['-list', destino], { encoding: 'utf8' }).trim().split('\n').slice(2);
      assert.equal(lista.length, 2);
    } finally {
      rmSync(imagenes, { recursive: true, force: true });
      await s.cerrar();
    }
  });
});
