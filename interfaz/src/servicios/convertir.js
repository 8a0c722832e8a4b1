// Export of the active document as an office file (src/ordenes/convertir.cpp).

/** @typedef {'docx'|'xlsx'|'pptx'|'rtf'|'html'} FormatoOficina */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioConvertir(o) {
  return {
    /**
     * @param {FormatoOficina} formato
     * @returns {Promise<null>}
     */
    exportarOficina: (id, formato, ruta) =>
      o('exportar_oficina', { id, formato, ruta, paginas: null, imagenes: true }),
  };
}
