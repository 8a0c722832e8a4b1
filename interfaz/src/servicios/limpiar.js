// Hidden information (src/ordenes/limpiar.cpp).

/** @typedef {import('./documento.js').InfoDocumento} InfoDocumento */

/**
 * The ten kinds of hidden information, each removed when true.
 * @typedef {object} OpcionesLimpieza
 * @property {boolean} metadatos
 * @property {boolean} adjuntos
 * @property {boolean} marcadores
 * @property {boolean} comentarios
 * @property {boolean} formularios
 * @property {boolean} javascript_y_acciones
 * @property {boolean} enlaces
 * @property {boolean} capas_ocultas
 * @property {boolean} datos_privados
 * @property {boolean} miniaturas
 */

/**
 * @typedef {object} ResultadoLimpieza
 * @property {InfoDocumento} documento
 * @property {string[]} eliminado what was removed, in order
 */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioLimpiar(o) {
  return {
    /** @returns {Promise<string[]>} */
    examinarOculto: (id) => o('examinar_oculto', { id }),
    /**
     * @param {OpcionesLimpieza} opciones
     * @returns {Promise<ResultadoLimpieza>}
     */
    quitarOculto: (id, opciones) => o('quitar_oculto', { id, opciones }),
  };
}
