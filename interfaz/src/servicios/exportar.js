// Export of the active document as images, plain text and office files (src/revisar.cpp,
// src/convertir.cpp).

/** @typedef {'Png'|'Jpeg'|'Tiff'} FormatoImagen */
/** @typedef {'docx'|'xlsx'|'pptx'|'rtf'|'html'} FormatoOficina */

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
  };
}
