// Text selection on pages from the engine's character boxes (points, top-left origin).

const tieneExtension = (c) => c[2] > c[0];

// Index of the character nearest to (x, y), vertical distance weighing four times; -1 if none.
export function caracterEn(cajas, x, y) {
  let mejor = -1;
  let puntos = Infinity;
  for (let i = 0; i < cajas.length; i++) {
    const [x0, y0, x1, y1] = cajas[i];
    if (!(x1 > x0)) continue;
    const dy = y < y0 ? y0 - y : y > y1 ? y - y1 : 0;
    const dx = x < x0 ? x0 - x : x > x1 ? x - x1 : 0;
    const p = 4 * dy + dx;
    if (p < puntos) {
      puntos = p;
      mejor = i;
    }
  }
  return mejor;
}

// Character boxes joined into one rectangle per run of a line.
export function rectangulosLinea(cajas) {
  const rects = [];
  for (const c of cajas) {
    if (!tieneExtension(c)) continue;
    const h = c[3] - c[1];
    const u = rects[rects.length - 1];
    if (u && Math.abs(u[1] - c[1]) < 0.5 * h && c[0] >= u[0] - h && c[0] - u[2] < 1.5 * h) {
      u[0] = Math.min(u[0], c[0]);
      u[1] = Math.min(u[1], c[1]);
      u[2] = Math.max(u[2], c[2]);
      u[3] = Math.max(u[3], c[3]);
    } else {
      rects.push([...c]);
    }
  }
  return rects;
}

// The two ends of a selection, ordered: [[page, index], [page, index]].
export function extremos(sel) {
  const a = [sel.pagina, sel.a];
  const b = [sel.paginaB ?? sel.pagina, sel.b];
  const antes = a[0] < b[0] || (a[0] === b[0] && a[1] <= b[1]);
  return antes ? [a, b] : [b, a];
}

// Inclusive [from, to] of the selection on page t with n characters, or null.
export function rangoEnPagina(sel, t, n) {
  if (!sel) return null;
  const [ini, fin] = extremos(sel);
  if (t < ini[0] || t > fin[0]) return null;
  return [t === ini[0] ? ini[1] : 0, t === fin[0] ? fin[1] : n - 1];
}

const SEPARADORES_PALABRA = new Set([' ', '\t', '\n', '\r', '\f', '\v', '\u00a0', '.', ',', ';', ':',
  '!', '?', '(', ')', '«', '»', '"', "'"]);
const SEPARADORES_LINEA = new Set(['\r', '\n']);

const esBlanco = (c) => /^\s$/u.test(c);

// The word (or with linea, the line) around character a: [left end, right end].
export function extenderEn(chars, a, linea = false) {
  const sep = (c) => (linea ? SEPARADORES_LINEA.has(c) : SEPARADORES_PALABRA.has(c) || esBlanco(c));
  let i = a;
  let j = a;
  while (i > 0 && !sep(chars[i - 1])) i--;
  while (j < chars.length - 1 && !sep(chars[j + 1])) j++;
  return [i, j];
}

// The selected text when every page of the selection is loaded; null otherwise.
export function textoDeSeleccion(sel, textos) {
  if (!sel) return null;
  const [ini, fin] = extremos(sel);
  const partes = [];
  for (let p = ini[0]; p <= fin[0]; p++) {
    const t = textos(p);
    if (!t) return null;
    const r = rangoEnPagina(sel, p, t.chars.length);
    partes.push(r ? t.chars.slice(r[0], r[1] + 1).join('') : '');
  }
  return partes.join('\n').replace(/\r\n?/g, '\n').replace(/\u0002/g, '');
}

// Index of the first hit on the current page or later, else 0.
export function primerResultado(resultados, pagina) {
  const i = resultados.findIndex((r) => r.pagina >= pagina);
  return i < 0 ? 0 : i;
}
