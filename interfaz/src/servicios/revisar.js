// Comments and the author of new ones (src/revisar.cpp).

/**
 * @typedef {object} AnotacionVista
 * @property {string} id
 * @property {number} pagina
 * @property {number[]} caja view coordinates
 * @property {string|null} autor
 * @property {string|null} contenido
 * @property {boolean} bloqueada
 */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioRevisar(o) {
  return {
    /** @returns {Promise<AnotacionVista[]>} */
    anotaciones: (id) => o('anotaciones', { id }),
    /** @returns {Promise<string>} the system account name, or '' */
    autorSistema: () => o('autor_sistema'),
  };
}
