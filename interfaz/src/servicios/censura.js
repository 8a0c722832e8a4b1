// Redaction: search, marks and their application (src/ordenes/censura.cpp).

/**
 * @typedef {object} ZonaVista
 * @property {number} pagina 0-based
 * @property {number[][]} cajas [x0, y0, x1, y1] in view coordinates
 * @property {string|null} texto
 */

/**
 * @typedef {object} Apariencia
 * @property {number[]} relleno [r, g, b] from 0 to 1
 * @property {string|null} texto overlay text
 * @property {number} tamano points
 */

/**
 * @typedef {object} InformeCensura
 * @property {number} glifos_eliminados
 * @property {number} operadores_eliminados_enteros
 * @property {number} imagenes_modificadas
 * @property {number} imagenes_eliminadas
 * @property {number} trazados_eliminados
 * @property {number} anotaciones_eliminadas
 * @property {string[]} avisos
 */

/** @typedef {import('./documento.js').InfoDocumento} InfoDocumento */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioCensura(o) {
  return {
    /**
     * @param {string[]} patrones "Correo", "Telefono", "DniNie", "Iban", "Tarjeta"
     * @returns {Promise<ZonaVista[]>}
     */
    censuraBuscar: (id, texto, patrones, mayusculas, palabrasCompletas) =>
      o('censura_buscar', { id, texto: texto ?? null, patrones, mayusculas: !!mayusculas, palabrasCompletas: !!palabrasCompletas }),
    /** @returns {Promise<InfoDocumento>} */
    censuraMarcar: (id, zonas, apariencia, autor) => o('censura_marcar', { id, zonas, apariencia, autor }),
    /** @returns {Promise<ZonaVista[]>} */
    censuraMarcadas: (id) => o('censura_marcadas', { id }),
    /** @returns {Promise<{documento: InfoDocumento, informe: InformeCensura}>} */
    censuraAplicar: (id) => o('censura_aplicar', { id }),
  };
}
