// The home screen in the real window: after a first run that opened two files, one of them
// deleted on disk, a new start shows the greeting, the six cards and the recent list with the
// engine's file facts; a tool card without a document asks for a file first.

import assert from 'node:assert/strict';
import { statSync, unlinkSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar } from './arnes.mjs';
import { activo, clic, enDisco, estado, hay, texto } from './pagina.mjs';
import { pdfConTextos } from './pdf_textos.mjs';

const fila = (s, nombre) =>
  s.ejecutar(
    `const f = [...document.querySelectorAll('.tabla-recientes tbody tr')].find((t) => t.querySelector('.nombre').textContent === arguments[0]);
     return f ? [...f.children].map((c) => c.textContent.trim()) : null;`,
    nombre,
  );
const clicFila = (s, nombre) =>
  s.ejecutar(
    `const f = [...document.querySelectorAll('.tabla-recientes tbody tr')].find((t) => t.querySelector('.nombre').textContent === arguments[0]);
     f.click();
     return null;`,
    nombre,
  );

describe('pantalla de inicio', { timeout: 280000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  test('recientes con sus datos tras un reinicio; un archivo borrado no se abre', async () => {
    const vivo = entorno.archivo('vivo.pdf', pdfConTextos([['Vivo']]));
    const borrado = entorno.archivo('borrado.pdf', pdfConTextos([['Borrado']]));
    const primera = await entorno.sesion({ args: [vivo, borrado] });
    await esperar(async () => (await estado(primera)).recientes.length === 2, { que: 'los dos recientes' });
    // The list is kept in local storage, which WebKit writes to disk in the background.
    await esperar(
      async () => {
        const lista = await primera.ejecutar(`return localStorage.getItem('plumara.recientes')`);
        return lista.includes('borrado.pdf') && lista.includes('vivo.pdf') && enDisco(join(entorno.carpeta, 'datos'), lista);
      },
      { que: 'los recientes escritos en disco' },
    );
    await primera.cerrar();
    unlinkSync(borrado);

    const s = await entorno.sesion();
    try {
      await esperar(() => hay(s, '.tabla-recientes'), { que: 'la lista de recientes' });
      const h = new Date().getHours();
      const saludo = h < 6 ? 'Buenas noches' : h < 14 ? 'Buenos días' : h < 21 ? 'Buenas tardes' : 'Buenas noches';
      assert.equal(await texto(s, '.inicio-cabecera h1'), saludo);
      assert.equal(await s.ejecutar('return document.querySelectorAll(".tarjeta").length'), 6);
      await esperar(async () => (await fila(s, 'borrado.pdf'))?.[4] === 'No encontrado', { que: 'el estado del borrado' });
      const datosBorrado = await fila(s, 'borrado.pdf');
      assert.equal(datosBorrado[2], '—');
      const datosVivo = await fila(s, 'vivo.pdf');
      assert.equal(datosVivo[2], `${Math.max(1, Math.round(statSync(vivo).size / 1024))} KB`);
      assert.equal(datosVivo[4], '');

      await clicFila(s, 'borrado.pdf');
      // Once the page has handled the click and what it asked for, a wrong open would show.
      await s.asentar();
      assert.equal((await estado(s)).docs.length, 0);

      await s.ejecutar(
        `[...document.querySelectorAll('.tabla-recientes tbody tr')].find((t) => t.querySelector('.nombre').textContent === 'borrado.pdf')
           .querySelector('button[title="Quitar de la lista"]').click(); return null;`,
      );
      await esperar(async () => (await fila(s, 'borrado.pdf')) == null, { que: 'la fila quitada' });
      assert.equal((await estado(s)).docs.length, 0);

      await clicFila(s, 'vivo.pdf');
      await esperar(async () => (await activo(s))?.info.ruta === vivo, { que: 'el documento abierto' });
    } finally {
      await s.cerrar();
    }
  });

  test('una tarjeta sin documento pide un archivo; cancelar deja la pantalla de inicio', async () => {
    const s = await entorno.sesion();
    try {
      await esperar(() => clic(s, '.tarjeta[data-herramienta="organizar"]'), { que: 'la tarjeta' });
      await entorno.dialogo('Abrir', { teclas: ['Escape'] });
      // Cancelled: once the page has handled the answer and what it asked for, nothing has changed.
      await s.asentar();
      const e = await estado(s);
      assert.equal(e.herramienta, null);
      assert.equal(e.activo, null);
      assert.ok(await hay(s, '.inicio'));
    } finally {
      await s.cerrar();
    }
  });
});
