// Export of the active document as page images and plain text (src/ordenes/exportar.cpp).

/** @typedef {'Png'|'Jpeg'|'Tiff'} FormatoImagen */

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
  };
}
