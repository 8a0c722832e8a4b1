// Comments and the author of new ones (src/ordenes/anotaciones.cpp).

/**
 * @typedef {[number, number, number]} Color components from 0 to 1
 * @typedef {"Nota"|"Resaltado"|"Subrayado"|"Tachado"|"Ondulado"|"Insercion"|"CuadroTexto"|"Llamada"|"Maquina"|"Dibujo"|"Linea"|"Flecha"|"Rectangulo"|"Elipse"|"Poligono"|"Nube"|"Polilinea"|"Sello"} TipoAnotacion
 * @typedef {"Ninguno"|"Cuadrado"|"Circulo"|"Rombo"|"FlechaAbierta"|"FlechaCerrada"|"Tope"|"FlechaAbiertaInv"|"FlechaCerradaInv"|"Barra"} Extremo
 * @typedef {"Continuo"|"Discontinuo"|"Nube"} Estilo
 */

/**
 * One comment as listed: page coordinates, except `caja` (view coordinates of its page).
 * @typedef {object} AnotacionVista
 * @property {string} id
 * @property {number} pagina 0-based
 * @property {TipoAnotacion} tipo
 * @property {number[]} rect [x0, y0, x1, y1] in page space
 * @property {Color} color
 * @property {Color|null} relleno
 * @property {number} opacidad
 * @property {number} grosor
 * @property {string} autor
 * @property {string} contenido
 * @property {string|null} asunto
 * @property {string|null} fecha PDF date text
 * @property {boolean} bloqueada
 * @property {string|object} geometria "Rectangulo" or {Cuadrilateros|Trazos|Segmento|Vertices|Texto|Sello: …}
 * @property {string|null} responde_a
 * @property {string|null} estado
 * @property {object[]} respuestas replies, without `caja`
 * @property {Estilo} estilo
 * @property {[Extremo, Extremo]} extremos
 * @property {string|null} intencion
 * @property {number[]} caja view coordinates
 */

/**
 * A new comment, in view coordinates.
 * @typedef {object} NuevaAnotacion
 * @property {number} pagina
 * @property {TipoAnotacion} tipo
 * @property {number[]} caja [x0, y0, x1, y1]
 * @property {string|object} geometria "Rectangulo", {Lineas: [[x0,y0,x1,y1]…]}, {Trazos: [[[x,y]…]…]},
 *   {Segmento: {inicio, fin}}, {Texto: {texto, tamano, llamada}} or {Sello: {texto}}
 * @property {Color|null} [color]
 * @property {string} contenido
 * @property {string} autor
 * @property {number|null} [opacidad]
 * @property {number|null} [grosor]
 * @property {Estilo|null} [estilo]
 * @property {Color|null} [relleno]
 * @property {[Extremo, Extremo]|null} [extremos]
 * @property {string|null} [asunto]
 */

/**
 * Changes applied to each selected comment; a key left out changes nothing.
 * @typedef {object} CambiosAnotacion
 * @property {Color|null} [color]
 * @property {Color|null} [relleno]
 * @property {boolean} [sin_relleno]
 * @property {number|null} [opacidad]
 * @property {number|null} [grosor]
 * @property {Estilo|null} [estilo]
 * @property {[Extremo, Extremo]|null} [extremos]
 * @property {string|null} [autor]
 * @property {string|null} [asunto] blank removes the subject
 * @property {boolean|null} [bloqueada]
 * @property {number|null} [tamano]
 */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioAnotaciones(o) {
  return {
    /** @returns {Promise<AnotacionVista[]>} */
    anotaciones: (id) => o('anotaciones', { id }),
    /** @returns {Promise<string>} the account's full name, else its login name, or '' */
    autorSistema: () => o('autor_sistema'),
    /** @param {number} id @param {NuevaAnotacion} nueva */
    agregarAnotacion: (id, nueva) => o('agregar_anotacion', { id, nueva }),
    textoAnotacion: (id, anotacion, contenido) => o('texto_anotacion', { id, anotacion, contenido }),
    /** @param {"Accepted"|"Rejected"|"Cancelled"|"Completed"|"None"} estado */
    estadoAnotacion: (id, anotacion, autor, estado) =>
      o('estado_anotacion', { id, anotacion, autor, estado }),
    responderAnotacion: (id, anotacion, autor, texto) =>
      o('responder_anotacion', { id, anotacion, autor, texto }),
    eliminarAnotacion: (id, anotacion) => o('eliminar_anotacion', { id, anotacion }),
    /** @param {number} id @param {string[]} anotaciones @param {CambiosAnotacion} cambios */
    propiedadesAnotaciones: (id, anotaciones, cambios) =>
      o('propiedades_anotaciones', { id, anotaciones, cambios }),
  };
}
