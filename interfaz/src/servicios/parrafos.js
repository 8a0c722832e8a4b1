// A page's paragraphs and plain-text paragraph editing (src/ordenes/parrafos.cpp). Every position
// these commands take is in page PDF space; `afin` is handed on as in edicion.js.
import { conAfin, marco } from './edicion.js';

/**
 * @typedef {object} MarcoParrafo
 * @property {number} izq
 * @property {number} der
 * @property {number} base baseline of the first line
 * @property {number} fondo
 * @property {'izquierda'|'justificada'|'centrada'|'derecha'} alineacion
 * @property {number} sangria
 * @property {Array<[string, number]>} renglones [line text, line width]
 */

/**
 * @typedef {object} ParrafoVista
 * @property {number} indice
 * @property {string} texto
 * @property {number[]} caja [x0, y0, x1, y1], view coordinates
 * @property {number} tam
 * @property {string} fuente
 * @property {boolean} negrita
 * @property {number} lineas
 * @property {number} interlineado line pitch in points
 * @property {MarcoParrafo|null} marco
 * @property {number[]|null} afin page-to-view matrix [a, b, c, d, e, f]
 */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioParrafos(o) {
  return {
    /** @returns {Promise<ParrafoVista[]>} */
    parrafos: async (id, pagina) => {
      const r = await o('parrafos', { id, pagina });
      return Array.isArray(r) ? r.map(conAfin) : r;
    },
    /** @returns {Promise<import('./edicion.js').InformeEdicion>} */
    editarParrafo: (id, pagina, indice, texto, opciones = {}) =>
      o('editar_parrafo', {
        id,
        pagina,
        indice,
        texto,
        caja: marco(opciones.caja),
        alineacion: opciones.alineacion ?? null,
      }),
  };
}
