// Export of the active document as images, plain text and office files, and the comparison of two
// files (src/ordenes/exportar.cpp, src/ordenes/convertir.cpp).

/** @typedef {'Png'|'Jpeg'|'Tiff'} FormatoImagen */
/** @typedef {'docx'|'xlsx'|'pptx'|'rtf'|'html'} FormatoOficina */

/**
 * @typedef {Object} ResultadoComparar
 * @property {Array<object>} cambios
 * @property {number} paginas_antes
 * @property {number} paginas_despues
 * @property {number} insertados
 * @property {number} eliminados
 * @property {number} sustituidos
 * @property {number} visuales
 */
/**
 * @typedef {Object} ResultadoComparacion
 * @property {ResultadoComparar} resultado
 * @property {import('./documento.js').InfoDocumento|null} antes the annotated older copy
 * @property {import('./documento.js').InfoDocumento|null} despues the annotated newer copy
 */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioExportar(o) {
  return {
    /**
     * @param {FormatoImagen} formato
     * @param {number[]|null} paginas
     * @returns {Promise<string[]>} the written paths
     */
    exportarImagenes: (id, carpeta, formato, dpi, paginas) =>
      o('exportar_imagenes', { id, carpeta, formato, dpi, paginas: paginas ?? null }),
    /** @returns {Promise<null>} */
    exportarTexto: (id, ruta) => o('exportar_texto', { id, ruta }),
    /**
     * @param {FormatoOficina} formato
     * @returns {Promise<null>}
     */
    exportarOficina: (id, formato, ruta) =>
      o('exportar_oficina', { id, formato, ruta, paginas: null, imagenes: true }),
    /** @returns {Promise<ResultadoComparacion>} */
    compararArchivos: (antes, despues, soloTexto, anotar) =>
      o('comparar_archivos', { antes, despues, soloTexto, anotar }),
  };
}
