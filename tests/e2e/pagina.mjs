// What the end-to-end runs of the home screen, the full views and the side panels do in the page:
// read the store, click by text, type into the page's own question, press keys, and read PDFs with
// outside tools.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { esperar } from './arnes.mjs';

export const estado = (s) => s.ejecutar('return window.plumaraPruebas.estado()');
export const activo = async (s) => {
  const e = await estado(s);
  return e.docs.find((d) => d.info.id === e.activo);
};
export const avisos = async (s) => (await estado(s)).avisos.map((a) => a.texto);

// Clicks the first element matching `selector` whose trimmed text is `texto` (any when null).
export const clic = (s, selector, texto = null) =>
  s.ejecutar(
    `const [sel, texto] = arguments;
     const b = [...document.querySelectorAll(sel)].find((e) => texto == null || e.textContent.trim() === texto);
     if (!b || b.disabled) return false;
     b.click();
     return true;`,
    selector,
    texto,
  );

export const hay = (s, selector) => s.ejecutar('return !!document.querySelector(arguments[0])', selector);
export const texto = (s, selector) =>
  s.ejecutar('const e = document.querySelector(arguments[0]); return e ? e.textContent : null', selector);

// Sets a field of the page's question dialog as typing would.
export const campo = (s, id, valor) =>
  s.ejecutar(
    `const [id, valor] = arguments;
     const c = document.getElementById('campo-' + id);
     if (c.type === 'checkbox') { if (c.checked !== valor) c.click(); return null; }
     c.value = valor;
     c.dispatchEvent(new Event(c.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
     return null;`,
    id,
    valor,
  );

export async function pregunta(s, titulo) {
  await esperar(async () => (await texto(s, '#pregunta-titulo')) === titulo, { que: `la pregunta «${titulo}»` });
}

export const responderPregunta = (s, boton) => clic(s, '.pregunta .botones button', boton);

// Real key events in the page: `tecla` with Control when `ctrl`.
const CONTROL = '\uE009';
export async function teclas(s, tecla, ctrl = false) {
  const acciones = ctrl
    ? [{ type: 'keyDown', value: CONTROL }, { type: 'keyDown', value: tecla }, { type: 'keyUp', value: tecla }, { type: 'keyUp', value: CONTROL }]
    : [{ type: 'keyDown', value: tecla }, { type: 'keyUp', value: tecla }];
  await s.pedir('POST', '/actions', { actions: [{ type: 'key', id: 'teclado', actions: acciones }] });
}

// The text of each page, with pdftotext.
export function textos(ruta, opciones = []) {
  const n = Number(execFileSync('qpdf', [...opciones, '--show-npages', ruta], { encoding: 'utf8' }));
  const clave = opciones.flatMap((o) => (o.startsWith('--password=') ? ['-upw', o.slice(11)] : []));
  return Array.from({ length: n }, (_, i) =>
    execFileSync('pdftotext', [...clave, '-f', `${i + 1}`, '-l', `${i + 1}`, ruta, '-'], { encoding: 'utf8' }).trim(),
  );
}

// Whether a file under `carpeta` holds `texto` (UTF-8 or UTF-16): WebKit writes local storage to
// disk in the background, and only what is there outlives the program.
export function enDisco(carpeta, texto) {
  const buscados = [Buffer.from(texto, 'utf8'), Buffer.from(texto, 'utf16le')];
  const recorrer = (d) =>
    readdirSync(d, { withFileTypes: true }).some((e) => {
      const r = join(d, e.name);
      if (e.isDirectory()) return recorrer(r);
      if (!e.isFile()) return false;
      const b = readFileSync(r);
      return buscados.some((x) => b.includes(x));
    });
  return recorrer(carpeta);
}

export const pdfinfo = (ruta, ...args) => execFileSync('pdfinfo', [...args, ruta], { encoding: 'utf8' });

// Where a page element is on the window's client area, for real pointer events: the page's
// offset inside the window is measured once by moving the pointer and reading where it landed.
export async function calibrarPuntero(entorno, s) {
  await s.ejecutar(
    `window.__puntero = null;
     window.addEventListener('mousemove', (e) => (window.__puntero = [e.clientX, e.clientY]));
     return null;`,
  );
  await entorno.x11('puntero', '300', '300');
  const primero = await esperar(() => s.ejecutar('return window.__puntero'), { que: 'el puntero en la página' });
  await entorno.x11('puntero', '340', '320');
  const [x, y] = await esperar(
    async () => {
      const p = await s.ejecutar('return window.__puntero');
      return p && (p[0] !== primero[0] || p[1] !== primero[1]) ? p : null;
    },
    { que: 'el puntero movido en la página' },
  );
  return { dx: 340 - x, dy: 320 - y };
}

