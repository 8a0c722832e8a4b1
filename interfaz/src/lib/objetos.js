// Rules of the edit tool's image and link objects: handle dragging, destinations and the texts
// the panel shows. Boxes are [x0, y0, x1, y1]; view boxes have y downwards.
import { mostrarDecimal } from './edicion.js';

export const UMBRAL_ARRASTRE = 3;
export const LADO_MINIMO = 4;
export const LADO_MINIMO_RECORTE = 2;

export const TIRADORES_IMAGEN = ['ai', 'a', 'ad', 'd', 'bd', 'b', 'bi', 'i'];
export const TIRADORES_ENLACE = ['ai', 'ad', 'bd', 'bi'];
const ESQUINAS = ['ai', 'ad', 'bi', 'bd'];

// A view box after dragging `tirador` by (dx, dy) with minimum side m; corners of an image keep
// the box's proportions unless `libre`.
export function arrastrarTirador([x0, y0, x1, y1], tirador, dx, dy, { m = LADO_MINIMO, proporcion = false, libre = false } = {}) {
  const w = x1 - x0;
  const h = y1 - y0;
  let [a, b, c, d] = [x0, y0, x1, y1];
  if (tirador.includes('i')) a = Math.min(x0 + dx, x1 - m);
  if (tirador.includes('d')) c = Math.max(x1 + dx, x0 + m);
  if (tirador.startsWith('a')) b = Math.min(y0 + dy, y1 - m);
  if (tirador.startsWith('b')) d = Math.max(y1 + dy, y0 + m);
  if (proporcion && !libre && ESQUINAS.includes(tirador) && w > 0 && h > 0) {
    const razon = w / h;
    let W = c - a;
    let H = d - b;
    if (Math.abs(W / w) > Math.abs(H / h)) H = W / razon;
    else W = H * razon;
    // Anchored at the opposite corner.
    if (tirador.includes('i')) a = x1 - W;
    else c = x0 + W;
    if (tirador.startsWith('a')) b = y1 - H;
    else d = y0 + H;
  }
  return [a, b, c, d];
}

// A crop rectangle kept inside the image's view box.
export function limitarDentro([x0, y0, x1, y1], [l0, t0, l1, t1]) {
  return [Math.max(x0, l0), Math.max(y0, t0), Math.min(x1, l1), Math.min(y1, t1)];
}

export const desplazar = ([x0, y0, x1, y1], dx, dy) => [x0 + dx, y0 + dy, x1 + dx, y1 + dy];

export function etiquetaDestino(d) {
  if (!d) return '';
  if ('Url' in d) return d.Url;
  if ('Pagina' in d) return `Página ${d.Pagina.pagina + 1}`;
  if ('Otro' in d) return d.Otro;
  return '';
}

// The destination dialog's answer: {destino} or {error} with the notice text.
export function destinoDeValores(valores, total) {
  if (valores.accion === 'pagina') {
    const n = Math.round(Number(String(valores.pagina).replace(',', '.')));
    if (!Number.isFinite(n) || n < 1 || n > total) return { error: `La página debe estar entre 1 y ${total}.` };
    return { destino: { Pagina: { pagina: n - 1, arriba: null } } };
  }
  const url = String(valores.url ?? '').trim();
  if (!url || url === 'https://') return { error: 'Escribe la dirección del enlace.' };
  return { destino: { Url: url } };
}

// The line of the panel for a selected image.
export function lineaImagen(img) {
  const w = img.caja[2] - img.caja[0];
  const h = img.caja[3] - img.caja[1];
  const ppp = Math.round((img.ancho_px / Math.max(w, 1)) * 72);
  let t = `${img.ancho_px} × ${img.alto_px} px · ${mostrarDecimal(Math.abs(w))} × ${mostrarDecimal(Math.abs(h))} pt · ${ppp} ppp`;
  if (img.filtro) t += ` · ${img.filtro.replace('Decode', '')}`;
  if (img.mascara) t += ' · con transparencia';
  return t;
}

// Promise cache of page objects keyed "id:revision:page"; emptied when it outgrows 60 entries.
export function cacheObjetos(maximo = 60) {
  const mapa = new Map();
  return {
    obtener(clave, cargar) {
      let p = mapa.get(clave);
      if (p) return p;
      if (mapa.size > maximo) mapa.clear();
      p = Promise.resolve()
        .then(cargar)
        .catch((e) => {
          if (mapa.get(clave) === p) mapa.delete(clave);
          throw e;
        });
      mapa.set(clave, p);
      return p;
    },
    vaciar: () => mapa.clear(),
    get tamano() {
      return mapa.size;
    },
  };
}
