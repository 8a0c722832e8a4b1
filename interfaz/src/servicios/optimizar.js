// Compression of the open document or of copies of PDF files (src/ordenes/optimizar.cpp).

/** @typedef {import('./documento.js').InfoDocumento} InfoDocumento */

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
export function servicioOptimizar(o) {
  return {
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
