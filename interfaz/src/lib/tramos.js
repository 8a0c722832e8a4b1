// Styled runs of a paragraph ({texto, estilo}): equality of styles, splitting at character
// offsets, joining equal neighbours and applying a style change to a range.

const mismo = (a, b) => (a ?? null) === (b ?? null);

export function mismoEstilo(a, b) {
  return (
    a.negrita === b.negrita &&
    a.cursiva === b.cursiva &&
    a.subrayado === b.subrayado &&
    a.color.length === b.color.length &&
    a.color.every((c, i) => c === b.color[i]) &&
    Math.abs(a.tam - b.tam) <= 0.05 + 1e-9 &&
    mismo(a.modelo, b.modelo) &&
    mismo(a.familia, b.familia)
  );
}

// The list of distinct styles, in order of first use.
export function distintos(estilos) {
  const r = [];
  for (const e of estilos) if (!r.some((x) => mismoEstilo(x, e))) r.push(e);
  return r;
}

export const textoDe = (tramos) => tramos.map((t) => t.texto).join('');

// Equal neighbours joined, empty runs dropped.
export function unir(tramos) {
  const r = [];
  for (const t of tramos) {
    if (!t.texto) continue;
    const ultimo = r[r.length - 1];
    if (ultimo && mismoEstilo(ultimo.estilo, t.estilo)) r[r.length - 1] = { ...ultimo, texto: ultimo.texto + t.texto };
    else r.push(t);
  }
  return r;
}

// The runs cut so that a run boundary falls at `pos`.
export function partir(tramos, pos) {
  const r = [];
  let inicio = 0;
  for (const t of tramos) {
    const fin = inicio + t.texto.length;
    if (pos > inicio && pos < fin) {
      r.push({ texto: t.texto.slice(0, pos - inicio), estilo: t.estilo });
      r.push({ texto: t.texto.slice(pos - inicio), estilo: t.estilo });
    } else r.push(t);
    inicio = fin;
  }
  return r;
}

// The style of the character at `pos` (the last run's at the end).
export function estiloEn(tramos, pos) {
  let inicio = 0;
  for (const t of tramos) {
    if (pos < inicio + t.texto.length) return t.estilo;
    inicio += t.texto.length;
  }
  return tramos[tramos.length - 1]?.estilo ?? null;
}

// `actualizar` applied to copies of the styles of [inicio, fin); an empty range means the whole
// paragraph.
export function aplicarEstilo(tramos, inicio, fin, actualizar) {
  const total = textoDe(tramos).length;
  let [a, b] = inicio < fin ? [inicio, fin] : [0, total];
  a = Math.max(0, Math.min(a, total));
  b = Math.max(a, Math.min(b, total));
  let pos = 0;
  const cortados = partir(partir(tramos, a), b).map((t) => {
    const dentro = pos >= a && pos < b;
    pos += t.texto.length;
    return dentro ? { texto: t.texto, estilo: actualizar({ ...t.estilo, color: [...t.estilo.color] }) } : t;
  });
  return unir(cortados);
}
