// The organise grid: thumbnail sizes, clicking to select and where dragged pages land.

// The thumbnail box of a page at size `s`: the longer side is `s`.
export function tamanoMiniatura({ ancho, alto }, s) {
  if (ancho >= alto) return { ancho: s, alto: Math.round((s * alto) / ancho) };
  return { ancho: Math.round((s * ancho) / alto), alto: s };
}

// A click on page `t` with the modifier keys: the new selection (never empty) and anchor.
export function clicSeleccion(sel, ancla, t, { shift = false, ctrl = false } = {}) {
  let nueva;
  let nuevaAncla = ancla;
  if (shift) {
    const [a, b] = [Math.min(ancla, t), Math.max(ancla, t)];
    nueva = Array.from({ length: b - a + 1 }, (_, i) => a + i);
  } else if (ctrl) {
    nueva = sel.includes(t) ? sel.filter((p) => p !== t) : [...sel, t].sort((a, b) => a - b);
    nuevaAncla = t;
  } else {
    nueva = [t];
    nuevaAncla = t;
  }
  return { sel: nueva.length ? nueva : [t], ancla: nuevaAncla };
}

// The pages a drag from page `t` carries: the selection when `t` is in it, else `t` alone.
export const paginasArrastradas = (sel, t) => (sel.includes(t) ? [...sel].sort((a, b) => a - b) : [t]);

// The drop target over page `r`: before it on its left half, after it on its right half.
export const destinoSobre = (r, derecha) => (derecha ? r + 1 : r);

// Moving pages `d` (ascending) before index `e` (the page count for the end): null when they are
// already there, else the command's arguments and the positions they end at.
export function movimiento(d, e) {
  const final = e - d.filter((p) => p < e).length;
  const posiciones = d.map((_, i) => final + i);
  if (d.every((p, i) => p === posiciones[i])) return null;
  return { paginas: d, destino: e, posiciones };
}
