// The rules of the Preferences dialog's fields, and changes to its working copy.

// Recent documents: the typed number, 30 when it is not one or is 0, then kept within 1…100.
export function leerMaxRecientes(texto) {
  const n = Math.trunc(Number(String(texto).trim()));
  if (!Number.isFinite(n) || n === 0 || String(texto).trim() === '') return 30;
  return Math.min(100, Math.max(1, n));
}

export const leerIniciales = (texto) => [...String(texto).toUpperCase()].slice(0, 4).join('');

// A copy whose one setting changed; the other sections stay the same objects.
export const conCambio = (copia, seccion, clave, valor) => ({
  ...copia,
  [seccion]: { ...copia[seccion], [clave]: valor },
});

export const conRaiz = (raices, ruta) => (!ruta || raices.includes(ruta) ? raices : [...raices, ruta]);

export const nombreDeRuta = (ruta) => String(ruta).split(/[/\\]/).pop();