export const centro = (s, selector) =>
  s.ejecutar(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return [r.left + r.width / 2, r.top + r.height / 2, r.width, r.height];`,
    selector,
  );

// The native menu bar as the shell describes it; items on screen carry `caja` [x, y, w, h].
export const menuNativo = async (s) => (await s.invocar('plugin:menu|prueba')).ok ?? [];

export function buscarEnMenu(items, pred) {
  for (const x of items) {
    if (pred(x)) return x;
    const dentro = x.items && buscarEnMenu(x.items, pred);
    if (dentro) return dentro;
  }
  return null;
}

// Opens the bar with F10 in the main window, then clicks each caption in turn as it shows on
// screen, as a user would.
export async function elegirEnMenu(entorno, s, ruta) {
  const ventana = await esperar(async () => (await entorno.ventanas()).find((v) => !v.dialogo), {
    que: 'la ventana principal',
  });
  await entorno.x11('pulsar', ventana.titulo, 'F10');
  await esperar(async () => buscarEnMenu((await menuNativo(s))[0]?.items ?? [], (x) => !!x.caja), {
    que: 'el menú abierto con F10',
  });
  for (const texto of ruta) {
    const x = await esperar(async () => buscarEnMenu(await menuNativo(s), (y) => y.texto === texto && !!y.caja), {
      que: `«${texto}» a la vista`,
    });
    const [cx, cy, ancho, alto] = x.caja;
    await entorno.x11('clic', String(cx + ancho / 2), String(cy + alto / 2));
    // A submenu may report its place before it takes clicks: the next one goes once this click
    // is handled (and the submenu it opened holds the pointer).
    await entorno.atendido();
  }
}

// Reads page `p`'s image of `revision` through a canvas and answers what `medida` returns: the
// body of a function of the 2D context `x` and its canvas `c`. Null until that image has loaded.
export const medirImagenDePagina = (s, p, revision, medida) =>
  s.ejecutarAsync(
    `const [p, revision, listo] = arguments;
     const i = document.querySelector('.pagina[data-pagina="' + (p + 1) + '"] img.imagen-pagina');
     if (!i || !i.complete || !i.naturalWidth || !i.src.includes('rev=' + revision)) return listo(null);
     const im = new Image();
     im.crossOrigin = 'anonymous';
     im.onload = () => {
       try {
         const c = document.createElement('canvas');
         c.width = im.naturalWidth;
         c.height = im.naturalHeight;
         const x = c.getContext('2d');
         x.drawImage(im, 0, 0);
         listo((() => { ${medida} })());
       } catch (e) { listo({ error: String(e) }); }
     };
     im.onerror = () => listo({ error: 'no cargó' });
     im.src = i.src;`,
    p,
    revision,
  );

// WebDriver pointer actions: sent, then released.
export async function acciones(s, lista) {
  await s.pedir('POST', '/actions', { actions: lista });
  await s.pedir('DELETE', '/actions');
}
export const raton = (pasos) => ({ type: 'pointer', id: 'raton', parameters: { pointerType: 'mouse' }, actions: pasos });
export const ir = ([x, y], duration = 0) => ({ type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y), duration });
export const bajar = { type: 'pointerDown', button: 0 };
export const subir = { type: 'pointerUp', button: 0 };
export const pulsar = (s, p) => acciones(s, [raton([ir(p), bajar, subir])]);
export const arrastrar = (s, puntos) =>
  acciones(s, [raton([ir(puntos[0]), bajar, ...puntos.slice(1).map((p) => ir(p, 80)), subir])]);

// A view point of page 1 (points, y down) in viewport pixels.
export const enPantalla = (s, x, y) =>
  s.ejecutar(
    `const [x, y] = arguments;
     const papel = document.querySelector('.pagina[data-pagina="1"] .papel');
     const r = papel.getBoundingClientRect();
     const esc = Number(papel.dataset.esc);
     return [r.left + x * esc, r.top + y * esc];`,
    x,
    y,
  );

// Clicks the last tool-panel entry with this label; false when there is none.
export const entradaHerramienta = (s, etiqueta) =>
  s.ejecutar(
    `const b = [...document.querySelectorAll('.entrada-herramienta')]
       .filter((e) => e.querySelector('span')?.textContent.trim() === arguments[0]).pop();
     if (!b) return false;
     b.click();
     return true;`,
    etiqueta,
  );

// Opens a tool from "Todas las herramientas" by its name.
export async function herramienta(s, nombre) {
  await clic(s, '.categorias button', 'Todas las herramientas');
  await esperar(() => clic(s, '.lista-herramientas button', nombre), { que: `la herramienta ${nombre}` });
}
