// New documents (src/ordenes/crear.cpp).

/** @typedef {import('./documento.js').InfoDocumento} InfoDocumento */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioCrear(o) {
  return {
    /** One blank page of `ancho` × `alto` points. @returns {Promise<InfoDocumento>} */
    crearEnBlanco: (ancho, alto) => o('crear_en_blanco', { ancho, alto }),
    /** One page per image file, in order. @returns {Promise<InfoDocumento>} */
    crearDesdeImagenes: (rutas) => o('crear_desde_imagenes', { rutas }),
  };
}
