// The Edit tool in the real window: a paragraph retyped in place, a styled word, a new text box,
// an image moved, resized, added and cropped, a link added, changed and deleted. Pointer and keys
// go through WebDriver actions, the image chooser is answered with real X key events, and the
// saved files are read with pdftotext, pdffonts, pdfimages, pdfinfo and qpdf.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { deflateSync } from 'node:zlib';

import { Entorno, esperar, pdfDeObjetos } from './arnes.mjs';
import { clic, medirImagenDePagina, pulsar } from './pagina.mjs';
import { png } from './png.mjs';

const CTRL = '\uE009';
const MAYUS = '\uE008';
const INTRO = '\uE007';

const estado = (s) => s.ejecutar('return window.plumaraPruebas.estado()');
const edicion = (s) => s.ejecutar('return window.plumaraPruebas.edicion()');
const activo = async (s) => {
  const e = await estado(s);
  return e.docs.find((d) => d.info.id === e.activo);
};
const avisos = async (s) => (await estado(s)).avisos.map((a) => a.texto);
const salida = (programa, ...args) => execFileSync(programa, args, { encoding: 'utf8' });

// Centre (or a point given as fractions of the box) of the first element matching `selector`,
// in viewport pixels.
async function punto(s, selector, fx = 0.5, fy = 0.5) {
  const p = await s.ejecutar(
    `const [sel, fx, fy] = arguments;
     const e = document.querySelector(sel);
     if (!e) return null;
     e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
     const r = e.getBoundingClientRect();
     return [Math.round(r.left + fx * r.width), Math.round(r.top + fy * r.height)];`,
    selector,
    fx,
    fy,
  );
  assert.ok(p, `falta ${selector}`);
  return p;
}

async function acciones(s, lista) {
  await s.pedir('POST', '/actions', { actions: lista });
  await s.pedir('DELETE', '/actions');
}

const raton = (pasos) => ({ type: 'pointer', id: 'raton', parameters: { pointerType: 'mouse' }, actions: pasos });
const ir = ([x, y], duration = 0) => ({ type: 'pointerMove', origin: 'viewport', x, y, duration });
const bajar = { type: 'pointerDown', button: 0 };
const subir = { type: 'pointerUp', button: 0 };

const dobleClic = (s, p) => acciones(s, [raton([ir(p), bajar, subir, bajar, subir])]);
const arrastrar = (s, desde, hasta) =>
  acciones(s, [raton([ir(desde), bajar, ir([desde[0] + 2, desde[1]], 50), ir(hasta, 200), ir(hasta, 50), subir])]);
// The same drag with Shift held throughout.
const arrastrarConMayus = (s, desde, hasta) =>
  acciones(s, [
    { type: 'key', id: 'teclado', actions: [{ type: 'keyDown', value: MAYUS }, { type: 'pause', duration: 0 }, { type: 'pause', duration: 0 }, { type: 'pause', duration: 0 }, { type: 'pause', duration: 0 }, { type: 'pause', duration: 0 }, { type: 'keyUp', value: MAYUS }] },
    raton([ir(desde), bajar, ir([desde[0] + 2, desde[1]], 50), ir(hasta, 200), ir(hasta, 50), subir, { type: 'pause', duration: 0 }]),
  ]);

function teclas(s, ...valores) {
  const pasos = [];
  for (const v of valores) {
    if (Array.isArray(v)) {
      for (const k of v) pasos.push({ type: 'keyDown', value: k });
      for (const k of [...v].reverse()) pasos.push({ type: 'keyUp', value: k });
    } else for (const c of v) pasos.push({ type: 'keyDown', value: c }, { type: 'keyUp', value: c });
  }
  return acciones(s, [{ type: 'key', id: 'teclado', actions: pasos }]);
}

// Opens "Agregar contenido" › `entrada` (and its submenu `opcion` when given).
async function agregar(s, entrada, opcion) {
  const buscar = `const etiqueta = (e) => e.querySelector('span')?.textContent.trim();
    const b = [...document.querySelectorAll('.entrada-herramienta')].find((e) => etiqueta(e) === arguments[0]);`;
  assert.ok(
    await s.ejecutar(`${buscar} if (!b) return false; if (!arguments[1] || b.getAttribute('aria-expanded') !== 'true') b.click(); return true;`, entrada, opcion ?? null),
    `falta «${entrada}»`,
  );
  if (opcion)
    await esperar(
      () =>
        s.ejecutar(
          `${buscar} const o = [...(b?.parentElement.querySelectorAll('.submenu .entrada-herramienta') ?? [])].find((e) => etiqueta(e) === arguments[1]);
           if (!o) return false; o.click(); return true;`,
          entrada,
          opcion,
        ),
      { que: `«${opcion}»` },
    );
}

