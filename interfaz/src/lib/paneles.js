// The side panels' pure parts: the current bookmark, attachment sizes and edits of the bookmark
// tree (always on a copy).

/** @typedef {import('../servicios/propiedades.js').Marcador} Marcador */

// Bookmarks in depth-first order with their paths of indices.
function* recorrer(lista, ruta = []) {
  for (let i = 0; i < lista.length; i++) {
    const r = [...ruta, i];
    yield [lista[i], r];
    yield* recorrer(lista[i].hijos ?? [], r);
  }
}

// The path of the bookmark the view is at: `paginas` are the document's pages (for their
// heights), `pos` {pagina, y} with y measured down from the page's top. Null when none.
export function marcadorActual(lista, paginas, pos) {
  const limite = pos.pagina * 1e6 + pos.y + 4;
  let mejor = null;
  let clave = -Infinity;
  for (const [m, ruta] of recorrer(lista)) {
    if (m.pagina == null || m.pagina >= paginas.length) continue;
    const o = m.y == null ? 0 : Math.max(0, paginas[m.pagina].alto - m.y);
    const k = m.pagina * 1e6 + o;
    if (k <= limite && k > clave) {
      clave = k;
      mejor = ruta;
    }
  }
  return mejor;
}

export const mismaRuta = (a, b) => !!a && !!b && a.length === b.length && a.every((x, i) => x === b[i]);

export function marcadorEn(lista, ruta) {
  let m = null;
  let nivel = lista;
  for (const i of ruta ?? []) {
    m = nivel?.[i];
    if (!m) return null;
    nivel = m.hijos;
  }
  return m;
}

const copia = (lista) => JSON.parse(JSON.stringify(lista));

// The sibling list that holds `ruta`'s bookmark, in the copy `raiz`.
function hermanos(raiz, ruta) {
  return ruta.length > 1 ? marcadorEn(raiz, ruta.slice(0, -1)).hijos : raiz;
}

// A new bookmark right after the selected one, or at the end of the top level.
export function insertarMarcador(lista, seleccion, nuevo) {
  const raiz = copia(lista);
  if (!seleccion || !marcadorEn(raiz, seleccion)) raiz.push(nuevo);
  else hermanos(raiz, seleccion).splice(seleccion[seleccion.length - 1] + 1, 0, nuevo);
  return raiz;
}

export function cambiarMarcador(lista, ruta, cambios) {
  const raiz = copia(lista);
  Object.assign(marcadorEn(raiz, ruta), cambios);
  return raiz;
}

export function quitarMarcador(lista, ruta) {
  const raiz = copia(lista);
  hermanos(raiz, ruta).splice(ruta[ruta.length - 1], 1);
  return raiz;
}

// Above 1 MiB, megabytes with one decimal; else kilobytes rounded, at least 1.
export function tamanoAdjunto(bytes) {
  if (bytes > 1048576) return `${(bytes / 1048576).toFixed(1).replace('.', ',')} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

// A name from a document proposed as a file name: its last part, without separators or control
// characters.
export function nombreArchivoSeguro(nombre) {
  const ultimo = String(nombre ?? '').split(/[\\/]/).pop();
  // eslint-disable-next-line no-control-regex
  const limpio = ultimo.replace(/[\u0000-\u001f\u007f]/g, '').trim();
  return limpio === '.' || limpio === '..' || !limpio ? 'adjunto' : limpio;
}
