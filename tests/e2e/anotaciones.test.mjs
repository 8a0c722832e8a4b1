// Comments in the real window: a highlight over a selected line, a freehand drawing erased and
// undone, a note with its reply, state and colour, stamps (standard and from an image), a text
// replacement, a placed signature, and the comment data through XFDF files chosen in the native
// dialogs. Pointer and keys go through WebDriver actions; the saved
// files are read with qpdf and pdftoppm.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar } from './arnes.mjs';
import {
  activo,
  arrastrar,
  avisos,
  campo,
  clic,
  enPantalla,
  estado,
  hay,
  pregunta,
  pulsar,
  responderPregunta,
  teclas,
  texto,
} from './pagina.mjs';
import { png } from './png.mjs';
import { pdfConTextos } from './pdf_textos.mjs';

const LINEA = 'Texto para resaltar en la prueba';

// The page's annotations as qpdf writes them: [{subtype, dict}].
function anotacionesGuardadas(ruta) {
  const j = JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=qpdf', ruta], { encoding: 'utf8' }));
  const objetos = j.qpdf[1];
  return Object.values(objetos)
    .map((o) => o.value)
    .filter((v) => v && typeof v === 'object' && v['/Subtype'] && v['/Rect'] && v['/Type'] !== '/Page' && v['/Subtype'] !== '/Popup');
}

// Page 1 drawn by pdftoppm at 72 dpi (one pixel per point): `px(x, y)` gives its RGB.
function dibujo(entorno, ruta) {
  const raiz = join(entorno.carpeta, `ppm-${Date.now()}`);
  execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', '-singlefile', ruta, raiz]);
  const ppm = readFileSync(`${raiz}.ppm`);
  const cab = ppm.toString('latin1', 0, 40).split(/\s+/);
  const ancho = Number(cab[1]);
  const inicio = ppm.indexOf('255\n') + 4;
  return {
    px: (x, y) => {
      const i = inicio + 3 * (Math.round(y) * ancho + Math.round(x));
      return [ppm[i], ppm[i + 1], ppm[i + 2]];
    },
  };
}
const pixel = (entorno, ruta, x, y) => dibujo(entorno, ruta).px(x, y);

// How many pixels of the box [x0, y0, x1, y1] (points, y down) satisfy `pred`.
function contar(entorno, ruta, [x0, y0, x1, y1], pred) {
  const d = dibujo(entorno, ruta);
  let n = 0;
  for (let y = Math.ceil(y0); y < y1; y++) for (let x = Math.ceil(x0); x < x1; x++) if (pred(d.px(x, y))) n++;
  return n;
}
const verde = ([r, g, b]) => g > r + 40 && g > b + 40;

// Scrolls to the top of page 1 and waits until it stays put for a second: an opened panel
// narrows the view, which fits its zoom again. At the top, the floating comment toolbar covers
// none of the page's text.
async function paginaQuieta(s) {
  let antes = null;
  let quietas = 0;
  await esperar(
    async () => {
      const ahora = await s.ejecutar(
        `document.querySelector('.area-paginas').scrollTop = 0;
         const papel = document.querySelector('.pagina[data-pagina="1"] .papel');
         const r = papel.getBoundingClientRect();
         return [r.left, r.top, r.width, Number(papel.dataset.esc)];`,
      );
      quietas = antes && ahora.every((v, i) => Math.abs(v - antes[i]) < 0.5) ? quietas + 1 : 0;
      antes = ahora;
      return quietas >= 4;
    },
    { cada: 350, que: 'la página quieta' },
  );
}

// Opens the Comentarios panel from the right rail unless it is open.
async function verComentarios(s) {
  if ((await estado(s)).panelDer !== 'comentarios') assert.ok(await clic(s, '.riel button[title="Comentarios"]'));
  await esperar(async () => (await estado(s)).panelDer === 'comentarios', { que: 'el panel Comentarios' });
  await paginaQuieta(s);
}

// The engine's list of the active document's comments (boxes in view points).
const listaAnotaciones = async (s) => (await s.invocar('anotaciones', { id: (await activo(s)).info.id })).ok ?? [];

