// The page-to-view matrix of the edit tool, afin = [a, b, c, d, e, f]: a page point (x, y) in PDF
// user space shows at the view point (e + a·x + c·y, f + b·x + d·y), in points of the displayed
// page. Page turns are multiples of 90 degrees, so its axes are perpendicular.

// The engine writes the origin first ([e, f, a, b, c, d]); every editor works with it last.
export function afinDeMotor(m) {
  if (!Array.isArray(m) || m.length !== 6 || !m.every(Number.isFinite)) return null;
  return [m[2], m[3], m[4], m[5], m[0], m[1]];
}

export function aVista([a, b, c, d, e, f], x, y) {
  return [e + a * x + c * y, f + b * x + d * y];
}

export function aPdf([a, b, c, d, e, f], X, Y) {
  const u = X - e;
  const v = Y - f;
  return [(u * a + v * b) / (a * a + b * b), (u * c + v * d) / (c * c + d * d)];
}

// The inverse without the norms, as the format panel's X and Y fields use it.
export function aPdfPlano([a, b, c, d, e, f], X, Y) {
  const u = X - e;
  const v = Y - f;
  return [u * a + v * b, u * c + v * d];
}

const normalizar = ([x0, y0], [x1, y1]) => [Math.min(x0, x1), Math.min(y0, y1), Math.max(x0, x1), Math.max(y0, y1)];

export const cajaAVista = (afin, [x0, y0, x1, y1]) => normalizar(aVista(afin, x0, y0), aVista(afin, x1, y1));
export const cajaAPdf = (afin, [x0, y0, x1, y1]) => normalizar(aPdf(afin, x0, y0), aPdf(afin, x1, y1));

// A view displacement of a paragraph frame in page space.
export function desplazarMarco([a, b, c, d], dx, dy) {
  return [dx * a + dy * b, dx * c + dy * d];
}

// A view displacement projected on the page axes (the new-text box).
export function proyectar([a, b, c, d], dx, dy) {
  return [(dx * a + dy * b) / (a * a + b * b), (dx * c + dy * d) / (c * c + d * d)];
}

// CSS matrix of a layer whose children are placed in page space scaled by `esc` with y flipped.
export function matrizCss([a, b, c, d, e, f], esc) {
  return `matrix(${a}, ${b}, ${-c}, ${-d}, ${e * esc}, ${f * esc})`;
}
