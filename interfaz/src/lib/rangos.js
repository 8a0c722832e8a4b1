// Page-range text as users type it: "1-3, 5, 8-", parts separated by commas or semicolons.

const PARTE = /^(\d*)\s*(-)?\s*(\d*)$/;

// 0-based indices in the order typed (overlaps repeat pages), or null when any part is invalid,
// out of 1…total, backwards, or when nothing is chosen.
export function leerRango(texto, total) {
  const paginas = [];
  const partes = String(texto ?? '')
    .split(/[,;]/)
    .map((p) => p.trim())
    .filter(Boolean);
  for (const parte of partes) {
    const m = PARTE.exec(parte);
    if (!m) return null;
    const inicio = m[1] ? Number(m[1]) : 1;
    const fin = m[2] ? (m[3] ? Number(m[3]) : total) : m[3] ? null : inicio;
    // "5 7": two numbers with no hyphen between them.
    if (fin === null) return null;
    if (inicio < 1 || fin > total || inicio > fin) return null;
    for (let p = inicio; p <= fin; p++) paginas.push(p - 1);
  }
  return paginas.length ? paginas : null;
}
