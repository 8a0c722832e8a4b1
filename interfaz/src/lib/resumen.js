// A change that only resized some pages answers those pages alone (`cambiadas`, each `pagina`,
// `ancho`, `alto`), the page count (`total`) and the revision it was made on (`base`), beside the
// summary's fields that a change moves. On a long document the whole page list would cost more
// than the change itself.

/**
 * The summary after such a change: `info` with those pages resized and the moved fields taken
 * from `cambio`. Each page keeps the revision it last changed in (`revision`, see
 * `revisionPagina`), so the images of the others keep their addresses and are not drawn again.
 * null when `info` is not the summary the change was made on (another answer is still on its
 * way): the caller asks for the whole summary then.
 * @param {import('../servicios/documento.js').InfoDocumento|null|undefined} info
 */
export function resumenTrasCambio(info, cambio) {
  if (!info || info.id !== cambio.id || info.revision !== cambio.base) return null;
  if (info.paginas.length !== cambio.total) return null;
  const paginas = info.paginas.map((p) => (p.revision === undefined ? { ...p, revision: info.revision } : p));
  for (const { pagina, ancho, alto } of cambio.cambiadas) {
    if (!(pagina >= 0 && pagina < paginas.length)) return null;
    paginas[pagina] = { ...paginas[pagina], ancho, alto, revision: cambio.revision };
  }
  const { base: _base, total: _total, cambiadas: _cambiadas, ...campos } = cambio;
  return { ...info, ...campos, paginas };
}

/** Whether an answer carries only the pages a change touched. */
export const esCambioParcial = (r) => !!r && typeof r === 'object' && Array.isArray(r.cambiadas);

/**
 * The revision in the address of page `i`'s image: the one the page last changed in where a
 * partial answer says so, else the document's (a whole summary may have changed any page).
 */
export const revisionPagina = (info, i) => info.paginas[i]?.revision ?? info.revision;
