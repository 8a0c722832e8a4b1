// Page commands (src/ordenes/paginas.cpp).

/**
 * @typedef {object} RangoEtiqueta
 * @property {number} desde 0-based first page; the first range starts at 0
 * @property {'D'|'R'|'r'|'A'|'a'|null} estilo
 * @property {string} prefijo
 * @property {number} inicio
 */

/** @typedef {import('./documento.js').InfoDocumento} InfoDocumento */

/**
 * What `girar_paginas` answers in place of the whole summary (lib/resumen.js builds it back).
 * @typedef {object} InfoCambio
 * @property {number} id
 * @property {number} base the revision the change was made on
 * @property {number} revision
 * @property {number} total page count
 * @property {{ pagina: number, ancho: number, alto: number }[]} cambiadas the turned pages, once each
 * @property {boolean} modificado
 * @property {string|null} deshacer
 * @property {string|null} rehacer
 * @property {boolean} protegido
 * @property {boolean} restringido
 */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioPaginas(o) {
  return {
    /** @returns {Promise<InfoCambio>} */
    girar: (id, paginas, grados) => o('girar_paginas', { id, paginas, grados }),
    eliminar: (id, paginas) => o('eliminar_paginas', { id, paginas }),
    mover: (id, paginas, destino) => o('mover_paginas', { id, paginas, destino }),
    insertarDesdeArchivo: (id, ruta, posicion) =>
      o('insertar_desde_archivo', { id, ruta, paginasOrigen: null, posicion }),
    insertarEnBlanco: (id, posicion, referencia) =>
      o('insertar_en_blanco', { id, posicion, referencia }),
    extraer: (id, paginas, ruta, eliminar) => o('extraer_paginas', { id, paginas, ruta, eliminar }),
    reemplazar: (id, paginas, ruta, paginasOrigen) =>
      o('reemplazar_paginas', { id, paginas, ruta, paginasOrigen }),
    /** @returns {Promise<string[]>} the files written */
    dividir: (id, modo, n, cortes, carpeta) => o('dividir', { id, modo, n, cortes, carpeta }),
    combinar: (rutas) => o('combinar_archivos', { rutas }),
    /** @param {number[]} margenes [left, bottom, right, top] in points */
    recortar: (id, paginas, margenes) => o('recortar_margenes', { id, paginas, margenes }),
    /** @param {RangoEtiqueta[]} rangos */
    etiquetar: (id, rangos) => o('etiquetar_paginas', { id, rangos }),
    /** Always rejects, with a text that begins "Aún no disponible". */
    pendiente: (clave) => o('servicio_pendiente', { clave }),
  };
}
