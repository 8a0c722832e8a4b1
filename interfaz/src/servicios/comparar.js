// The comparison of two PDF files (src/ordenes/comparar.cpp).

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
export function servicioComparar(o) {
  return {
    /** @returns {Promise<ResultadoComparacion>} */
    compararArchivos: (antes, despues, soloTexto, anotar) =>
      o('comparar_archivos', { antes, despues, soloTexto, anotar }),
  };
}
