// Local storage that absorbs failures: unreadable values give the default, failed writes are lost.

export function leerGuardado(clave, porDefecto) {
  try {
    const texto = globalThis.localStorage?.getItem(clave);
    if (texto == null || texto === '') return porDefecto;
    return JSON.parse(texto);
  } catch {
    return porDefecto;
  }
}

// False when the storage refused the value (full, or none): it then stays in memory only.
export function guardarLocal(clave, valor) {
  try {
    if (!globalThis.localStorage) return false;
    globalThis.localStorage.setItem(clave, JSON.stringify(valor));
    return true;
  } catch {
    return false;
  }
}

export const CLAVES = {
  prefs: 'plumara.prefs',
  tema: 'plumara.tema',
  autor: 'plumara.autor',
  recientes: 'plumara.recientes',
  destacados: 'plumara.destacados',
  sesion: 'plumara.sesion',
  sellosCategoria: 'plumara.sellos.categoria',
};
