// Text recognition of scanned pages (src/ordenes/ocr.cpp).

/**
 * @typedef {object} Dudosa
 * @property {number} pagina 0-based
 * @property {string} texto
 * @property {number} confianza 0 to 100
 * @property {number[]} caja [x0, y0, x1, y1] in view coordinates
 */

/**
 * @typedef {object} ResultadoOcr
 * @property {InfoDocumento} documento
 * @property {number[]} paginas_procesadas
 * @property {number[]} paginas_omitidas pages that already had text
 * @property {number} palabras
 * @property {number} confianza_media 0 to 100
 * @property {Dudosa[]} dudosas
 */

/** @typedef {import('./documento.js').InfoDocumento} InfoDocumento */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioOcr(o) {
  return {
    /** @returns {Promise<string[]>} installed model codes, in the folder's order */
    ocrIdiomas: () => o('ocr_idiomas'),
    /**
     * @param {number[]|null} paginas 0-based; null: every page
     * @param {number|null} ppp null: 300
     * @returns {Promise<ResultadoOcr>}
     */
    ocrReconocer: (id, idiomas, paginas, forzar, ppp) =>
      o('ocr_reconocer', { id, idiomas, paginas: paginas ?? null, forzar: !!forzar, ppp: ppp ?? null }),
    /** @returns {Promise<boolean>} whether a recognition of the document was going */
    ocrCancelar: (id) => o('ocr_cancelar', { id }),
    /** @returns {Promise<InfoDocumento>} */
    ocrQuitar: (id) => o('ocr_quitar', { id }),
  };
}
