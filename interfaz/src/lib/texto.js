// Small text helpers shared by several parts of the page.

// The last part of a path after "/" or "\".
export function nombreDeRuta(ruta) {
  const partes = String(ruta).split(/[\\/]/);
  return partes[partes.length - 1] || String(ruta);
}

export function esPdf(ruta) {
  return typeof ruta === 'string' && ruta.toLowerCase().endsWith('.pdf');
}

// Keeps the first occurrence of every value, in order.
export function sinRepetir(lista) {
  return [...new Set(lista)];
}

// The text of a failure: the value itself when it is text, an exception's message, else JSON.
export function textoError(e) {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e.message === 'string') return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

export function esAviso(texto) {
  return texto.startsWith('Aún no disponible') || texto.startsWith('Modo de ejemplo');
}
