// The combine list: paths in order, without repeats.

export const agregarRutas = (lista, nuevas) => [
  ...lista,
  ...nuevas.filter((r, i) => !lista.includes(r) && nuevas.indexOf(r) === i),
];

// Swaps entry `i` with its neighbour above (-1) or below (+1); nothing at the ends.
export function intercambiar(lista, i, paso) {
  const j = i + paso;
  if (j < 0 || j >= lista.length) return lista;
  const nueva = [...lista];
  [nueva[i], nueva[j]] = [nueva[j], nueva[i]];
  return nueva;
}

export const puedeCombinar = (lista) => lista.length >= 2;
