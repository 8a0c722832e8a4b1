// Document properties, bookmarks and attachments (src/ordenes/propiedades.cpp).

/**
 * @typedef {object} Marcador
 * @property {string} titulo
 * @property {number|null} pagina 0-based
 * @property {number|null} y PDF y of the target's top
 * @property {boolean} abierto
 * @property {Marcador[]} hijos
 */

/**
 * @typedef {object} Adjunto
 * @property {string} nombre
 * @property {string|null} descripcion
 * @property {number} tamano bytes
 */

/**
 * @typedef {object} Propiedades
 * @property {string|null} titulo
 * @property {string|null} autor
 * @property {string|null} asunto
 * @property {string|null} palabras_clave
 * @property {string|null} creador
 * @property {string|null} productor
 * @property {string|null} creacion PDF date text
 * @property {string|null} modificacion
 * @property {string} version_pdf
 * @property {number} paginas
 * @property {boolean} cifrado
 */

/** @typedef {import('./documento.js').InfoDocumento} InfoDocumento */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioPropiedades(o) {
  return {
    /** @returns {Promise<Propiedades>} */
    propiedades: (id) => o('propiedades_documento', { id }),
    /**
     * Each text: null leaves the entry as it is, '' removes it.
     * @param {{titulo?: string|null, autor?: string|null, asunto?: string|null, palabras?: string|null}} textos
     * @returns {Promise<InfoDocumento>}
     */
    fijarPropiedades: (id, { titulo = null, autor = null, asunto = null, palabras = null } = {}) =>
      o('fijar_propiedades', { id, titulo, autor, asunto, palabras }),
    /** @returns {Promise<[Marcador[], boolean]>} the tree and whether it can be edited */
    marcadores: (id) => o('marcadores_documento', { id }),
    /**
     * @param {Marcador[]} marcadores the complete new tree
     * @returns {Promise<InfoDocumento>}
     */
    fijarMarcadores: (id, marcadores) => o('fijar_marcadores', { id, marcadores }),
    /** @returns {Promise<Adjunto[]>} */
    adjuntos: (id) => o('adjuntos_documento', { id }),
    /** @returns {Promise<InfoDocumento>} */
    agregarAdjunto: (id, ruta, descripcion = null) =>
      o('agregar_adjunto', { id, ruta, descripcion }),
    /** @returns {Promise<InfoDocumento>} */
    quitarAdjunto: (id, nombre) => o('quitar_adjunto', { id, nombre }),
    /**
     * @param {string} ruta the complete destination; an existing file is replaced
     * @returns {Promise<null>}
     */
    exportarAdjunto: (id, nombre, ruta) => o('exportar_adjunto', { id, nombre, ruta }),
  };
}
