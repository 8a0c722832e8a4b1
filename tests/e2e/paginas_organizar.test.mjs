// The organise view in the real window: real thumbnails from the page-image scheme, a page moved
// by dragging it with the real pointer (checked with pdftotext after saving), undo, and lazy
// thumbnails in a long document.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar } from './arnes.mjs';
import { activo, calibrarPuntero, centro, clic, estado, hay, teclas, textos } from './pagina.mjs';
import { pdfConTextos } from './pdf_textos.mjs';

describe('organizar páginas', { timeout: 280000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  async function organizar(nombre, n) {
    const ruta = entorno.archivo(nombre, pdfConTextos(Array.from({ length: n }, (_, i) => [`Pagina ${i + 1}`])));
    const s = await entorno.sesion({ args: [ruta] });
    await esperar(async () => (await activo(s))?.info.paginas.length === n, { que: 'el documento' });
    await esperar(() => clic(s, '.categorias button', 'Todas las herramientas'), { que: 'las categorías' });
    await esperar(() => clic(s, '.lista-herramientas button', 'Organizar páginas'), { que: 'la herramienta' });
    await esperar(() => hay(s, '.vista-organizar .miniatura'), { que: 'la rejilla' });
    return { s, ruta };
  }

  const cargadas = (s) =>
    s.ejecutar(`return [...document.querySelectorAll('.miniatura')].map((m) => {
                  const i = m.querySelector('img');
                  return i && i.complete && i.naturalWidth > 0 && i.src.startsWith('plumara:') ? 1 : 0;
                });`);

  test('arrastrar la página 1 a la zona final con el puntero real la lleva al final; Ctrl+Z la devuelve', async () => {
    const { s, ruta } = await organizar('cinco.pdf', 5);
    try {
      await esperar(async () => (await cargadas(s)).join() === '1,1,1,1,1', { que: 'las cinco miniaturas' });
      const { dx, dy } = await calibrarPuntero(entorno, s);
      const [x1, y1] = await centro(s, '.miniatura[data-pagina="0"] img');
      const [x2, y2] = await centro(s, '.zona-final');
      const arrastrar = () => entorno.x11('arrastrar', `${x1 + dx}`, `${y1 + dy}`, `${x2 + dx}`, `${y2 + dy}`);
      await arrastrar();
      // Under load the toolkit may miss a drag's start; a second drag of the same page would end
      // in another order, so a retry cannot hide a wrong move.
      const movida = async () => (await activo(s)).info.revision === 2;
      await esperar(movida, { ms: 5000, que: 'el movimiento' }).catch(arrastrar);
      await esperar(movida, { que: 'el movimiento' });
      const doc = await activo(s);
      assert.deepEqual(doc.paginasSel, [4]);
      assert.equal(doc.info.deshacer != null, true);
      await s.captura('organizar-movida');

      const destino = join(entorno.carpeta, 'movida.pdf');
      assert.ok((await s.invocar('guardar', { id: doc.info.id, ruta: destino })).ok);
      assert.deepEqual(textos(destino), ['Pagina 2', 'Pagina 3', 'Pagina 4', 'Pagina 5', 'Pagina 1']);

      await s.ejecutar('document.activeElement?.blur(); return null');
      await teclas(s, 'z', true);
      await esperar(async () => (await activo(s)).info.deshacer == null, { que: 'deshacer' });
      const otra = join(entorno.carpeta, 'deshecha.pdf');
      assert.ok((await s.invocar('guardar', { id: doc.info.id, ruta: otra })).ok);
      assert.deepEqual(textos(otra), ['Pagina 1', 'Pagina 2', 'Pagina 3', 'Pagina 4', 'Pagina 5']);
      assert.ok(textos(ruta).length === 5);
    } finally {
      await s.cerrar();
    }
  });

  test('en 500 páginas solo se cargan las miniaturas cerca de la vista', async () => {
    const { s } = await organizar('largo.pdf', 500);
    try {
      await esperar(async () => (await cargadas(s))[0] === 1, { que: 'la primera miniatura' });
      // Until the loaded thumbnails stop growing.
      let previas = -1;
      let quietas = 0;
      await esperar(
        async () => {
          const n = (await cargadas(s)).reduce((a, b) => a + b, 0);
          quietas = n === previas ? quietas + 1 : 0;
          previas = n;
          return quietas >= 3;
        },
        { cada: 300, que: 'las miniaturas cargadas quietas' },
      );
      const antes = await cargadas(s);
      const n = antes.reduce((a, b) => a + b, 0);
      assert.ok(n > 0 && n < 150, `cargadas ${n} de 500`);
      assert.equal(antes[499], 0);
      await s.ejecutar(`const r = document.querySelector('.rejilla-paginas'); r.scrollTop = r.scrollHeight; return null`);
      await esperar(async () => (await cargadas(s))[499] === 1, { que: 'la última miniatura tras desplazar' });
      assert.equal((await estado(s)).herramienta, 'organizar');
    } finally {
      await s.cerrar();
    }
  });
});
