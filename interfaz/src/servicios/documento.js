// Opening, saving, closing, undo and redo (src/ordenes/documento_archivo.cpp).

/**
 * @typedef {object} InfoPagina
 * @property {number} ancho points, of the page as displayed
 * @property {number} alto
 * @property {string|null} etiqueta
 */

/**
 * @typedef {object} InfoDocumento
 * @property {number} id
 * @property {string} nombre
 * @property {string|null} ruta null for a document never saved
 * @property {InfoPagina[]} paginas
 * @property {number} revision
 * @property {boolean} modificado
 * @property {string|null} deshacer description of the next undo step
 * @property {string|null} rehacer
 * @property {boolean} protegido
 * @property {boolean} restringido
 */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioDocumento(o) {
  return {
    /** @returns {Promise<InfoDocumento>} */
    abrir: (ruta, contrasena) => o('abrir_pdf', { ruta, contrasena: contrasena ?? null }),
    cerrar: (id) => o('cerrar_documento', { id }),
    /** @returns {Promise<InfoDocumento>} */
    guardar: (id, ruta) => o('guardar', { id, ruta: ruta ?? null }),
    deshacer: (id) => o('deshacer', { id }),
    rehacer: (id) => o('rehacer', { id }),
    /** @returns {Promise<InfoDocumento>} */
    infoDocumento: (id) => o('info_documento', { id }),
  };
}
