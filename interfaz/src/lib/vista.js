// Geometry of the document view: layout of the page column, render scale, zoom steps and fits,
// the window of pages that load images, and the maps between pointer, page and screen.

export const PX_POR_PUNTO = 96 / 72;
export const ZOOM_MIN = 0.1;
export const ZOOM_MAX = 8;
export const PASOS_ZOOM = [0.1, 0.25, 0.33, 0.5, 0.66, 0.75, 1, 1.25, 1.5, 2, 3, 4, 6, 8];
export const MARGEN_ARRIBA = 24;
export const HUECO = 16;
export const MARGEN_LADO = 32;
export const MARGEN_ABAJO = 48;
export const ESCALA_MIN = 0.1;
export const ESCALA_MAX = 12;

export const limitarZoom = (z) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));
export const girada = (rot) => rot === 90 || rot === 270;

// Tops, displayed sizes and the scale of every page for a zoom and a view rotation.
export function disponer(paginas, zoom, rotacion = 0) {
  const esc = zoom * PX_POR_PUNTO;
  const tops = [];
  const anchos = [];
  const altos = [];
  let y = MARGEN_ARRIBA;
  for (const p of paginas) {
    const w = p.ancho * esc;
    const h = p.alto * esc;
    const [dw, dh] = girada(rotacion) ? [h, w] : [w, h];
    tops.push(y);
    anchos.push(dw);
    altos.push(dh);
    y += dh + HUECO;
  }
  const total = paginas.length ? y - HUECO + MARGEN_ABAJO : MARGEN_ARRIBA + MARGEN_ABAJO;
  const anchoMax = anchos.length ? Math.max(...anchos) : 0;
  return { esc, tops, anchos, altos, total, anchoMax };
}

// The next quarter octave at or above the pixels needed.
export function escalaRender(esc, dpr = 1) {
  const r = esc * (dpr || 1);
  const q = Math.pow(2, Math.ceil(Math.log2(r) * 4) / 4);
  return Math.min(ESCALA_MAX, Math.max(ESCALA_MIN, q));
}

// Wheel notches in a wheel event (positive to zoom in), or null for a touchpad's pixel deltas. Line
// and page deltas count 3 lines or 1 page a notch; WebKit reports a mouse wheel's pixel deltas
// with `wheelDeltaY` a multiple of 120 per notch, whatever size in pixels it gives the notch.
export function muescasRueda(e) {
  if (e.deltaMode === 1) return -e.deltaY / 3;
  if (e.deltaMode === 2) return -e.deltaY;
  const w = e.wheelDeltaY;
  if (typeof w === 'number' && w !== 0 && w % 120 === 0) return w / 120;
  return null;
}

// The zoom after `n` notches: one step of PASOS_ZOOM a notch (at least one for any movement).
export function zoomMuescas(z, n) {
  const pasos = Math.max(1, Math.round(Math.abs(n)));
  let r = z;
  for (let i = 0; i < pasos; i++) r = pasoZoom(r, Math.sign(n));
  return r;
}

export function pasoZoom(z, dir) {
  if (dir > 0) return PASOS_ZOOM.find((p) => p > z + 0.001) ?? ZOOM_MAX;
  return [...PASOS_ZOOM].reverse().find((p) => p < z - 0.001) ?? ZOOM_MIN;
}

// Fit value for a rule on an area of W × H pixels; caja is the content box in points (or null).
export function zoomAjuste(regla, { W, H }, pagina, rotacion = 0, caja = null) {
  if (!pagina) return 1;
  let pw = pagina.ancho * PX_POR_PUNTO;
  let ph = pagina.alto * PX_POR_PUNTO;
  if (girada(rotacion)) [pw, ph] = [ph, pw];
  switch (regla) {
    case 'real':
      return 1;
    case 'pagina':
      return Math.min((W - 48) / pw, (H - 32) / ph);
    case 'ancho':
      return (W - 64) / pw;
    case 'visible': {
      const cw = caja
        ? (girada(rotacion) ? caja[3] - caja[1] : caja[2] - caja[0]) * PX_POR_PUNTO
        : pw * 0.84;
      return Math.min(ZOOM_MAX, (W - 24) / Math.max(20, cw));
    }
    default:
      return 1;
  }
}

export function limitarCaja(caja, pagina) {
  if (!Array.isArray(caja) || caja.length !== 4) return [0, 0, pagina.ancho, pagina.alto];
  return [
    Math.max(0, caja[0]),
    Math.max(0, caja[1]),
    Math.min(pagina.ancho, caja[2]),
    Math.min(pagina.alto, caja[3]),
  ];
}

// First page whose bottom (plus the gap) lies below y, else the last.
export function paginaEn(disp, y) {
  const n = disp.tops.length;
  for (let i = 0; i < n; i++) if (y < disp.tops[i] + disp.altos[i] + HUECO) return i;
  return n - 1;
}

// Pages that may load images: one screen above to two screens below the visible area.
export function ventanaPaginas(disp, T, V) {
  const n = disp.tops.length;
  if (!n) return [0, -1];
  const s = T - V;
  const c = T + 2 * V;
  let primera = n - 1;
  for (let i = 0; i < n; i++) {
    if (disp.tops[i] + disp.altos[i] >= s) {
      primera = i;
      break;
    }
  }
  let ultima = primera;
  while (ultima + 1 < n && disp.tops[ultima + 1] <= c) ultima++;
  return [primera, ultima];
}

export const paginaActual = (disp, T, V) => paginaEn(disp, T + 0.3 * V);

export function posicionVista(disp, T, V) {
  const h = T + 0.1 * V;
  const b = paginaEn(disp, h);
  return { pagina: b, y: Math.max(0, (h - disp.tops[b]) / disp.esc) };
}

export function debeAvisarPosicion(nueva, ultima) {
  return nueva.pagina !== ultima.pagina || Math.abs(nueva.y - ultima.y) > 12;
}

// Pointer offset inside the displayed (rotated) page box to unrotated page pixels.
export function punteroAPagina(px, py, Ws, Hs, rot) {
  switch (rot) {
    case 90:
      return [py, Hs - px];
    case 180:
      return [Ws - px, Hs - py];
    case 270:
      return [Ws - py, px];
    default:
      return [px, py];
  }
}

// A page point (points, unrotated view coordinates) to the displayed page, for page w × h points.
export function paginaAPantalla(cx, cy, w, h, rot) {
  switch (rot) {
    case 90:
      return [h - cy, cx];
    case 180:
      return [w - cx, h - cy];
    case 270:
      return [cy, w - cx];
    default:
      return [cx, cy];
  }
}

// Scroll top that brings page i (and a PDF y measured from the page bottom) into view.
export function desplazamientoIrA(disp, i, y, alto, rotacion) {
  const c = y != null && rotacion === 0 ? Math.max(0, (alto - y) * disp.esc - 12) : 0;
  return c > 0 ? disp.tops[i] + c : disp.tops[i] - 12;
}
