// Page text, search and file facts (src/ordenes/texto.cpp).

/**
 * @typedef {object} TextoPagina
 * @property {string[]} chars one entry per character of the page
 * @property {number[][]} cajas [x0, y0, x1, y1] per character, view coordinates
 */

/**
 * @typedef {object} Coincidencia
 * @property {number} pagina
 * @property {number} inicio index of the first character in the page text
 * @property {number} largo
 * @property {number[][]} cajas
 * @property {string} extracto
 */

/**
 * @typedef {object} InfoArchivo
 * @property {string} ruta
 * @property {boolean} existe
 * @property {number} bytes
 * @property {number|null} modificado_ms
 */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioTexto(o) {
  return {
    /** @returns {Promise<TextoPagina>} */
    textoPagina: (id, pagina) => o('texto_pagina', { id, pagina }),
    /** @returns {Promise<Coincidencia[]>} */
    buscar: (id, consulta, mayusculas) => o('buscar', { id, consulta, mayusculas }),
    /** @returns {Promise<InfoArchivo[]>} */
    infoArchivos: (rutas) => o('info_archivos', { rutas }),
  };
}
