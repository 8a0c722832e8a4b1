// Closing the main window: at once while the page has not taken the request over; once it has,
// the page decides, and a page that cannot even run the event's script gets a native question.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { setTimeout as dormir } from 'node:timers/promises';

import { Entorno, esperar } from './arnes.mjs';

let entorno;

before(async () => {
  entorno = await Entorno.iniciar();
});

after(async () => {
  await entorno?.cerrar();
});

test('sin el cierre tomado, cerrar la ventana termina el programa', { timeout: 90000 }, async () => {
  const sesion = await entorno.sesion();
  // The page may take the request over while it starts; give it back once it has. Its request
  // leaves no trace the test can read, so it gets time.
  await dormir(1000);
  assert.deepEqual(await sesion.invocar('plugin:window|interceptar_cierre', { activo: true }), { ok: null });
  assert.deepEqual(await sesion.invocar('plugin:window|interceptar_cierre', { activo: false }), { ok: null });
  assert.equal((await entorno.ventanas()).length, 1);
  await entorno.x11('cerrar');
  await esperar(async () => (await entorno.ventanas()).length === 0, { que: 'que la ventana se cierre' });
  await sesion.cerrar();
});

test('con el cierre tomado y la página colgada, la ventana sigue y se pregunta', { timeout: 90000 }, async () => {
  const sesion = await entorno.sesion();
  await sesion.invocar('plugin:window|interceptar_cierre', { activo: true });
  // The page's thread stays busy for a while: the event's script cannot run.
  await sesion.ejecutar(`setTimeout(() => { const t = Date.now(); while (Date.now() - t < 12000) {} }, 100);
                         return null`);
  // Until the busy loop has begun; a busy page answers nothing that could be polled.
  await dormir(400);
  await entorno.x11('cerrar');
  // Nothing may show yet, so nothing to wait for: time for a wrong close or question to show.
  await dormir(1000);
  assert.deepEqual(
    (await entorno.ventanas()).map((v) => v.dialogo),
    [false],
    'la ventana sigue abierta y aún no se pregunta',
  );
  const ventanas = await esperar(
    async () => {
      const v = await entorno.ventanas();
      return v.some((x) => x.dialogo) && v;
    },
    { ms: 8000, que: 'la pregunta de cierre' },
  );
  assert.equal(ventanas.filter((v) => !v.dialogo).length, 1);
  await sesion.cerrar();
});
