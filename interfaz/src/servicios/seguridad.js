// Document security: protection settings of an open document (src/ordenes/seguridad.cpp). They
// take effect when the document is saved.

/**
 * @typedef {object} Permisos
 * @property {'No'|'BajaResolucion'|'AltaResolucion'} impresion
 * @property {'Ninguno'|'Paginas'|'Formularios'|'Comentarios'|'Todos'} cambios
 * @property {boolean} copiar
 * @property {boolean} accesibilidad
 */

/**
 * @typedef {object} EstadoSeguridad
 * @property {boolean} protegido
 * @property {string|null} metodo as shown to the user
 * @property {boolean} requiere_apertura
 * @property {Permisos} permisos
 * @property {boolean} restringe the permissions restrict something
 * @property {boolean} permisos_desbloqueados the permissions password is known
 */

/** @typedef {import('./documento.js').InfoDocumento} InfoDocumento */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioSeguridad(o) {
  return {
    /**
     * Either password may be '' (not both); without a permissions password every permission is
     * granted.
     * @param {Permisos} permisos
     * @returns {Promise<InfoDocumento>}
     */
    protegerDocumento: (id, apertura, permisosContrasena, permisos) =>
      o('proteger_documento', { id, apertura, permisosContrasena, permisos }),
    /** @returns {Promise<InfoDocumento>} */
    quitarSeguridad: (id) => o('quitar_seguridad', { id }),
    /** @returns {Promise<InfoDocumento>} */
    desbloquearPermisos: (id, contrasena) => o('desbloquear_permisos', { id, contrasena }),
    /** @returns {Promise<EstadoSeguridad>} */
    estadoSeguridad: (id) => o('estado_seguridad', { id }),
  };
}
