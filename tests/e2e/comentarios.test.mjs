// Comments in the real window: a highlight over a selected line, a freehand drawing undone, a
// note with its reply, state and colour, and the comment data through XFDF files chosen in the
// native dialogs. Pointer and keys go through WebDriver actions; the saved
// files are read with qpdf and pdftoppm.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as dormir } from 'node:timers/promises';

import { Entorno, esperar } from './arnes.mjs';
import { activo, avisos, campo, clic, hay, pregunta, responderPregunta, teclas, texto } from './pagina.mjs';
import { pdfConTextos } from './pdf_textos.mjs';

const LINEA = 'Texto para resaltar en la prueba';

async function acciones(s, lista) {
  await s.pedir('POST', '/actions', { actions: lista });
  await s.pedir('DELETE', '/actions');
}
const raton = (pasos) => ({ type: 'pointer', id: 'raton', parameters: { pointerType: 'mouse' }, actions: pasos });
const ir = ([x, y], duration = 0) => ({ type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y), duration });
const bajar = { type: 'pointerDown', button: 0 };
const subir = { type: 'pointerUp', button: 0 };
const arrastrar = (s, puntos) =>
  acciones(s, [raton([ir(puntos[0]), bajar, ...puntos.slice(1).map((p) => ir(p, 80)), subir])]);
const pulsar = (s, p) => acciones(s, [raton([ir(p), bajar, subir])]);

// A view point of page 1 (points, y down) in viewport pixels.
async function enPantalla(s, x, y) {
  return s.ejecutar(
    `const [x, y] = arguments;
     const papel = document.querySelector('.pagina[data-pagina="1"] .papel');
     const r = papel.getBoundingClientRect();
     const esc = Number(papel.dataset.esc);
     return [r.left + x * esc, r.top + y * esc];`,
    x,
    y,
  );
}

// The page's annotations as qpdf writes them: [{subtype, dict}].
function anotacionesGuardadas(ruta) {
  const j = JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=qpdf', ruta], { encoding: 'utf8' }));
  const objetos = j.qpdf[1];
  return Object.values(objetos)
    .map((o) => o.value)
    .filter((v) => v && typeof v === 'object' && v['/Subtype'] && v['/Rect'] && v['/Type'] !== '/Page' && v['/Subtype'] !== '/Popup');
}

// RGB of a pixel of page 1 drawn by pdftoppm at 72 dpi (one pixel per point).
function pixel(entorno, ruta, x, y) {
  const raiz = join(entorno.carpeta, `ppm-${Date.now()}`);
  execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', '-singlefile', ruta, raiz]);
  const ppm = readFileSync(`${raiz}.ppm`);
  const cab = ppm.toString('latin1', 0, 40).split(/\s+/);
  const ancho = Number(cab[1]);
  const inicio = ppm.indexOf('255\n') + 4;
  const i = inicio + 3 * (Math.round(y) * ancho + Math.round(x));
  return [ppm[i], ppm[i + 1], ppm[i + 2]];
}

describe('comentarios en la ventana', { timeout: 290000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  async function abrir(nombre) {
    const ruta = entorno.archivo(nombre, pdfConTextos([[LINEA, 'Segunda línea de texto']]));
    const s = await entorno.sesion({ args: [ruta] });
    await esperar(async () => (await activo(s))?.info.ruta === ruta, { que: 'el documento' });
    await esperar(() => hay(s, '.pagina[data-pagina="1"] img'), { que: 'la página' });
    await esperar(() => clic(s, '.categorias button', 'Todas las herramientas'), { que: 'las categorías' });
    await dormir(200);
    await clic(s, '.enlace', 'Ver más');
    await esperar(() => clic(s, '.lista-herramientas button', 'Agregar comentarios'), { que: 'Agregar comentarios' });
    await esperar(() => hay(s, '.barra-comentarios'), { que: 'la barra de comentarios' });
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

  test('Dibujar: un trazo da una tarjeta «Dibujo»; Ctrl+Z la quita', async () => {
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
          if (!quieta) await dormir(300);
          return quieta ? ahora : null;
        },
        { que: 'la caja quieta' },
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

  test('Datos de comentarios desde «Más opciones»: exportar en XFDF, aplanar e importar', async () => {
    const { s } = await abrir('revision.pdf');
    const destino = join(entorno.carpeta, 'revision.xfdf');
    const revision = async () => (await activo(s)).info.revision;
    const opcion = async (etiqueta) => {
      assert.ok(await clic(s, 'button[title="Más opciones"]'));
      await esperar(() => clic(s, '.menu-contextual button', etiqueta), { que: etiqueta });
    };
    try {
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
