// What a user meets in the real window: seventeen tabs that never push the active one, "Crear",
// "Ayuda" or the logo out of sight; the number of recent documents typed with real keys; a saved
// signature removed in Preferences and kept by "Cancelar"; the drop veil for a file manager's drag
// ("text/uri-list"); and "Agregar medios enriquecidos" opening all of "Agregar contenido".

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar, pdfDePrueba } from './arnes.mjs';
import { activo, calibrarPuntero, clic, estado, hay, texto } from './pagina.mjs';

// Where an element is on the page, and whether a point at its centre lands on it.
const rectangulo = (s, selector) =>
  s.ejecutar(
    `const e = document.querySelector(arguments[0]);
     if (!e) return null;
     const r = e.getBoundingClientRect();
     const x = r.left + r.width / 2, y = r.top + r.height / 2;
     const arriba = document.elementFromPoint(x, y);
     return { izq: r.left, der: r.right, ancho: r.width, x, y, alcanzable: !!arriba && e.contains(arriba), ventana: innerWidth };`,
    selector,
  );

// The element is wholly inside the window and inside the tab strip, and a click at its centre
// reaches it.
async function aLaVista(s, selector) {
  const r = await rectangulo(s, selector);
  const tira = await rectangulo(s, '.tira-pestanas');
  return !!r && r.izq >= tira.izq - 0.5 && r.der <= tira.der + 0.5 && r.der <= r.ventana && r.alcanzable;
}

const prefs = (s) => s.ejecutar("return JSON.parse(localStorage.getItem('plumara.prefs') ?? '{}')");

