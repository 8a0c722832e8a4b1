// Stamps, fill-in marks, handwritten signatures, comment moves, the eraser, replace-text marks,
// flattening and XFDF (src/ordenes/anotaciones_marcas.cpp).

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioAnotacionesMarcas(o) {
  return {
    /** @param {number} dx @param {number} dy view points */
    moverAnotacion: (id, anotacion, dx, dy) => o('mover_anotacion', { id, anotacion, dx, dy }),
    /** @param {"Cruz"|"Verificacion"|"Punto"|"Circulo"|"Linea"} marca @param {number} tam points */
    agregarMarca: (id, pagina, x, y, tam, marca, autor) => o('agregar_marca', { id, pagina, x, y, tam, marca, autor }),
    /** @param {number[][][]} trazos strokes in view coordinates @param {number[]} color [r, g, b] 0–1 */
    agregarFirmaTrazos: (id, pagina, trazos, color, autor) => o('agregar_firma_trazos', { id, pagina, trazos, color, autor }),
    /** @param {number[]} imagen PNG or JPEG bytes */
    agregarFirmaImagen: (id, pagina, caja, imagen, autor) => o('agregar_firma_imagen', { id, pagina, caja, imagen, autor }),
    /** A replacement mark over line boxes (view coordinates). */
    reemplazarTexto: (id, pagina, lineas, texto, color, autor) =>
      o('reemplazar_texto', { id, pagina, lineas, texto, color, autor }),
    /** @returns {Promise<[object, number]>} the new summary and the number of strokes erased */
    borrarTinta: (id, pagina, puntos, radio) => o('borrar_tinta', { id, pagina, puntos, radio }),
    /**
     * @param {"imagen"|"pdf"} tipo @param {number[]} datos the file's bytes
     */
    agregarSelloImagen: (id, pagina, caja, tipo, datos, leyenda, color, autor, asunto, contenido) =>
      o('agregar_sello_imagen', { id, pagina, caja, tipo, datos, leyenda, color, autor, asunto, contenido }),
    /** @returns {Promise<{tipo: string, datos: number[], vista: number[], proporcion: number}>} */
    selloDesdeArchivo: (ruta) => o('sello_desde_archivo', { ruta }),
    /** @returns {Promise<null>} */
    exportarXfdf: (id, ruta) => o('exportar_xfdf', { id, ruta }),
    importarXfdf: (id, ruta) => o('importar_xfdf', { id, ruta }),
    /** @param {number|null} pagina null for every page */
    aplanarAnotaciones: (id, pagina) => o('aplanar_anotaciones', { id, pagina }),
  };
}
