// Rich paragraph, new-text, image and link editing (src/ordenes/edicion.cpp). Every position these
// commands take is in page PDF space; `afin` is handed on as [a, b, c, d, e, f] (the engine writes the
// origin first).
import { afinDeMotor } from '../lib/afin.js';

/**
 * @typedef {object} EstiloTramo
 * @property {boolean} negrita
 * @property {boolean} cursiva
 * @property {boolean} subrayado
 * @property {number[]} color [r, g, b, alpha], 0–255
 * @property {number} tam
 * @property {number|null} modelo
 * @property {string|null} familia
 * @property {string} fuente
 */

/** @typedef {{texto: string, estilo: EstiloTramo}} TramoVista */

/**
 * @typedef {object} InformeEdicion
 * @property {import('./documento.js').InfoDocumento} documento
 * @property {string} fuente_original
 * @property {string} fuente_usada
 * @property {boolean} sustituida
 * @property {string|null} motivo
 * @property {string} glifos_ausentes
 * @property {number} lineas_antes
 * @property {number} lineas_despues
 * @property {string[]} avisos
 */

/**
 * @typedef {object} InformeTextoNuevo
 * @property {import('./documento.js').InfoDocumento} documento
 * @property {string} fuente
 * @property {boolean} sustituida
 * @property {number} lineas
 */

/**
 * @typedef {object} FuentesEdicion
 * @property {{nombre: string, modelo: number, negrita: boolean, cursiva: boolean}[]} documento
 * @property {string[]} libres
 */

/** @typedef {{Url: string}|{Pagina: {pagina: number, arriba: number|null}}|{Otro: string}} Destino */

/**
 * @typedef {object} ObjetosPagina
 * @property {number[]|null} afin [a, b, c, d, e, f]
 * @property {{indice: number, caja: number[], ancho_px: number, alto_px: number, en_linea: boolean,
 *   filtro: string|null, mascara: boolean}[]} imagenes boxes in page PDF space
 * @property {{indice: number, caja: number[], destino: Destino}[]} enlaces
 */

export const conAfin = (r) => (r && typeof r === 'object' ? { ...r, afin: afinDeMotor(r.afin) } : r);
export const marco = (caja) => (caja ? [caja.izq, caja.der, caja.base] : null);

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioEdicion(o) {
  return {
    /** @returns {Promise<TramoVista[]>} */
    parrafoRico: (id, pagina, indice) => o('parrafo_rico', { id, pagina, indice }),
    /** @returns {Promise<InformeEdicion>} */
    editarParrafoRico: (id, pagina, indice, tramos, opciones = {}) =>
      o('editar_parrafo_rico', {
        id,
        pagina,
        indice,
        tramos,
        caja: marco(opciones.caja),
        alineacion: opciones.alineacion ?? null,
        interlineado: opciones.interlineado ?? null,
      }),
    /** @returns {Promise<FuentesEdicion>} */
    fuentesEdicion: (id, pagina) => o('fuentes_edicion', { id, pagina }),
    /** @returns {Promise<InformeTextoNuevo>} */
    textoAnadir: (id, pagina, cuadro) =>
      o('texto_anadir', {
        id,
        pagina,
        x: cuadro?.x,
        base: cuadro?.base,
        ancho: cuadro?.ancho ?? null,
        texto: cuadro?.texto,
        estilo: cuadro?.estilo,
        alineacion: cuadro?.alineacion ?? null,
        interlineado: cuadro?.interlineado ?? null,
      }),
    /** @returns {Promise<ObjetosPagina>} */
    objetosEdicion: async (id, pagina) => conAfin(await o('objetos_edicion', { id, pagina })),
    imagenAnadir: (id, pagina, ruta, caja, punto) => o('imagen_anadir', { id, pagina, ruta, caja, punto }),
    imagenEditar: (id, pagina, indice, op) => o('imagen_editar', { id, pagina, indice, op }),
    enlaceCrear: (id, pagina, caja, destino) => o('enlace_crear', { id, pagina, caja, destino }),
    enlaceModificar: (id, pagina, indice, caja, destino) =>
      o('enlace_modificar', { id, pagina, indice, caja, destino }),
    enlaceBorrar: (id, pagina, indice) => o('enlace_borrar', { id, pagina, indice }),
  };
}
