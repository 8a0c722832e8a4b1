// The native menu bar, its keys, the Preferences dialog and the help window, driven with real X
// events: the bar opens with F10 and its items are chosen with pointer clicks.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Entorno, esperar, pdfDePrueba } from './arnes.mjs';
import {
  activo,
  avisos,
  buscarEnMenu,
  calibrarPuntero,
  centro,
  clic,
  elegirEnMenu,
  estado,
  menuNativo,
} from './pagina.mjs';

let entorno;
let sesion;

before(async () => {
  entorno = await Entorno.iniciar();
  sesion = await entorno.sesion();
});

after(async () => {
  await sesion?.cerrar();
  await entorno?.cerrar();
});

const menu = (s = sesion) => menuNativo(s);
const buscar = buscarEnMenu;
const porId = (id) => (x) => x.id === id;
const elegir = (ruta) => elegirEnMenu(entorno, sesion, ruta);

test('la barra de menús sigue el estado de la página', { timeout: 240000 }, async () => {
  const inicial = await esperar(async () => {
    const m = await menu();
    return m.length ? m : null;
  }, { que: 'el menú instalado' });
  assert.deepEqual(inicial.map((m) => m.texto), ['Archivo', 'Edición', 'Ver', 'Ventana', 'Ayuda']);
  assert.equal(buscar(inicial, porId('guardar')).activo, false);
  assert.equal(buscar(inicial, porId('abrir')).activo, true);
  assert.equal(buscar(inicial, porId('guardar-como')).atajo, 'Ctrl+Shift+S');
  assert.equal(buscar(inicial, porId('lectura')).atajo, 'Ctrl+H');

  // Ver › Tema › Oscuro with the pointer.
  await elegir(['Ver', 'Tema', 'Oscuro']);
  await esperar(async () => (await sesion.ejecutar('return document.documentElement.dataset.theme')) === 'dark', {
    que: 'el tema oscuro',
  });
  await esperar(async () => {
    const m = await menu();
    return ['tema-sistema', 'tema-claro', 'tema-oscuro'].map((id) => buscar(m, porId(id)).marcado).join() === 'false,false,true';
  }, { que: 'Oscuro marcado' });

  // Edición › Copiar reaches the page's copy handler.
  await sesion.ejecutar(
    `window.__copias = 0;
     document.addEventListener('copy', () => window.__copias++);
     return null;`,
  );
  await elegir(['Edición', 'Copiar']);
  await esperar(async () => (await sesion.ejecutar('return window.__copias')) > 0, { que: 'el copiar de la página' });

  // Two files from a second launch: Guardar enabled, both listed in Ventana.
  const a = entorno.archivo('a.pdf', pdfDePrueba([{ ancho: 300, alto: 300 }]));
  const b = entorno.archivo('b.pdf', pdfDePrueba([{ ancho: 300, alto: 300 }]));
  assert.equal((await entorno.lanzar([a, b])).codigo, 0);
  await esperar(async () => (await estado(sesion)).docs.length === 2, { que: 'dos documentos' });
  const m = await esperar(async () => {
    const m = await menu();
    return buscar(m, porId('guardar')).activo && m;
  }, { que: 'Guardar activo' });
  const ventana = m.find((x) => x.texto === 'Ventana').items.filter((x) => (x.id ?? '').startsWith('ventana-doc-'));
  assert.deepEqual(ventana.map((x) => x.texto), ['1. a.pdf', '2. b.pdf']);
  // Choosing the first one makes it active.
  await elegir(['Ventana', '1. a.pdf']);
  await esperar(async () => (await activo(sesion))?.info.nombre === 'a.pdf', { que: 'a.pdf activo' });
});

test('Ctrl+Z en un campo de texto deshace lo escrito, no el documento', { timeout: 120000 }, async () => {
  const doc = await activo(sesion);
  const nada = 'No hay nada que deshacer.';
  // Into the field with the pointer, as a user would after using the menu bar.
  const { dx, dy } = await calibrarPuntero(entorno, sesion);
  const [cx, cy] = await centro(sesion, '.barra-superior input');
  await entorno.x11('clic', String(cx + dx), String(cy + dy));
  await esperar(() => sesion.ejecutar("return document.activeElement === document.querySelector('.barra-superior input')"), {
    que: 'el foco en el campo',
  });
  await entorno.x11('pulsar', 'Plumara', 'z', 'o', 'o', 'm');
  const valor = () => sesion.ejecutar("return document.querySelector('.barra-superior input').value");
  await esperar(async () => (await valor()) === 'zoom', { que: 'lo escrito' });
  await entorno.x11('pulsar', 'Plumara', 'ctrl+z');
  await esperar(async () => (await valor()) === '', { que: 'lo escrito deshecho' });
  // Once the program and the page have handled the key and what it set going, a wrong undo would
  // show.
  await entorno.atendido('Plumara');
  await sesion.asentar();
  assert.equal((await activo(sesion)).info.revision, doc.info.revision);
  assert.ok(!(await avisos(sesion)).includes(nada));
  // Outside the field the same key goes to the document's undo.
  await sesion.ejecutar('document.activeElement.blur(); return null');
  await entorno.x11('pulsar', 'Plumara', 'ctrl+z');
  await esperar(async () => (await avisos(sesion)).includes(nada), { que: 'el deshacer del documento' });
});

