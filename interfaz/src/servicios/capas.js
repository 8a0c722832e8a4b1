// Page layers: watermark, header and footer with Bates numbers, background (src/ordenes/capas.cpp).

/** @typedef {'Encabezado'|'Pie'|'MarcaAgua'|'Fondo'} TipoCapa */

/**
 * @typedef {object} MarcaAgua
 * @property {string} texto
 * @property {number} tamano points; 0 fits the text to the page
 * @property {number[]} color [r, g, b], 0 to 1
 * @property {number} opacidad 0 to 1
 * @property {number} rotacion degrees, counter-clockwise
 * @property {boolean} delante over the page's content
 * @property {boolean} negrita
 * @property {number[]|null} paginas 0-based; null: every page
 */

/**
 * @typedef {object} Bates
 * @property {string} prefijo
 * @property {string} sufijo
 * @property {number} inicio number of the first marked page
 * @property {number} digitos zero-padded width
 */

/**
 * @typedef {object} EncabezadoPie
 * @property {string[]} arriba left, centre and right header texts
 * @property {string[]} abajo left, centre and right footer texts
 * @property {number} tamano points; 0 means 9
 * @property {number[]} color [r, g, b], 0 to 1
 * @property {boolean} negrita
 * @property {number[]} margenes points: top, bottom, left, right
 * @property {number[]|null} paginas
 * @property {Bates|null} bates
 */

/** @typedef {import('./documento.js').InfoDocumento} InfoDocumento */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioCapas(o) {
  return {
    /** @returns {Promise<InfoDocumento>} */
    marcaAgua: (id, cfg) => o('marca_agua', { id, cfg }),
    /** @returns {Promise<InfoDocumento>} */
    encabezadoPie: (id, cfg) => o('encabezado_pie', { id, cfg }),
    /** @returns {Promise<InfoDocumento>} */
    fondo: (id, color, opacidad, paginas) => o('fondo', { id, color, opacidad, paginas: paginas ?? null }),
    /** @param {TipoCapa[]} tipos @returns {Promise<InfoDocumento>} */
    quitarCapas: (id, tipos) => o('quitar_capas', { id, tipos }),
    /** @returns {Promise<TipoCapa[]>} */
    capasPresentes: (id) => o('capas_presentes', { id }),
  };
}
