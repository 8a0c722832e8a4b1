// Saved signatures: normalising a drawing, placing it on a page and cropping a typed one.

export const ANCHO_FIRMA = { firma: 150, iniciales: 56 };

// Strokes of canvas points as a saved signature, or null with fewer than 2 points in all.
export function normalizarTrazos(trazos) {
  const puntos = trazos.flat();
  if (puntos.length < 2) return null;
  const xs = puntos.map((p) => p[0]);
  const ys = puntos.map((p) => p[1]);
  const izq = Math.min(...xs);
  const arriba = Math.min(...ys);
  const w = Math.max(1, Math.max(...xs) - izq);
  const h = Math.max(1, Math.max(...ys) - arriba);
  return {
    tipo: 'trazos',
    proporcion: w / h,
    trazos: trazos.filter((t) => t.length).map((t) => t.map(([x, y]) => [(x - izq) / w, (y - arriba) / h])),
  };
}

// A stroke signature placed centred on (x, y): its strokes in view points.
export function trazosEnPagina(firma, cual, x, y) {
  const W = ANCHO_FIRMA[cual] ?? ANCHO_FIRMA.firma;
  const H = W / Math.max(0.5, firma.proporcion || 3);
  return firma.trazos.map((t) => t.map(([px, py]) => [x - W / 2 + px * W, y - H / 2 + py * H]));
}

// An image signature's box centred on (x, y) from its natural size (3 × 1 when unknown).
export function cajaFirmaImagen(cual, ancho, alto, x, y) {
  const W = ANCHO_FIRMA[cual] ?? ANCHO_FIRMA.firma;
  const H = (W * (alto || 1)) / (ancho || 3);
  return [x - W / 2, y - H / 2, x + W / 2, y + H / 2];
}

// Pixels of a typed signature (RGBA): the guide line becomes transparent (in place); the answer
// is the ink's box with a 4-pixel margin [x, y, w, h], or null without ink.
export function recorteTinta(datos, ancho, alto) {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < alto; y++) {
    for (let x = 0; x < ancho; x++) {
      const i = 4 * (y * ancho + x);
      if (Math.abs(datos[i] - 216) <= 6 && Math.abs(datos[i + 1] - 213) <= 6) {
        datos[i + 3] = 0;
        continue;
      }
      if (datos[i + 3] > 40) {
        x0 = Math.min(x0, x);
        y0 = Math.min(y0, y);
        x1 = Math.max(x1, x);
        y1 = Math.max(y1, y);
      }
    }
  }
  if (x1 < 0) return null;
  return [x0 - 4, y0 - 4, x1 - x0 + 1 + 8, y1 - y0 + 1 + 8];
}

// The script font of a typed signature: the three named faces when the system has one, else the
// embedded one.
export const FUENTE_FIRMA = '"Snell Roundhand", "Apple Chancery", "Segoe Script", "Dancing Script", cursive';
