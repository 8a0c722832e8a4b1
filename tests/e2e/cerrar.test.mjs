// Closing the main window: at once while the page has not taken the request over; once it has,
// the page decides, and a page that cannot even run the event's script gets a native question.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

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
  // The page takes the request over as it starts, when it also sets up its listeners: once one of
  // them answers (a file dragged in shows the veil), its request has gone before the ones below.
  await esperar(
    () =>
      sesion.ejecutar(
        `const datos = new DataTransfer();
         datos.items.add(new File(['%PDF'], 'x.pdf'));
         window.dispatchEvent(new DragEvent('dragenter', { dataTransfer: datos }));
         const visto = plumaraPruebas.estado().arrastrando;
         window.dispatchEvent(new DragEvent('drop', { dataTransfer: datos }));
         return visto;`,
      ),
    { que: 'el arranque de la página' },
  );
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
  // The page's thread stays busy for a while: the event's script cannot run. Just before, it
  // renames the window, so the test sees when the loop begins.
  await sesion.ejecutar(`setTimeout(() => {
                           window.webkit.messageHandlers.plumara.postMessage(
                             { orden: 'plugin:window|set_title', args: { titulo: 'Ocupada' } });
                           const t = Date.now();
                           while (Date.now() - t < 12000) {}
                         }, 100);
                         return null`);
  await esperar(async () => (await entorno.ventanas()).some((v) => v.titulo === 'Ocupada'), {
    que: 'la página ocupada',
  });
  await entorno.x11('cerrar');
  // Once the shell has handled the request, a wrong close or an early question would show.
  await entorno.atendido();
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
