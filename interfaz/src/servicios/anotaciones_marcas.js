// Fill-in marks, handwritten signatures and comment moves (src/ordenes/anotaciones_marcas.cpp).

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
  };
}
