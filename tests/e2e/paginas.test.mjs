// The page actions in the real window: the Edit and Organise panels run them, the native file,
// folder and message dialogs are answered with real key events, and the files are checked with
// qpdf and pdftotext.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar, pdfDePrueba } from './arnes.mjs';
import { activo, avisos, clic, estado, hay, textos } from './pagina.mjs';

const qpdfCheck = (ruta) => {
  try {
    execFileSync('qpdf', ['--check', ruta], { stdio: 'ignore' });
    return 0;
  } catch (e) {
    return e.status;
  }
};
const A4 = { ancho: 595, alto: 842 };

describe('acciones de página en la ventana', { timeout: 280000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  async function abrir(nombre, paginas, herramienta, marcadores) {
    const pdf = entorno.archivo(nombre, pdfDePrueba(paginas, marcadores));
    const s = await entorno.sesion({ args: [pdf] });
    await esperar(async () => (await activo(s))?.info.paginas.length === paginas.length, { que: 'el documento' });
    if (herramienta) {
      await esperar(() => clic(s, '.categorias button', herramienta), { que: herramienta });
      await esperar(() => s.ejecutar('return !!document.querySelector(".panel-izq")'), { que: 'el panel' });
    }
    return s;
  }

  test('Editar › Girar página gira la imagen; Ctrl+Z la devuelve', async () => {
    let s;
    try {
      s = await abrir('girar.pdf', [A4, A4], 'Editar');
      const forma = () =>
        s.ejecutar(`const i = document.querySelector('.pagina[data-pagina="1"] img.imagen-pagina');
                    return i && i.complete && i.naturalWidth > 0 ? (i.naturalWidth > i.naturalHeight ? 'apaisada' : 'vertical') : null;`);
      await esperar(async () => (await forma()) === 'vertical', { que: 'la página vertical' });
      await esperar(() => clic(s, 'button[title="Girar página"]'), { que: 'Girar página' });
      await esperar(async () => (await activo(s)).info.revision === 2, { que: 'el giro' });
      assert.equal((await activo(s)).info.deshacer, 'Girar páginas');
      await esperar(async () => (await forma()) === 'apaisada', { que: 'la imagen apaisada' });
      await s.captura('pagina-girada');
      await s.ejecutar(`document.querySelector('.area-paginas')?.focus()`);
      await s.pedir('POST', '/actions', {
        actions: [{ type: 'key', id: 'teclado', actions: [
          { type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'z' },
          { type: 'keyUp', value: 'z' }, { type: 'keyUp', value: '\uE009' }] }],
      });
      await esperar(async () => (await forma()) === 'vertical', { que: 'la página vuelta a su sitio' });
      assert.equal((await activo(s)).info.deshacer, null);
    } finally {
      await s?.cerrar();
    }
  });

  test('Organizar: páginas pares extraídas y eliminadas; eliminar con la confirmación nativa', async () => {
    let s;
    try {
      s = await abrir('Informe.pdf', [A4, A4, A4, A4, A4], 'Todas las herramientas');
      await esperar(() => clic(s, '.lista-herramientas button', 'Organizar páginas'), { que: 'la lista' });
      await esperar(() => s.ejecutar('return !!document.querySelector("select.seleccion-paginas")'), { que: 'la selección' });
      await s.ejecutar(`const l = document.querySelector('select.seleccion-paginas');
                        l.value = 'pares'; l.dispatchEvent(new Event('change', { bubbles: true }));`);
      await esperar(async () => (await activo(s)).paginasSel.join() === '1,3', { que: 'las páginas pares' });
      // Enabled once the page shows the selection.
      await esperar(() => clic(s, 'button[title="Extraer"]'), { que: 'Extraer' });
      await esperar(() => s.ejecutar('return !!document.querySelector(".pregunta")'), { que: 'la pregunta' });
      assert.equal(
        await s.ejecutar('return document.querySelector(".pregunta .texto-pregunta").textContent'),
        'Se extraerán 2 páginas (2, 4) a un PDF nuevo.',
      );
      await s.ejecutar(`document.getElementById('campo-eliminar').click();`);
      await esperar(() => clic(s, '.pregunta .botones button', 'Extraer…'), { que: 'Extraer…' });
      const destino = join(entorno.carpeta, 'pares.pdf');
      await entorno.dialogo('Guardar páginas extraídas', { ruta: destino });
      await esperar(async () => (await avisos(s)).includes('Páginas extraídas en pares.pdf'), { que: 'el aviso' });
      assert.equal(qpdfCheck(destino), 0);
      assert.deepEqual(textos(destino), ['P2', 'P4']);
      const doc = await activo(s);
      assert.equal(doc.info.paginas.length, 3);
      assert.equal(doc.info.deshacer, 'Extraer y eliminar páginas');

      // Delete the first page through the native confirmation (Return answers "Aceptar").
      await s.ejecutar(`const l = document.querySelector('select.seleccion-paginas');
                        l.value = 'impares'; l.dispatchEvent(new Event('change', { bubbles: true }));`);
      await esperar(async () => (await activo(s)).paginasSel.join() === '0,2', { que: 'las impares' });
      await esperar(() => clic(s, 'button[title="Eliminar"]'), { que: 'Eliminar' });
      await entorno.dialogo('Eliminar páginas', { teclas: ['Return'] });
      await esperar(async () => (await activo(s)).info.paginas.length === 1, { que: 'el borrado' });
      assert.equal((await activo(s)).info.deshacer, 'Eliminar páginas');
      const guardado = join(entorno.carpeta, 'resto.pdf');
      assert.ok((await s.invocar('guardar', { id: (await activo(s)).info.id, ruta: guardado })).ok);
      assert.deepEqual(textos(guardado), ['P3']);
    } finally {
      await s?.cerrar();
    }
  });

  test('Organizar: «Páginas impares» y «Girar a la derecha» giran solo esas', async () => {
    let s;
    try {
      s = await abrir('impares.pdf', [A4, A4, A4], 'Todas las herramientas');
      await esperar(() => clic(s, '.lista-herramientas button', 'Organizar páginas'), { que: 'la lista' });
      await esperar(() => s.ejecutar('return !!document.querySelector("select.seleccion-paginas")'), { que: 'la selección' });
      await s.ejecutar(`const l = document.querySelector('select.seleccion-paginas');
                        l.value = 'impares'; l.dispatchEvent(new Event('change', { bubbles: true }));`);
      await esperar(async () => (await activo(s)).paginasSel.join() === '0,2', { que: 'las impares' });
      await esperar(() => clic(s, 'button[title="Girar a la derecha"]'), { que: 'Girar a la derecha' });
      await esperar(async () => (await activo(s)).info.revision === 2, { que: 'el giro' });
      // The engine answers the turned pages alone; the page list is the old one with those changed.
      const doc = await activo(s);
      const p = doc.info.paginas.map((x) => (x.ancho > x.alto ? 'H' : 'V')).join('');
      assert.equal(p, 'HVH');
      assert.equal(doc.info.deshacer, 'Girar páginas');
      assert.equal(doc.info.nombre, 'impares.pdf');
      // The thumbnails show the same shapes; only the turned pages are asked for again (the
      // other keeps the address of the revision it was drawn for).
      const miniaturas = () =>
        s.ejecutar(`return [...document.querySelectorAll('.rejilla-paginas .miniatura img')].map((i) =>
                      (i.src.match(/&rev=(\\d+)/)?.[1] ?? '?') +
                      (i.complete && i.naturalWidth > 0 ? (i.naturalWidth > i.naturalHeight ? 'H' : 'V') : '?')).join(' ')`);
      await esperar(async () => (await miniaturas()) === '2H 1V 2H', { que: 'las miniaturas giradas' });
    } finally {
      await s?.cerrar();
    }
  });

  test('Dividir cada 2 páginas en una carpeta; por un marcador con «/» todo queda dentro', async () => {
    const marcadores = [{ titulo: 'Parte: A/B', pagina: 2 }, { titulo: '../Anexo', pagina: 4 }];
    let s;
    try {
      s = await abrir('Libro.pdf', [A4, A4, A4, A4, A4], 'Todas las herramientas', marcadores);
      await esperar(() => clic(s, '.lista-herramientas button', 'Organizar páginas'), { que: 'la lista' });
      await esperar(() => s.ejecutar('return !!document.querySelector(".panel-cuerpo")'), { que: 'el panel' });
      await esperar(() => clic(s, '.entrada-herramienta', 'Dividir▾'), { que: 'Dividir' });
      await esperar(() => clic(s, '.submenu .entrada-herramienta', 'Cada N páginas…'), { que: 'Cada N páginas…' });
      await esperar(() => s.ejecutar('return !!document.getElementById("campo-n")'), { que: 'la pregunta' });
      await s.ejecutar(`const c = document.getElementById('campo-n');
                        c.value = '2'; c.dispatchEvent(new Event('input', { bubbles: true }));`);
      await esperar(() => clic(s, '.pregunta .botones button', 'Elegir carpeta…'), { que: 'Elegir carpeta…' });
      const carpeta = join(entorno.carpeta, 'partes');
      mkdirSync(carpeta);
      await entorno.dialogo('Carpeta de destino', { ruta: carpeta });
      await esperar(async () => (await avisos(s)).includes('Documento dividido en 3 archivos.'), { que: 'el aviso' });
      assert.deepEqual(readdirSync(carpeta).sort(), ['Libro_parte1.pdf', 'Libro_parte2.pdf', 'Libro_parte3.pdf']);
      assert.deepEqual(textos(join(carpeta, 'Libro_parte3.pdf')), ['P5']);
      assert.equal((await activo(s)).info.revision, 1);

      // The submenu is still open (its entries are enabled again once the split is over).
      assert.ok(await hay(s, '.submenu'));
      await esperar(() => clic(s, '.submenu .entrada-herramienta', 'Por marcadores de primer nivel'), { que: 'Por marcadores' });
      const otra = join(entorno.carpeta, 'marcadores');
      mkdirSync(otra);
      await entorno.dialogo('Carpeta de destino', { ruta: otra });
      await esperar(async () => readdirSync(otra).length === 3 && (await estado(s)).ocupado == null, { que: 'las partes' });
      assert.deepEqual(readdirSync(otra).sort(), ['Libro_01_Inicio.pdf', 'Libro_02_Parte_ A_B.pdf', 'Libro_03_.._Anexo.pdf']);
      assert.deepEqual(textos(join(otra, 'Libro_02_Parte_ A_B.pdf')), ['P3', 'P4']);
      assert.ok(!existsSync(join(entorno.carpeta, 'Anexo.pdf')));
    } finally {
      await s?.cerrar();
    }
  });

  test('«Guardar como PDF/A» muestra su aviso, no un error', async () => {
    let s;
    try {
      s = await abrir('a.pdf', [A4], 'Todas las herramientas');
      await esperar(() => clic(s, '.enlace', 'Ver más'), { que: 'Ver más' });
      await esperar(() => clic(s, '.lista-herramientas button', 'Aplicar estándares de PDF'), { que: 'la herramienta' });
      await esperar(() => clic(s, '.entrada-herramienta', 'Guardar como PDF/A'), { que: 'la entrada' });
      await esperar(async () => (await estado(s)).avisos.length > 0, { que: 'el aviso' });
      assert.deepEqual((await estado(s)).avisos.map((a) => [a.texto, a.tipo]), [
        ['Aún no disponible: el motor todavía no incluye la conversión a PDF/A.', 'pendiente'],
      ]);
    } finally {
      await s?.cerrar();
    }
  });
});
