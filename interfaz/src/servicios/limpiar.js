// Hidden information and size reduction of documents (src/ordenes/convertir.cpp, src/ordenes/crear.cpp).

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

/**
 * @typedef {object} OpcionesCompresion
 * @property {number} dpi
 * @property {number} calidad_jpeg 1…100
 * @property {boolean} quitar_miniaturas
 * @property {boolean} quitar_javascript
 * @property {boolean} quitar_metadatos
 */

/**
 * @typedef {object} InformeCompresion
 * @property {number} tamano_antes bytes
 * @property {number} tamano_despues bytes
 * @property {number} imagenes_reducidas
 * @property {number} imagenes_omitidas
 */

/**
 * @typedef {object} ResultadoCompresion
 * @property {InfoDocumento} documento
 * @property {InformeCompresion} informe
 */

/**
 * @typedef {object} ArchivoComprimido
 * @property {string} origen as sent
 * @property {string} destino
 * @property {InformeCompresion} informe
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
    /**
     * `opciones` (when not null) wins over `nivel`.
     * @param {number|null} nivel 0, 1 or 2
     * @param {OpcionesCompresion|null} opciones
     * @returns {Promise<ResultadoCompresion>}
     */
    comprimir: (id, nivel, opciones) => o('comprimir', { id, nivel, opciones }),
    /** @returns {Promise<ArchivoComprimido[]>} */
    comprimirArchivos: (rutas, nivel) => o('comprimir_archivos', { rutas, nivel }),
  };
}