describe('comentarios en la ventana', { timeout: 290000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  async function abrir(nombre, herramienta = 'Agregar comentarios') {
    const ruta = entorno.archivo(nombre, pdfConTextos([[LINEA, 'Segunda línea de texto']]));
    const s = await entorno.sesion({ args: [ruta] });
    await esperar(async () => (await activo(s))?.info.ruta === ruta, { que: 'el documento' });
    await esperar(() => hay(s, '.pagina[data-pagina="1"] img'), { que: 'la página' });
    await esperar(() => clic(s, '.categorias button', 'Todas las herramientas'), { que: 'las categorías' });
    await esperar(() => hay(s, '.lista-herramientas'), { que: 'la lista de herramientas' });
    await clic(s, '.enlace', 'Ver más');
    await esperar(() => clic(s, '.lista-herramientas button', herramienta), { que: herramienta });
    if (herramienta === 'Agregar comentarios') await esperar(() => hay(s, '.barra-comentarios'), { que: 'la barra de comentarios' });
    return { s, ruta };
  }

  const guardar = async (s) => {
    await teclas(s, 's', true);
    await esperar(async () => !(await activo(s)).info.modificado, { que: 'el guardado' });
  };

  test('Resaltar una línea seleccionada: tarjeta con su texto, /Highlight sobre la línea y dibujado', async () => {
    const { s, ruta } = await abrir('resaltar.pdf');
    try {
      // The first line: baseline 96 points from the top, 18-point Helvetica from x = 72.
      await paginaQuieta(s);
      await arrastrar(s, [await enPantalla(s, 73, 90), await enPantalla(s, 150, 90), await enPantalla(s, 380, 90)]);
      await esperar(async () => (await activo(s)).seleccion, { que: 'la selección' });
      assert.ok(await clic(s, '.barra-comentarios button[title="Resaltar texto"]'));
      await esperar(async () => (await activo(s)).info.revision === 2, { que: 'el resaltado' });
      await esperar(() => hay(s, '.tarjeta-comentario'), { que: 'la tarjeta' });
      assert.match(await texto(s, '.tarjeta-comentario .quien small'), /Resaltado · pág\. 1/);
      assert.equal(await texto(s, '.tarjeta-comentario .cuerpo-tarjeta'), LINEA);
      assert.equal((await activo(s)).seleccion, null);
      await esperar(() => s.ejecutar('return document.querySelector(".pagina[data-pagina=\\"1\\"] img")?.src.includes("rev=2")'), {
        que: 'la imagen de la revisión nueva',
      });
      await s.captura('comentarios-resaltado');
      await guardar(s);
    } finally {
      await s.cerrar();
    }
    const [h] = anotacionesGuardadas(ruta).filter((a) => a['/Subtype'] === '/Highlight');
    assert.ok(h, 'falta el /Highlight');
    const q = h['/QuadPoints'];
    const xs = q.filter((_, i) => i % 2 === 0);
    const ys = q.filter((_, i) => i % 2 === 1);
    // The line runs from x = 72 with its baseline at 792 − 96 = 696.
    assert.ok(Math.min(...xs) <= 74 && Math.max(...xs) >= 300, `QuadPoints ${q}`);
    assert.ok(Math.min(...ys) <= 697 && Math.max(...ys) >= 708, `QuadPoints ${q}`);
    // Between two letters above the baseline the paper turns the highlight's yellow.
    const [r, g, b] = pixel(entorno, ruta, 300, 96 - 14);
    assert.ok(r > 200 && g > 170 && b < 200, `píxel ${[r, g, b]}`);
  });

  test('Dibujar: un trazo da una tarjeta «Dibujo»; la goma lo borra, Ctrl+Z lo devuelve y otro Ctrl+Z lo quita', async () => {
    const { s } = await abrir('dibujo.pdf');
    try {
      assert.ok(await clic(s, '.barra-comentarios button[title="Dibujar"]'));
      const trazo = [];
      for (let i = 0; i <= 8; i++) trazo.push(await enPantalla(s, 100 + 20 * i, 300 + (i % 2) * 25));
      await arrastrar(s, trazo);
      await esperar(async () => (await activo(s)).info.revision === 2, { que: 'el dibujo' });
      await esperar(async () => (await texto(s, '.tarjeta-comentario .quien small'))?.includes('Dibujo'), { que: 'la tarjeta Dibujo' });
      assert.equal((await s.ejecutar('return window.plumaraPruebas.estado().anotar')), null);
      await s.captura('comentarios-dibujo');
      // The eraser along the same stroke removes the whole drawing.
      assert.ok(await clic(s, '.barra-comentarios button[title="Goma de borrar (dibujo)"]'));
      await arrastrar(s, trazo);
      await esperar(async () => (await activo(s)).info.revision === 3, { que: 'el borrado' });
      await esperar(async () => !(await hay(s, '.tarjeta-comentario')), { que: 'el dibujo borrado' });
      assert.equal((await activo(s)).info.deshacer, 'Borrar dibujo');
      await teclas(s, 'z', true);
      await esperar(async () => (await texto(s, '.tarjeta-comentario .quien small'))?.includes('Dibujo'), { que: 'el dibujo devuelto' });
      await teclas(s, 'z', true);
      await esperar(async () => !(await hay(s, '.tarjeta-comentario')), { que: 'el dibujo deshecho' });
    } finally {
      await s.cerrar();
    }
  });

  test('Nota por su diálogo, respuesta, chip «Aceptado» y color nuevo en /C', async () => {
    const { s, ruta } = await abrir('nota.pdf');
    try {
      assert.ok(await clic(s, '.barra-comentarios button[title="Agregar nota"]'));
      await pulsar(s, await enPantalla(s, 400, 400));
      await pregunta(s, 'Agregar nota');
      await campo(s, 'texto', 'Revisar esta cifra');
      await responderPregunta(s, 'Aceptar');
      await esperar(async () => (await activo(s)).info.revision === 2, { que: 'la nota' });
      await esperar(() => hay(s, '.tarjeta-comentario'), { que: 'la tarjeta' });
      assert.equal(await texto(s, '.tarjeta-comentario .cuerpo-tarjeta'), 'Revisar esta cifra');
      // The note's hit box on the page selects it and opens its card's actions.
      await esperar(() => hay(s, '.caja-anotacion'), { que: 'la caja de la nota' });
      // The panel that opened narrows the view, which fits its zoom again: wait until the box stays put.
      let antes = null;
      const caja = await esperar(
        async () => {
          const ahora = await s.ejecutar('const r = document.querySelector(".caja-anotacion").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];');
          const quieta = antes && Math.abs(ahora[0] - antes[0]) < 0.5 && Math.abs(ahora[1] - antes[1]) < 0.5;
          antes = ahora;
          return quieta ? ahora : null;
        },
        { cada: 400, que: 'la caja quieta' },
      );
      await pulsar(s, caja);
      await esperar(() => hay(s, '.tarjeta-comentario.activa .campo-respuesta'), { que: 'la tarjeta activa' });
      await s.ejecutar(
        `const c = document.querySelector('.tarjeta-comentario.activa .campo-respuesta');
         c.focus(); c.value = 'Hecho'; c.dispatchEvent(new Event('input', { bubbles: true }));`,
      );
      await teclas(s, '\uE007');
      await esperar(async () => (await texto(s, '.tarjeta-comentario .respuesta'))?.includes('Hecho'), { que: 'la respuesta' });
      // A new revision may renumber the comments: the card is chosen again.
      await clic(s, '.tarjeta-comentario .cuerpo-tarjeta');
      await esperar(() => clic(s, '.tarjeta-comentario.activa .boton-estado', 'Aceptado'), { que: 'Aceptado' });
      await esperar(async () => (await texto(s, '.tarjeta-comentario .chip')) === 'Aceptado', { que: 'el chip' });
      await clic(s, '.tarjeta-comentario .cuerpo-tarjeta');
      await esperar(() => clic(s, '.tarjeta-comentario.activa .botones-tarjeta button', 'Propiedades…'), { que: 'Propiedades…' });
      await pregunta(s, 'Propiedades · Nota');
      await campo(s, 'color', '#00ff00');
      const rev = (await activo(s)).info.revision;
      await responderPregunta(s, 'Aplicar');
      await esperar(async () => (await activo(s)).info.revision > rev, { que: `el color (avisos: ${await avisos(s)})` });
      assert.deepEqual((await avisos(s)).filter((t) => /bloquead/.test(t)), []);
      await s.captura('comentarios-nota');
      await guardar(s);
    } finally {
      await s.cerrar();
    }
    const notas = anotacionesGuardadas(ruta).filter((a) => a['/Subtype'] === '/Text');
    const nota = notas.find((a) => !a['/IRT']);
    assert.deepEqual(nota['/C'].map(Number), [0, 1, 0]);
    assert.ok(notas.some((a) => a['/IRT']), 'falta la respuesta');
  });

  test('Sello APROBADO desde «Agregar un sello»: tarjeta «Sello» y sello verde en el archivo', async () => {
    const { s, ruta } = await abrir('sello.pdf', 'Agregar un sello');
    try {
      await esperar(() => clic(s, '.paleta-sellos [role="tab"]', 'Estándar'), { que: 'la pestaña Estándar' });
      await esperar(() => clic(s, '.paleta-sellos .sello', 'APROBADO'), { que: 'el sello APROBADO' });
      await verComentarios(s);
      const punto = await enPantalla(s, 300, 400);
      await pulsar(s, punto);
      await esperar(async () => (await activo(s)).info.revision === 2, { que: 'el sello' });
      await esperar(async () => (await texto(s, '.tarjeta-comentario .quien small'))?.includes('Sello'), { que: 'la tarjeta Sello' });
      await s.captura('comentarios-sello');
      await guardar(s);
    } finally {
      await s.cerrar();
    }
    const [sello] = anotacionesGuardadas(ruta).filter((a) => a['/Subtype'] === '/Stamp');
    assert.ok(sello, 'falta el /Stamp');
    // Centred on the click (300, 400 from the top): its box, in pdftoppm's pixels, holds green ink.
    const [x0, y0, x1, y1] = sello['/Rect'].map(Number);
    assert.ok(x0 < 300 && x1 > 300 && 792 - y1 < 400 && 792 - y0 > 400, `/Rect ${sello['/Rect']}`);
    assert.ok(contar(entorno, ruta, [x0, 792 - y1, x1, 792 - y0], verde) > 50, 'sin tinta verde en el sello');
  });

  test('Reemplazar texto: tarjeta «Sustituir por:» y el tachado sigue al signo de inserción', async () => {
    const { s, ruta } = await abrir('reemplazar.pdf');
    // The lower-left corner of the saved caret and strike-out.
    const posiciones = (r) =>
      Object.fromEntries(
        anotacionesGuardadas(r)
          .filter((a) => ['/Caret', '/StrikeOut'].includes(a['/Subtype']))
          .map((a) => [a['/Subtype'], a['/Rect'].map(Number)]),
      );
    let antes;
    try {
      // "Segunda" at the start of the second line (the first may lie under the floating toolbar),
      // then the toolbar button.
      await paginaQuieta(s);
      await arrastrar(s, [await enPantalla(s, 73, 118), await enPantalla(s, 110, 118), await enPantalla(s, 140, 118)]);
      await esperar(async () => (await activo(s)).seleccion, { que: 'la selección' });
      assert.ok(await clic(s, '.barra-comentarios button[title="Reemplazar texto"]'));
      await pregunta(s, 'Reemplazar texto');
      await campo(s, 'texto', 'Párrafo');
      await responderPregunta(s, 'Aceptar');
      await esperar(async () => (await activo(s)).info.revision === 2, { que: 'el reemplazo' });
      await esperar(async () => (await texto(s, '.tarjeta-comentario .cuerpo-tarjeta'))?.includes('Sustituir por:'), {
        que: 'la tarjeta «Sustituir por:»',
      });
      assert.match(await texto(s, '.tarjeta-comentario .cuerpo-tarjeta'), /Sustituir por:\s*Párrafo/);
      await guardar(s);
      antes = posiciones(ruta);
      const [signo] = (await listaAnotaciones(s)).filter((a) => a.tipo === 'Insercion');
      assert.ok(signo, 'falta el signo de inserción en la lista');
      // Drag the caret 60 points right and 100 down.
      await paginaQuieta(s);
      const [c0, c1, c2, c3] = signo.caja;
      const desde = await enPantalla(s, (c0 + c2) / 2, (c1 + c3) / 2);
      const hasta = await enPantalla(s, (c0 + c2) / 2 + 60, (c1 + c3) / 2 + 100);
      await arrastrar(s, [desde, [(desde[0] + hasta[0]) / 2, (desde[1] + hasta[1]) / 2], hasta]);
      await esperar(async () => (await activo(s)).info.revision === 3, { que: 'el movimiento' });
      await guardar(s);
    } finally {
      await s.cerrar();
    }
    // Both moved by (60, −100) in page space.
    const despues = posiciones(ruta);
    for (const tipo of ['/Caret', '/StrikeOut']) {
      const [dx, dy] = [despues[tipo][0] - antes[tipo][0], despues[tipo][1] - antes[tipo][1]];
      assert.ok(Math.abs(dx - 60) < 3 && Math.abs(dy + 100) < 3, `${tipo} se movió (${dx}, ${dy})`);
    }
  });

  test('Firma dibujada en su diálogo y colocada desde «Rellenar y firmar»: tinta bloqueada (/F 644) que no se mueve', async () => {
    const { s, ruta } = await abrir('firma.pdf', 'Rellenar y firmar');
    try {
      await esperar(() => clic(s, '.tarjeta-firma[data-cual="firma"] .principal-firma'), { que: 'la tarjeta de firma' });
      await esperar(() => hay(s, '.dialogo-firma .lienzo-firma'), { que: 'el diálogo de firma' });
      const lienzo = await s.ejecutar(
        'const r = document.querySelector(".dialogo-firma .lienzo-firma").getBoundingClientRect(); return [r.left, r.top, r.width, r.height];',
      );
      const [lx, ly, lw, lh] = lienzo;
      const trazo = [];
      for (let i = 0; i <= 10; i++) trazo.push([lx + lw * (0.15 + 0.07 * i), ly + lh * (i % 2 ? 0.35 : 0.65)]);
      await arrastrar(s, trazo);
      assert.ok(await clic(s, '.dialogo-firma .boton-primario'));
      await esperar(async () => !(await hay(s, '.dialogo-firma')), { que: 'que se cierre el diálogo' });
      // The card now shows the signature: a click on it, then on the page, places it.
      await esperar(() => hay(s, '.tarjeta-firma[data-cual="firma"] .principal-firma[title="Haz clic y luego pulsa en la página"]'), {
        que: 'la firma guardada',
      });
      await clic(s, '.tarjeta-firma[data-cual="firma"] .principal-firma');
      await esperar(async () => (await estado(s)).anotar?.modo === 'firma', { que: 'el modo firma' });
      await pulsar(s, await enPantalla(s, 300, 500));
      await esperar(async () => (await activo(s)).info.revision === 2, { que: 'la firma colocada' });
      const [firma] = await listaAnotaciones(s);
      assert.equal(firma.bloqueada, true);
      // A drag over it changes nothing.
      await esperar(() => hay(s, '.caja-anotacion.bloqueada'), { que: 'la caja bloqueada' });
      const [c0, c1, c2, c3] = firma.caja;
      const desde = await enPantalla(s, (c0 + c2) / 2, (c1 + c3) / 2);
      await arrastrar(s, [desde, [desde[0] + 40, desde[1] + 40], [desde[0] + 80, desde[1] + 80]]);
      // Once the page has handled the drag and what it asked for, a wrong move would show.
      await s.asentar();
      assert.equal((await activo(s)).info.revision, 2);
      assert.deepEqual((await listaAnotaciones(s))[0].caja, firma.caja);
      await s.captura('comentarios-firma');
      await guardar(s);
    } finally {
      await s.cerrar();
    }
    const [tinta] = anotacionesGuardadas(ruta).filter((a) => a['/Subtype'] === '/Ink');
    assert.ok(tinta, 'falta la tinta');
    assert.equal(Number(tinta['/F']), 644);
  });

  test('Sello personalizado desde un PNG del diálogo nativo: colocado y aún en «Personalizados» tras reiniciar', async () => {
    const imagen = entorno.archivo('logo.png', png(60, 30, [20, 160, 40]));
    const { s, ruta } = await abrir('propio.pdf', 'Agregar un sello');
    try {
      await esperar(() => clic(s, '.paleta-sellos [role="tab"]', 'Personalizados'), { que: 'la pestaña Personalizados' });
      await esperar(() => clic(s, '.paleta-sellos .fila-botones button', 'Crear desde imagen o PDF…'), { que: 'el botón' });
      await entorno.dialogo('Imagen (PNG, JPEG, TIFF) o PDF para el sello', { ruta: imagen });
      await pregunta(s, 'Sello personalizado');
      await campo(s, 'nombre', 'Logotipo');
      await responderPregunta(s, 'Usar sello');
      await esperar(async () => (await estado(s)).anotar?.modo === 'sello', { que: 'el modo sello' });
      await verComentarios(s);
      await pulsar(s, await enPantalla(s, 300, 400));
      await esperar(async () => (await activo(s)).info.revision === 2, { que: 'el sello colocado' });
      await esperar(async () => (await texto(s, '.tarjeta-comentario .quien small'))?.includes('Sello'), { que: 'la tarjeta Sello' });
      await guardar(s);
    } finally {
      await s.cerrar();
    }
    const [sello] = anotacionesGuardadas(ruta).filter((a) => a['/Subtype'] === '/Stamp');
    assert.ok(sello, 'falta el /Stamp');
    const [x0, y0, x1, y1] = sello['/Rect'].map(Number);
    assert.ok(contar(entorno, ruta, [x0, 792 - y1, x1, 792 - y0], verde) > 100, 'sin la imagen verde en el sello');

    // Another run of the program: the stamp is still in the palette.
    const { s: otra } = await abrir('propio2.pdf', 'Agregar un sello');
    try {
      await esperar(() => clic(otra, '.paleta-sellos [role="tab"]', 'Personalizados'), { que: 'la pestaña Personalizados' });
      await esperar(() => hay(otra, '.paleta-sellos .sello-propio .sello[title="Logotipo"]'), { que: 'el sello guardado' });
    } finally {
      await otra.cerrar();
    }
  });

  test('Datos de comentarios desde «Más opciones»: exportar en XFDF, aplanar e importar', async () => {
    const { s } = await abrir('revision.pdf');
    const destino = join(entorno.carpeta, 'revision.xfdf');
    const revision = async () => (await activo(s)).info.revision;
    const opcion = async (etiqueta) => {
      assert.ok(await clic(s, 'button[title="Más opciones"]'));
      await esperar(() => clic(s, '.menu-contextual button', etiqueta), { que: etiqueta });
    };
    try {
      await paginaQuieta(s);
      assert.ok(await clic(s, '.barra-comentarios button[title="Agregar nota"]'));
      await pulsar(s, await enPantalla(s, 400, 400));
      await pregunta(s, 'Agregar nota');
      await campo(s, 'texto', 'Revisar la cifra');
      await responderPregunta(s, 'Aceptar');
      await esperar(() => hay(s, '.tarjeta-comentario'), { que: 'la tarjeta' });

      await opcion('Exportar comentarios (XFDF)…');
      await entorno.dialogo('Exportar comentarios', { ruta: destino });
      await esperar(async () => (await avisos(s)).includes('Comentarios exportados en XFDF.'), { que: 'el aviso' });
      execFileSync('xmllint', ['--noout', destino]);
      assert.match(readFileSync(destino, 'utf8'), /Revisar la cifra/);

      let rev = await revision();
      await opcion('Aplanar comentarios');
      await entorno.dialogo('Aplanar comentarios', { teclas: ['Return'] });
      await esperar(async () => (await revision()) > rev, { que: `el aplanado (avisos: ${await avisos(s)})` });
      await esperar(async () => !(await hay(s, '.tarjeta-comentario')), { que: 'sin tarjetas' });

      rev = await revision();
      await opcion('Importar comentarios…');
      await entorno.dialogo('Importar comentarios (XFDF)', { ruta: destino });
      await esperar(async () => (await revision()) > rev, { que: `la importación (avisos: ${await avisos(s)})` });
      await esperar(async () => (await texto(s, '.tarjeta-comentario .cuerpo-tarjeta')) === 'Revisar la cifra', {
        que: 'la nota importada',
      });
      assert.equal((await activo(s)).info.deshacer, 'Importar comentarios');
    } finally {
      await s.cerrar();
    }
  });
});
