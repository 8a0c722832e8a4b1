// Application updates (src/ordenes/actualizar.cpp).

/**
 * @typedef {object} InfoActualizacion
 * @property {boolean} tienda always false on this platform
 * @property {string} version major.minor.patch of the release offered
 * @property {string} build its build number; empty when it names none
 * @property {string|null} notas release notes
 * @property {string} actual the installed version
 * @property {string} build_actual the installed build number
 */

/**
 * @typedef {object} Progreso payload of the event "actualizacion-progreso"
 * @property {number} descargado bytes received so far
 * @property {number|null} total the package's declared size; null when unknown
 */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioActualizar(o) {
  return {
    /** @returns {Promise<InfoActualizacion|null>} null: no newer release */
    actualizacionBuscar: () => o('actualizacion_buscar'),
    /** Downloads, verifies and installs the release found last; the application then restarts. */
    actualizacionInstalar: () => o('actualizacion_instalar'),
  };
}