describe('la ventana de un usuario', { timeout: 290000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  test('diecisiete pestañas: la activa, «Crear», «Ayuda» y el logotipo siguen a la vista', async () => {
    const rutas = Array.from({ length: 17 }, (_, i) =>
      entorno.archivo(`Informe trimestral de cuentas ${String(i + 1).padStart(2, '0')}.pdf`, pdfDePrueba([{ ancho: 300, alto: 200 }])),
    );
    const s = await entorno.sesion({ args: rutas });
    try {
      await esperar(async () => (await estado(s)).docs.length === 17, { ms: 60000, que: 'las diecisiete pestañas' });
      const ultimo = (await estado(s)).docs[16].info.id;
      await esperar(async () => (await estado(s)).activo === ultimo, { que: 'la última activa' });
      const barra = await rectangulo(s, '.barra-pestanas');
      assert.ok(barra.der <= barra.ventana + 0.5, `la barra mide ${barra.ancho} px en ${barra.ventana}`);
      for (const sel of ['.logo-pestanas', '.boton-inicio', '.pestana-crear', '.boton-ayuda']) {
        const r = await rectangulo(s, sel);
        assert.ok(r.izq >= 0 && r.der <= r.ventana && r.alcanzable, `${sel} a la vista: ${JSON.stringify(r)}`);
      }
      assert.ok((await rectangulo(s, '.logo-pestanas')).ancho >= 20);
      await esperar(() => aLaVista(s, '.pestana.activa'), { que: 'la pestaña activa a la vista' });
      await esperar(
        () => s.ejecutar("const i = document.querySelector('img.imagen-pagina'); return !!i && i.complete && i.naturalWidth > 0"),
        { que: 'la página del documento activo' },
      );
      await s.captura('ventana-pestanas');

      // The first file opened again from outside: its tab comes back into view and is active.
      await entorno.lanzar([rutas[0]]);
      const primero = (await estado(s)).docs[0].info.id;
      await esperar(async () => (await estado(s)).activo === primero, { que: 'la primera activa' });
      await esperar(() => aLaVista(s, `.pestana[data-doc="${primero}"]`), { que: 'la primera pestaña a la vista' });

      // A real click on the next tab, wherever the strip put it, makes it active.
      const { dx, dy } = await calibrarPuntero(entorno, s);
      const segundo = (await estado(s)).docs[1].info.id;
      const r = await rectangulo(s, `.pestana[data-doc="${segundo}"] .nombre`);
      assert.ok(r.alcanzable, JSON.stringify(r));
      await entorno.x11('clic', String(r.x + dx), String(r.y + dy));
      await esperar(async () => (await estado(s)).activo === segundo, { que: 'el clic en la segunda pestaña' });
      assert.ok(await aLaVista(s, '.pestana.activa'));
    } catch (err) {
      await s.captura('ventana-pestanas-fallo').catch(() => {});
      throw err;
    } finally {
      await s.cerrar();
    }
  });

  test('Preferencias: el número de recientes se escribe con el teclado; Quitar y Cancelar conservan la firma', async () => {
    let s = await entorno.sesion();
    // A saved handwritten signature, as the signature dialog stores it.
    await s.ejecutar(
      `localStorage.setItem('plumara.prefs', JSON.stringify({ firmas: { firma: { tipo: 'trazos', proporcion: 3, trazos: [[[0, 0.5], [0.3, 0], [0.6, 1], [1, 0.4]]] } } }));
       return null;`,
    );
    await s.cerrar();
    await esperar(async () => (await entorno.ventanas()).length === 0, { que: 'el cierre' });
    s = await entorno.sesion();
    const campoRecientes = '#pref-documentos-maxRecientes';
    const abrir = async (seccion) => {
      await entorno.x11('pulsar', 'Plumara', 'ctrl+k');
      await esperar(async () => (await estado(s)).modal === 'preferencias', { que: 'Preferencias abierto' });
      assert.ok(await clic(s, '.pref-secciones button', seccion));
    };
    const valorCampo = () => s.ejecutar('return document.querySelector(arguments[0]).value', campoRecientes);
    const teclear = (...teclas) => entorno.x11('pulsar', 'Plumara', ...teclas);
    try {
      // Deleting everything leaves the field empty while typing; "-3" stays as typed and becomes 1
      // when the field is left.
      await abrir('Documentos');
      await s.ejecutar('document.querySelector(arguments[0]).focus(); return null', campoRecientes);
      assert.equal(await valorCampo(), '30');
      await teclear('ctrl+a', 'BackSpace');
      await esperar(async () => (await valorCampo()) === '', { que: 'el campo vacío' });
      await teclear('minus', '3');
      await esperar(async () => (await valorCampo()) === '-3', { que: '«-3» tal como se escribe' });
      await teclear('Tab');
      await esperar(async () => (await valorCampo()) === '1', { que: '«-3» limitado a 1 al salir' });
      assert.ok(await clic(s, '.preferencias .botones button', 'Aceptar'));
      assert.equal((await prefs(s)).documentos.maxRecientes, 1);

      // From 1 to 15 by deleting and retyping, committed with Enter.
      await abrir('Documentos');
      await s.ejecutar('document.querySelector(arguments[0]).focus(); return null', campoRecientes);
      await teclear('BackSpace', 'BackSpace', '1', '5');
      await esperar(async () => (await valorCampo()) === '15', { que: '«15» tal como se escribe' });
      await teclear('Return');
      assert.equal(await valorCampo(), '15');
      assert.ok(await clic(s, '.preferencias .botones button', 'Aceptar'));
      assert.equal((await prefs(s)).documentos.maxRecientes, 15);

      // "Quitar" empties the card in the working copy only: "Cancelar" keeps the signature.
      await abrir('Firmas');
      assert.ok(await hay(s, '.tarjeta-firma[data-cual="firma"] svg, .tarjeta-firma[data-cual="firma"] img, .tarjeta-firma[data-cual="firma"] canvas'));
      assert.ok(await clic(s, '.tarjeta-firma[data-cual="firma"] button', 'Quitar'));
      await esperar(async () => (await texto(s, '.tarjeta-firma[data-cual="firma"] .vista-tarjeta')) === 'Sin firma', {
        que: 'la tarjeta vacía',
      });
      await s.captura('ventana-preferencias-quitar');
      assert.ok((await prefs(s)).firmas.firma, 'la firma sigue guardada mientras el diálogo está abierto');
      assert.ok(await clic(s, '.preferencias .botones button', 'Cancelar'));
      assert.ok((await prefs(s)).firmas.firma, 'Cancelar conserva la firma');
      await abrir('Firmas');
      assert.ok(await clic(s, '.tarjeta-firma[data-cual="firma"] button', 'Quitar'));
      assert.ok(await clic(s, '.preferencias .botones button', 'Aceptar'));
      assert.equal((await prefs(s)).firmas.firma, null);
    } catch (err) {
      await s.captura('ventana-preferencias-fallo').catch(() => {});
      throw err;
    } finally {
      await s.cerrar();
    }
  });

  test('arrastrar desde un gestor de archivos muestra el velo; «Agregar medios enriquecidos» abre todo', async () => {
    const ruta = entorno.archivo('medios.pdf', pdfDePrueba([{ ancho: 595, alto: 842 }]));
    const s = await entorno.sesion();
    // WebKitGTK names a file manager's drag by its URI list; the harness cannot start an X drag,
    // so the page gets the events as WebKit would hand them over.
    const arrastre = (tipo) =>
      s.ejecutar(
        `const dt = new DataTransfer();
         dt.setData('text/uri-list', 'file://' + arguments[1]);
         const e = new DragEvent(arguments[0], { dataTransfer: dt, bubbles: true, cancelable: true });
         document.querySelector('.inicio, #app').dispatchEvent(e);
         return e.defaultPrevented;`,
        tipo,
        ruta,
      );
    try {
      await esperar(() => hay(s, '.zona-soltar'), { que: 'la pantalla de inicio' });
      await arrastre('dragenter');
      assert.equal(await arrastre('dragover'), true, 'la página acepta el arrastre');
      await esperar(async () => (await hay(s, '.velo-arrastre')) && (await hay(s, '.zona-soltar.activa')), {
        que: '«Suelta para abrir» y la zona resaltada',
      });
      assert.match(await texto(s, '.velo-arrastre'), /Suelta para abrir/);
      await s.ejecutar("window.dispatchEvent(new DragEvent('dragleave', { bubbles: true })); return null");
      await esperar(async () => !(await hay(s, '.velo-arrastre')), { que: 'el velo quitado al salir' });

      await entorno.lanzar([ruta]);
      await esperar(async () => (await activo(s))?.info.nombre === 'medios.pdf', { que: 'el documento' });
      await clic(s, '.categorias button', 'Todas las herramientas');
      await esperar(
        async () => (await clic(s, '.lista-herramientas button', 'Agregar medios enriquecidos')) ||
          ((await clic(s, '.panel-izq .enlace', 'Ver más')) && false),
        { que: '«Agregar medios enriquecidos»' },
      );
      await esperar(async () => (await estado(s)).herramienta === 'editar', { que: 'la herramienta Editar' });
      const entradas = await esperar(
        async () => {
          const l = await s.ejecutar("return [...document.querySelectorAll('.panel-izq .lista-comandos li')].map((e) => e.textContent.trim())");
          return l.some((t) => t.startsWith('Recuadro de artículo')) ? l : null;
        },
        { que: '«Agregar contenido» entero' },
      );
      assert.ok(entradas.some((t) => t.startsWith('Vídeo')), entradas.join(' | '));
      assert.ok(await clic(s, '.panel-izq .enlace', 'Menos'));
    } catch (err) {
      await s.captura('ventana-arrastre-fallo').catch(() => {});
      throw err;
    } finally {
      await s.cerrar();
    }
  });
});