test('Ctrl+K abre Preferencias: Cancelar descarta, Aceptar aplica y se conserva al reiniciar', { timeout: 180000 }, async () => {
  const tema = () => sesion.ejecutar('return document.documentElement.dataset.theme ?? null');
  const elegirTema = async (valor) => {
    await entorno.x11('pulsar', 'Plumara', 'ctrl+k');
    await esperar(async () => (await estado(sesion)).modal === 'preferencias', { que: 'Preferencias abierto' });
    await sesion.ejecutar(
      `const s = document.getElementById('pref-general-tema');
       s.value = arguments[0];
       s.dispatchEvent(new Event('change', { bubbles: true }));
       return null;`,
      valor,
    );
  };
  assert.equal(await tema(), 'dark');
  await elegirTema('claro');
  assert.ok(await clic(sesion, '.preferencias .botones button', 'Cancelar'));
  assert.equal((await estado(sesion)).modal, null);
  assert.equal(await tema(), 'dark');

  await elegirTema('claro');
  assert.ok(await clic(sesion, '.preferencias .botones button', 'Aceptar'));
  assert.equal(await tema(), 'light');
  assert.ok((await avisos(sesion)).includes('Preferencias guardadas.'));

  await sesion.cerrar();
  await esperar(async () => (await entorno.ventanas()).length === 0, { que: 'el cierre' });
  sesion = await entorno.sesion();
  await esperar(async () => (await tema()) === 'light', { que: 'el tema guardado tras reiniciar' });
  const m = await esperar(async () => {
    const m = await menu();
    return m.length ? m : null;
  }, { que: 'el menú' });
  assert.equal(buscar(m, porId('tema-claro')).marcado, true);
});

test('la ayuda se abre en una sola ventana propia, sin canal de órdenes, y se va con la principal', { timeout: 240000 }, async () => {
  const ayudas = async () => (await entorno.ventanas()).filter((v) => v.titulo === 'Ayuda de Plumara');
  assert.ok(await clic(sesion, '.boton-ayuda'));
  await esperar(async () => (await ayudas()).length === 1, { que: 'la ventana de ayuda' });
  assert.ok(await clic(sesion, '.boton-ayuda'));
  // Once the page's request is handled and the program has shown what it made, a wrong second
  // window would be there.
  await sesion.asentar();
  await entorno.atendido('Plumara');
  assert.equal((await ayudas()).length, 1);

  // The help view is a second window of the same session.
  const principal = await sesion.pedir('GET', '/window');
  const otra = await esperar(async () => (await sesion.pedir('GET', '/window/handles')).find((h) => h !== principal), {
    que: 'la vista de ayuda en la sesión',
  });
  await sesion.pedir('POST', '/window', { handle: otra });
  const enAyuda = async (script, ...args) => sesion.ejecutar(script, ...args);
  await esperar(async () => (await enAyuda('return document.readyState')) === 'complete' &&
    (await enAyuda('return document.documentElement.classList.contains("en-app")')), { que: 'la portada de la ayuda' });
  assert.equal(await enAyuda('return typeof window.webkit?.messageHandlers?.plumara'), 'undefined');
  // Page images are not for this window.
  const imagen = await sesion.imagen('plumara://localhost/pagina?doc=1&p=0&esc=1.000&rev=1');
  assert.ok(imagen.error, JSON.stringify(imagen));
  // Outside links are inert; the logo leads to the help's home.
  assert.deepEqual(
    await enAyuda(`const a = [...document.querySelectorAll('.migas a, .pie a')];
      return [a.every((x) => !x.hasAttribute('href') && x.classList.contains('sin-enlace')),
              document.querySelector('a.logo').getAttribute('href').endsWith('/web/ayuda/index.html')];`),
    [true, true],
  );

  // A real search, typed into the window.
  await enAyuda("document.querySelector('form.grande input').focus(); return null");
  await entorno.x11('pulsar', 'Ayuda de Plumara', ...[...'como juntar pdf'].map((c) => (c === ' ' ? 'space' : c)));
  // The list follows the typing: the results of a shorter query may show first.
  const buscado = /\/web\/ayuda\/combinar-archivos\/index\.html/;
  const primero = await esperar(
    async () => {
      const a = await enAyuda("const a = document.querySelector('form.grande .resultados a.resultado'); return a && a.href");
      return buscado.test(a) ? a : null;
    },
    { que: 'los resultados de la búsqueda' },
  ).catch(() => enAyuda("const a = document.querySelector('form.grande .resultados a.resultado'); return a && a.href"));
  assert.match(primero, buscado);

  // Ayuda › Tutoriales de Plumara shows the tutorials in the same window.
  await sesion.pedir('POST', '/window', { handle: principal });
  await elegir(['Ayuda', 'Tutoriales de Plumara']);
  await sesion.pedir('POST', '/window', { handle: otra });
  await esperar(async () => (await enAyuda('return location.pathname')) === '/web/ayuda/tutoriales/index.html', {
    que: 'los tutoriales',
  });
  assert.equal((await ayudas()).length, 1);

  await sesion.pedir('POST', '/window', { handle: principal });
  await entorno.x11('cerrar', 'Plumara');
  await esperar(async () => (await entorno.ventanas()).length === 0, { que: 'que el programa termine' });
});
