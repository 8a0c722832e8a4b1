// Printers, print composition and print jobs (src/ordenes/imprimir.cpp).

/**
 * @typedef {object} Impresora
 * @property {string} nombre
 * @property {boolean} predeterminada
 * @property {'lista'|'ocupada'|'detenida'|'en la red'} estado
 */

/**
 * @typedef {object} Capacidades
 * @property {boolean} doble_cara
 * @property {boolean} color
 * @property {{id: string, nombre: string}[]} bandejas
 * @property {boolean} propiedades
 */

/**
 * @typedef {object} OpcionesImpresion
 * @property {number[]|null} paginas 0-based, in print order; null: every page
 * @property {string} subconjunto 'todas', 'impares', 'pares'
 * @property {boolean} orden_inverso
 * @property {string} modo 'ajustar', 'real', 'reducir', 'varias', 'folleto', 'poster'
 * @property {number[]} por_hoja [columns, rows]
 * @property {number} poster pieces per side
 * @property {number[]} papel [width, height] in points
 * @property {string} orientacion 'auto', 'vertical', 'horizontal'
 * @property {string} contenido 'documento_marcas', 'documento'
 */

/**
 * @typedef {object} Envio
 * @property {string} impresora
 * @property {number} copias
 * @property {boolean} intercalar
 * @property {string} caras 'una', 'larga', 'corta'
 * @property {boolean} sin_escala
 * @property {string} titulo
 * @property {boolean|null} color null: the printer's own setting
 * @property {string|null} bandeja
 */

/** @typedef {import('./documento.js').InfoDocumento} InfoDocumento */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioImprimir(o) {
  return {
    /** @returns {Promise<Impresora[]>} */
    impresoras: () => o('impresoras'),
    /** @returns {Promise<Capacidades>} */
    capacidadesImpresora: (nombre) => o('capacidades_impresora', { nombre }),
    propiedadesImpresora: (nombre) => o('propiedades_impresora', { nombre }),
    /**
     * @param {OpcionesImpresion} opciones
     * @returns {Promise<InfoDocumento>} the composed document "Impresión"
     */
    componerImpresion: (id, opciones) => o('componer_impresion', { id, opciones }),
    /**
     * @param {Envio} envio
     * @returns {Promise<string>} the job id, may be empty
     */
    enviarImpresion: (id, envio) => o('enviar_impresion', { id, envio }),
  };
}