async function guardar(s) {
  const revision = (await activo(s)).info.revision;
  await s.ejecutar(`document.querySelector('.area-paginas')?.focus()`);
  await teclas(s, [CTRL, 's']);
  await esperar(async () => {
    const d = await activo(s);
    return d.info.revision === revision && !d.info.modificado;
  }, { que: 'el guardado' });
}

const qpdfCheck = (ruta) => {
  try {
    execFileSync('qpdf', ['--check', ruta], { stdio: 'ignore' });
    return 0;
  } catch (e) {
    return e.status;
  }
};

// Keeps the page image of page 1 as it is now in window.__imagenes[nombre] (RGBA, width, height).
const retratar = (s, nombre, revision) =>
  esperar(
    () =>
      medirImagenDePagina(
        s,
        0,
        revision,
        `window.__imagenes = window.__imagenes ?? {};
         window.__imagenes[${JSON.stringify(nombre)}] = {
           datos: x.getImageData(0, 0, c.width, c.height).data, ancho: c.width, alto: c.height };
         return true;`,
      ),
    { que: `la imagen de la página en la revisión ${revision}` },
  );

// The box [x0, y0, x1, y1] in image pixels where two kept images differ, or null.
const diferencia = (s, a, b) =>
  s.ejecutar(
    `const [A, B] = [window.__imagenes[arguments[0]], window.__imagenes[arguments[1]]];
     if (A.ancho !== B.ancho || A.alto !== B.alto) return 'tamaños distintos';
     let caja = null;
     for (let y = 0; y < A.alto; y++)
       for (let x = 0; x < A.ancho; x++) {
         const k = 4 * (y * A.ancho + x);
         if (Math.abs(A.datos[k] - B.datos[k]) + Math.abs(A.datos[k + 1] - B.datos[k + 1]) + Math.abs(A.datos[k + 2] - B.datos[k + 2]) < 48) continue;
         caja = caja ? [Math.min(caja[0], x), Math.min(caja[1], y), Math.max(caja[2], x), Math.max(caja[3], y)] : [x, y, x, y];
       }
     return caja ? { caja, ancho: A.ancho } : null;`,
    a,
    b,
  );

