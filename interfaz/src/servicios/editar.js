// Paragraph editing (src/editar.cpp).

/**
 * @typedef {object} ParrafoVista
 * @property {string} texto
 * @property {number[]} caja [x0, y0, x1, y1], view coordinates
 * @property {number[]} afin page-to-view matrix [a, b, c, d, e, f]
 */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioEditar(o) {
  return {
    /** @returns {Promise<ParrafoVista[]>} */
    parrafos: (id, pagina) => o('parrafos', { id, pagina }),
    editarParrafo: (id, pagina, indice, texto, opciones = {}) =>
      o('editar_parrafo', {
        id,
        pagina,
        indice,
        texto,
        caja: opciones.caja ? [opciones.caja.izq, opciones.caja.der, opciones.caja.base] : null,
        alineacion: opciones.alineacion ?? null,
      }),
  };
}