// Busy texts seen from now on, collected by an observer of the page.
const vigilarOcupado = (s) =>
  s.ejecutar(`window.__ocupados = [];
    new MutationObserver(() => {
      const t = document.querySelector('.ocupado')?.textContent;
      if (t && !window.__ocupados.includes(t)) window.__ocupados.push(t);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
const ocupadosVistos = (s) => s.ejecutar('return window.__ocupados');

// A command is absent when the dispatcher answers that it does not know it.
const falta = async (s, orden) => {
  const r = await s.invocar(orden, {});
  return typeof r.error === 'string' && r.error.startsWith(`Command ${orden} not found`);
};

// A letter page that draws one 100 × 50 pixel red image at [100 500 300 600] and a line of text.
// With `recortada` the image is drawn as LibreOffice draws it, inside a clip of its frame.
function pdfConImagen({ recortada = false } = {}) {
  const w = 100;
  const h = 50;
  const pixeles = deflateSync(Buffer.alloc(3 * w * h, Buffer.from([200, 30, 30])));
  const dibujo = recortada
    ? '0.1 w\nq 0 0.028 612 791.9 re\nW* n\nQ q 100 500 200 100 re\nW* n\nq 200 0 0 100 100 500 cm\n/Im1 Do Q\nQ'
    : 'q 200 0 0 100 100 500 cm /Im1 Do Q';
  const flujo = Buffer.from(`${dibujo}\nBT /F1 18 Tf 72 700 Td (Una imagen roja) Tj ET`, 'latin1');
  const objetos = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> /XObject << /Im1 5 0 R >> >> /Contents 6 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    { dic: `/Type /XObject /Subtype /Image /Width ${w} /Height ${h} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode`, flujo: pixeles },
    { flujo },
  ];
  return pdfDeObjetos([null, ...objetos], '1.5');
}

const PARRAFOS = [
  'Primer párrafo de la página, con unas cuantas palabras para ocupar dos líneas enteras de texto corrido.',
  'El segundo párrafo habla de la casa roja y del perro que duerme junto a la puerta del jardín.',
  'Tercer párrafo corto.',
];

describe('la herramienta Editar en la ventana', { timeout: 290000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  // Pages set by pango-view: Liberation Sans embedded as a subset.
  function pdfDeTexto(nombre, parrafos = PARRAFOS, paginas = 1) {
    const texto = join(entorno.carpeta, `${nombre}.txt`);
    writeFileSync(texto, parrafos.join('\n\n'));
    const ruta = join(entorno.carpeta, nombre);
    const una = paginas > 1 ? `${ruta}.una.pdf` : ruta;
    execFileSync('pango-view', ['--font=Liberation Sans 12', '--width=400', '--margin=72', '-q', `--output=${una}`, texto]);
    if (paginas > 1) execFileSync('qpdf', ['--empty', '--pages', ...Array(paginas).fill(una), '--', ruta]);
    return ruta;
  }

  async function abrir(ruta, { editar = true } = {}) {
    const s = await entorno.sesion({ args: [ruta] });
    await esperar(async () => (await activo(s))?.info.revision >= 1, { que: 'el documento' });
    if (editar) {
      await pulsar(s, await punto(s, 'button[title="Editar texto"]'));
      await esperar(() => s.ejecutar('return !!document.querySelector(".panel-formato")'), { que: 'el panel de Editar' });
    }
    return s;
  }

  const cajas = (s) => s.ejecutar('return document.querySelectorAll(".pagina[data-pagina=\\"1\\"] .caja-parrafo").length');

  // Double-clicks the word `palabra` inside the open editor.
  async function dobleClicEnPalabra(s, palabra) {
    const p = await s.ejecutar(
      `const el = document.querySelector('.texto-editor');
       const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
       for (let n = w.nextNode(); n; n = w.nextNode()) {
         const i = n.data.indexOf(arguments[0]);
         if (i < 0) continue;
         const r = document.createRange();
         r.setStart(n, i + 1);
         r.setEnd(n, i + 2);
         const c = r.getBoundingClientRect();
         return [Math.round(c.left + c.width / 2), Math.round(c.top + c.height / 2)];
       }
       return null;`,
      palabra,
    );
    assert.ok(p, `falta «${palabra}» en el editor`);
    await dobleClic(s, p);
    await esperar(async () => (await s.ejecutar('return String(document.getSelection())')) === palabra, {
      que: `«${palabra}» seleccionada`,
    });
  }

  test('Párrafo: se reescribe una palabra en su sitio, se guarda y se deshace', async (t) => {
    const ruta = pdfDeTexto('parrafo.pdf');
    const s = await abrir(ruta);
    try {
      if (await falta(s, 'editar_parrafo')) return t.skip('la orden editar_parrafo aún no está en esta rama');
      const lista = (await s.invocar('parrafos', { id: (await activo(s)).info.id, pagina: 0 })).ok;
      await esperar(async () => (await cajas(s)) === lista.length, { que: 'una caja por párrafo' });
      assert.equal(lista.length, 3);
      const revision = (await activo(s)).info.revision;
      await retratar(s, 'antes', revision);

      await pulsar(s, await punto(s, '.caja-parrafo[data-indice="1"]'));
      await esperar(() => s.ejecutar('return !!document.querySelector(".texto-editor")'), { que: 'el editor' });
      await dobleClicEnPalabra(s, 'roja');
      await teclas(s, 'rosa');
      await teclas(s, [CTRL, INTRO]);
      await esperar(async () => (await avisos(s)).some((a) => /^Texto cambiado con la fuente original \(\d+ → \d+ líneas\)\.$/.test(a)), {
        que: 'el aviso del cambio',
      });
      const d = await activo(s);
      assert.equal(d.info.revision, revision + 1);
      assert.equal(d.info.deshacer, 'Editar texto');
      await s.captura('editar-parrafo');

      // The new page image differs from the old one inside the paragraph's box only.
      await retratar(s, 'despues', d.info.revision);
      const dif = await diferencia(s, 'antes', 'despues');
      assert.ok(dif && typeof dif === 'object', `la imagen no cambió: ${JSON.stringify(dif)}`);
      const k = dif.ancho / d.info.paginas[0].ancho;
      const c = lista[1].caja;
      assert.ok(
        dif.caja[0] >= c[0] * k - 3 && dif.caja[1] >= c[1] * k - 3 && dif.caja[2] <= c[2] * k + 3 && dif.caja[3] <= c[3] * k + 3,
        `cambio fuera del párrafo: ${JSON.stringify(dif.caja)} frente a ${JSON.stringify(c.map((v) => v * k))}`,
      );

      await guardar(s);
      const texto = salida('pdftotext', ruta, '-');
      assert.match(texto.replace(/\s+/g, ' '), /la casa rosa y del perro/);
      assert.doesNotMatch(texto, /roja/);
      assert.match(salida('pdffonts', ruta), /\byes\b/);
      assert.equal(qpdfCheck(ruta), 0);

      await s.ejecutar(`document.querySelector('.area-paginas')?.focus()`);
      await teclas(s, [CTRL, 'z']);
      await esperar(async () => {
        const r = await s.invocar('parrafos', { id: d.info.id, pagina: 0 });
        return r.ok?.[1]?.texto === PARRAFOS[1];
      }, { que: 'el texto de antes tras deshacer' });
    } finally {
      await s.cerrar();
    }
  });

  test('Texto con estilo: una palabra en negrita', async (t) => {
    const ruta = pdfDeTexto('estilo.pdf');
    const s = await abrir(ruta);
    try {
      if ((await falta(s, 'parrafo_rico')) || (await falta(s, 'editar_parrafo_rico')))
        return t.skip('las órdenes parrafo_rico y editar_parrafo_rico aún no están en esta rama');
      await esperar(async () => (await cajas(s)) === 3, { que: 'las cajas' });
      await pulsar(s, await punto(s, '.caja-parrafo[data-indice="1"]'));
      await esperar(() => s.ejecutar('return document.querySelectorAll(".texto-editor span[data-estilo]").length > 0'), {
        que: 'los tramos con estilo',
      });
      await dobleClicEnPalabra(s, 'perro');
      await teclas(s, [CTRL, 'b']);
      await esperar(
        () => s.ejecutar(`return [...document.querySelectorAll('.texto-editor span')].some((e) => e.textContent === 'perro' && e.style.fontWeight === '700')`),
        { que: 'la palabra en negrita en el editor' },
      );
      const revision = (await activo(s)).info.revision;
      await pulsar(s, await punto(s, '.pie-editor .boton-primario'));
      await esperar(async () => (await activo(s)).info.revision === revision + 1, { que: 'el cambio' });
      assert.equal((await activo(s)).info.deshacer, 'Formato de texto');
      await s.captura('editar-estilo');
      await guardar(s);
      assert.match(salida('pdffonts', ruta), /Bold/);
      assert.match(salida('pdftotext', ruta, '-').replace(/\s+/g, ' '), /del perro que duerme/);
      assert.equal(qpdfCheck(ruta), 0);
    } finally {
      await s.cerrar();
    }
  });

  test('Cuadro de texto nuevo: «Hola mundo»', async (t) => {
    const ruta = pdfDeTexto('nuevo.pdf', ['Una línea.']);
    const s = await abrir(ruta);
    try {
      for (const orden of ['texto_anadir', 'objetos_edicion'])
        if (await falta(s, orden)) return t.skip(`la orden ${orden} aún no está en esta rama`);
      await agregar(s, 'Texto');
      await esperar(async () => (await edicion(s)).modo === 'texto', { que: 'el modo texto' });
      await pulsar(s, await punto(s, '.pagina[data-pagina="1"] .capa-colocar', 0.3, 0.7));
      await esperar(() => s.ejecutar('return !!document.querySelector(".cuadro-nuevo .texto-editor")'), { que: 'el cuadro' });
      await teclas(s, 'Hola mundo');
      const revision = (await activo(s)).info.revision;
      await pulsar(s, await punto(s, '.cuadro-nuevo .boton-primario'));
      await esperar(async () => (await activo(s)).info.revision === revision + 1, { que: 'el texto agregado' });
      assert.ok((await avisos(s)).includes('Texto agregado (1 línea, Source Sans 3 Regular).'), JSON.stringify(await avisos(s)));
      await s.captura('editar-texto-nuevo');
      await guardar(s);
      assert.match(salida('pdftotext', ruta, '-'), /Hola mundo/);
      assert.match(salida('pdffonts', ruta), /[A-Z]{6}\+SourceSans3/);
      assert.equal(qpdfCheck(ruta), 0);
    } finally {
      await s.cerrar();
    }
  });

  test('Imagen: mover, cambiar el tamaño, agregar y recortar', async (t) => {
    const ruta = entorno.archivo('imagen.pdf', pdfConImagen());
    const s = await abrir(ruta);
    try {
      if ((await falta(s, 'objetos_edicion')) || (await falta(s, 'imagen_editar')) || (await falta(s, 'imagen_anadir')))
        return t.skip('las órdenes de imagen aún no están en esta rama');
      const id = (await activo(s)).info.id;
      const objetos = async () => (await s.invocar('objetos_edicion', { id, pagina: 0 })).ok;
      const esc = Number(await s.ejecutar('return document.querySelector(".papel").dataset.esc'));
      await esperar(() => s.ejecutar('return !!document.querySelector(".objeto-imagen")'), { que: 'la imagen como objeto' });
      const [antes] = (await objetos()).imagenes;

      // Moved 50 pixels to the right.
      await vigilarOcupado(s);
      let revision = (await activo(s)).info.revision;
      const centro = await punto(s, '.objeto-imagen');
      await arrastrar(s, centro, [centro[0] + 50, centro[1]]);
      await esperar(async () => (await activo(s)).info.revision === revision + 1, { que: 'la imagen movida' });
      assert.ok((await ocupadosVistos(s)).includes('Moviendo imagen…'));
      let [img] = (await objetos()).imagenes;
      assert.ok(Math.abs(img.caja[0] - antes.caja[0] - 50 / esc) < 1, JSON.stringify(img.caja));
      assert.ok(Math.abs(img.caja[1] - antes.caja[1]) < 1);
      await retratar(s, 'movida', revision + 1);
      const rojo = await s.ejecutar(
        `const A = window.__imagenes.movida; const k = A.ancho / 612;
         const en = (x, y) => { const i = 4 * (Math.round(y * k) * A.ancho + Math.round(x * k)); return A.datos[i] > 150 && A.datos[i + 1] < 90; };
         return [en(arguments[0], arguments[1]), en(arguments[2], arguments[1])];`,
        img.caja[2] - 5,
        792 - (img.caja[1] + img.caja[3]) / 2,
        antes.caja[0] + 5,
      );
      assert.deepEqual(rojo, [true, false]);

      // A corner keeps the proportions; with Shift it does not.
      const razon = (c) => (c[2] - c[0]) / (c[3] - c[1]);
      for (const [mayus, proporcion] of [[false, true], [true, false]]) {
        revision = (await activo(s)).info.revision;
        await pulsar(s, await punto(s, '.objeto-imagen'));
        await esperar(() => s.ejecutar('return !!document.querySelector(".objeto-imagen .tirador-bd")'), { que: 'los tiradores' });
        const esquina = await punto(s, '.objeto-imagen .tirador-bd');
        const hasta = [esquina[0] + 40, esquina[1] + 10];
        if (mayus) await arrastrarConMayus(s, esquina, hasta);
        else await arrastrar(s, esquina, hasta);
        await esperar(async () => (await activo(s)).info.revision === revision + 1, { que: 'el tamaño nuevo' });
        const antesDe = img;
        [img] = (await objetos()).imagenes;
        assert.equal(Math.abs(razon(img.caja) - razon(antesDe.caja)) < 0.02, proporcion, JSON.stringify([antesDe.caja, img.caja]));
      }

      // A new image placed by a click: 0.75 point per pixel, then selected.
      const dibujo = entorno.archivo('dibujo.png', png(40, 20, [20, 60, 200]));
      await agregar(s, 'Imagen', 'Agregar imagen…');
      await entorno.dialogo('Agregar imagen', { ruta: dibujo });
      await esperar(async () => (await edicion(s)).modo === 'imagen', { que: 'el modo imagen' });
      revision = (await activo(s)).info.revision;
      await pulsar(s, await punto(s, '.pagina[data-pagina="1"] .capa-colocar', 0.6, 0.2));
      await esperar(async () => (await activo(s)).info.revision === revision + 1, { que: 'la imagen agregada' });
      const lista = (await objetos()).imagenes;
      assert.equal(lista.length, 2);
      const nueva = lista[1];
      assert.ok(Math.abs(nueva.caja[2] - nueva.caja[0] - 30) < 0.5 && Math.abs(nueva.caja[3] - nueva.caja[1] - 15) < 0.5, JSON.stringify(nueva.caja));
      await esperar(async () => (await edicion(s)).sel?.indice === nueva.indice, { que: 'la imagen nueva seleccionada' });

      // Cropped from its bottom-right handle.
      await pulsar(s, await punto(s, '.objeto-imagen[data-indice="0"]'));
      await esperar(() => s.ejecutar('return !!document.querySelector(".barra-objeto button[title=\\"Recortar imagen\\"]")'), { que: 'la barra' });
      await pulsar(s, await punto(s, '.barra-objeto button[title="Recortar imagen"]'));
      await esperar(() => s.ejecutar('return !!document.querySelector(".recorte .tirador-bd")'), { que: 'el recorte' });
      const tirador = await punto(s, '.recorte .tirador-bd');
      await arrastrar(s, tirador, [tirador[0] - 60, tirador[1] - 30]);
      await s.captura('editar-recorte');
      revision = (await activo(s)).info.revision;
      // Enabled once the page has taken the new crop.
      await esperar(() => clic(s, '.barra-objeto .boton-primario', 'Recortar'), { que: 'Recortar' });
      await esperar(async () => (await activo(s)).info.revision === revision + 1, { que: 'el recorte hecho' });
      assert.equal((await activo(s)).info.deshacer, 'Recortar imagen');
      await s.captura('editar-imagen');
      await guardar(s);
      const filas = salida('pdfimages', '-list', ruta).trim().split('\n').slice(2).map((l) => l.trim().split(/\s+/));
      const anchos = filas.map((f) => [Number(f[3]), Number(f[4])]);
      assert.ok(anchos.some(([w, h]) => w < 100 && h < 50 && w > 0), JSON.stringify(anchos));
      assert.ok(anchos.some(([w, h]) => w === 40 && h === 20), JSON.stringify(anchos));
      assert.equal(qpdfCheck(ruta), 0);
    } finally {
      await s.cerrar();
    }
  });

  test('Imagen recortada como la escribe LibreOffice: se ve donde se suelta', async (t) => {
    const ruta = entorno.archivo('recortada.pdf', pdfConImagen({ recortada: true }));
    const s = await abrir(ruta);
    try {
      if (await falta(s, 'objetos_edicion')) return t.skip('las órdenes de imagen aún no están en esta rama');
      const id = (await activo(s)).info.id;
      const objetos = async () => (await s.invocar('objetos_edicion', { id, pagina: 0 })).ok;
      const esc = Number(await s.ejecutar('return document.querySelector(".papel").dataset.esc'));
      await esperar(() => s.ejecutar('return !!document.querySelector(".objeto-imagen")'), { que: 'la imagen como objeto' });
      const [antes] = (await objetos()).imagenes;

      // Dragged 200 pixels down, well out of its old frame.
      const revision = (await activo(s)).info.revision;
      const centro = await punto(s, '.objeto-imagen');
      await arrastrar(s, centro, [centro[0], centro[1] + 200]);
      await esperar(async () => (await activo(s)).info.revision === revision + 1, { que: 'la imagen movida' });
      const [img] = (await objetos()).imagenes;
      assert.ok(Math.abs(antes.caja[1] - img.caja[1] - 200 / esc) < 1, JSON.stringify([antes.caja, img.caja]));
      assert.equal((await activo(s)).info.deshacer, 'Mover imagen');

      // In the window: red at the new place, nothing left at the old one.
      await retratar(s, 'recortada', revision + 1);
      const medio = (img.caja[0] + img.caja[2]) / 2;
      const vistos = await s.ejecutar(
        `const A = window.__imagenes.recortada; const k = A.ancho / 612;
         const en = (x, y) => { const i = 4 * (Math.round((792 - y) * k) * A.ancho + Math.round(x * k)); return A.datos[i] > 150 && A.datos[i + 1] < 90; };
         return [en(arguments[0], arguments[1]), en(arguments[0], arguments[2])];`,
        medio,
        (img.caja[1] + img.caja[3]) / 2,
        antes.caja[3] - 5,
      );
      assert.deepEqual(vistos, [true, false]);

      // In the saved file, through poppler.
      await guardar(s);
      assert.equal(qpdfCheck(ruta), 0);
      const ppm = execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', '-singlefile', ruta], { maxBuffer: 1 << 26 });
      const cabecera = ppm.toString('latin1', 0, 20).split(/\s+/);
      const [ancho] = [Number(cabecera[1])];
      const inicio = ppm.length - 3 * ancho * Number(cabecera[2]);
      const rojo = (x, y) => {
        const i = inicio + 3 * (Math.round(792 - y) * ancho + Math.round(x));
        return ppm[i] > 150 && ppm[i + 1] < 90;
      };
      assert.deepEqual([rojo(medio, (img.caja[1] + img.caja[3]) / 2), rojo(medio, antes.caja[3] - 5)], [true, false]);
      assert.match(salida('pdftotext', ruta, '-'), /Una imagen roja/);
    } finally {
      await s.cerrar();
    }
  });

  test('Enlace: agregar a una web, llevar a la página 2 y eliminar', async (t) => {
    const ruta = pdfDeTexto('enlace.pdf', ['Un enlace aquí.'], 2);
    const s = await abrir(ruta);
    try {
      if (await falta(s, 'objetos_edicion')) return t.skip('la orden objetos_edicion aún no está en esta rama');
      const id = (await activo(s)).info.id;
      await agregar(s, 'Enlace', 'Agregar enlace');
      await esperar(async () => (await edicion(s)).modo === 'enlace', { que: 'el modo enlace' });
      const a = await punto(s, '.pagina[data-pagina="1"] .capa-colocar', 0.2, 0.2);
      await arrastrar(s, a, [a[0] + 120, a[1] + 30]);
      await esperar(async () => (await estado(s)).dialogo?.titulo === 'Agregar enlace', { que: 'el diálogo «Agregar enlace»' });
      await pulsar(s, await punto(s, '#campo-url'));
      await teclas(s, [CTRL, 'a'], 'ejemplo.es');
      let revision = (await activo(s)).info.revision;
      await pulsar(s, await punto(s, '.pregunta .boton-primario'));
      await esperar(async () => (await activo(s)).info.revision === revision + 1, { que: 'el enlace creado' });
      assert.equal((await activo(s)).info.deshacer, 'Agregar enlace');
      await esperar(() => s.ejecutar('return !!document.querySelector(".pagina[data-pagina=\\"1\\"] .objeto-enlace")'), {
        que: 'la caja azul del enlace',
      });
      await s.captura('editar-enlace');
      await guardar(s);
      assert.match(salida('pdfinfo', '-url', ruta), /https:\/\/ejemplo\.es/);

      // Double click: "Editar enlace", page 2.
      await esperar(async () => !(await estado(s)).ocupado, { que: 'fin del trabajo' });
      await dobleClic(s, await punto(s, '.objeto-enlace'));
      await esperar(async () => (await estado(s)).dialogo?.titulo === 'Editar enlace', { que: 'el diálogo «Editar enlace»' });
      await s.ejecutar(`const e = document.getElementById('campo-accion'); e.value = 'pagina'; e.dispatchEvent(new Event('change', { bubbles: true }));`);
      await pulsar(s, await punto(s, '#campo-pagina'));
      await teclas(s, [CTRL, 'a'], '2');
      revision = (await activo(s)).info.revision;
      await pulsar(s, await punto(s, '.pregunta .boton-primario'));
      await esperar(async () => (await activo(s)).info.revision === revision + 1, { que: 'el destino cambiado' });
      const { enlaces } = (await s.invocar('objetos_edicion', { id, pagina: 0 })).ok;
      assert.deepEqual(enlaces[0].destino, { Pagina: { pagina: 1, arriba: null } });
      await guardar(s);
      const json = JSON.parse(salida('qpdf', '--json', ruta));
      assert.match(JSON.stringify(json), /"\/S":\s*"\/GoTo"/);

      // Delete removes it.
      await pulsar(s, await punto(s, '.objeto-enlace'));
      await esperar(async () => (await edicion(s)).sel?.tipo === 'enlace', { que: 'el enlace seleccionado' });
      revision = (await activo(s)).info.revision;
      await teclas(s, '\uE017');
      await esperar(async () => (await activo(s)).info.revision === revision + 1, { que: 'el enlace eliminado' });
      assert.equal((await activo(s)).info.deshacer, 'Eliminar enlace');
      assert.equal((await s.invocar('objetos_edicion', { id, pagina: 0 })).ok.enlaces.length, 0);
      await guardar(s);
      assert.doesNotMatch(salida('pdfinfo', '-url', ruta), /ejemplo\.es/);
    } finally {
      await s.cerrar();
    }
  });
});
