// Form fields (src/ordenes/formularios.cpp).

/**
 * @typedef {"Texto"|"Casilla"|"Opcion"|"Combo"|"Lista"|"Boton"|"Firma"} TipoCampo
 */

/**
 * One widget of a field.
 * @typedef {object} WidgetVista
 * @property {number} pagina 0-based
 * @property {number[]} caja [x0, y0, x1, y1] in view coordinates of its page
 * @property {string|null} estado_on the widget's "on" appearance name
 */

/**
 * @typedef {object} CampoVista
 * @property {string} nombre full name
 * @property {TipoCampo} tipo
 * @property {string|null} valor
 * @property {string[]} opciones
 * @property {boolean} solo_lectura
 * @property {boolean} obligatorio
 * @property {boolean} multilinea
 * @property {number|null} max_len
 * @property {string|null} info tooltip
 * @property {object[]} widgets
 * @property {boolean} firmado
 * @property {WidgetVista[]} cajas
 */

/**
 * @typedef {object} FormularioVista
 * @property {CampoVista[]} campos
 * @property {boolean} tiene_xfa
 * @property {boolean} xfa_dinamico
 */

/**
 * A new field, in view coordinates.
 * @typedef {object} CampoNuevoVista
 * @property {string} nombre
 * @property {TipoCampo} tipo
 * @property {number} pagina
 * @property {number[]} caja
 * @property {string[]} opciones for a button its label and its action ("restablecer", "uri:…" or "")
 * @property {number} tamano font size, 0 for automatic
 * @property {boolean} multilinea
 * @property {boolean} obligatorio
 */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioFormularios(o) {
  return {
    /** @returns {Promise<FormularioVista>} */
    formulario: (id) => o('formulario', { id }),
    /** @returns {Promise<{nombre: string, firmado: boolean, obligatorio: boolean, cajas: {pagina: number, caja: number[]}[]}[]>} */
    camposFirma: (id) => o('campos_firma', { id }),
    /** @param {[string, string][]} valores a check box or radio button takes a state name, "Off" for off */
    rellenarCampos: (id, valores) => o('rellenar_campos', { id, valores }),
    /** @param {CampoNuevoVista} campo */
    crearCampo: (id, campo) => o('crear_campo', { id, campo }),
    eliminarCampo: (id, nombre) => o('eliminar_campo', { id, nombre }),
    borrarFormulario: (id) => o('borrar_formulario', { id }),
    aplanarFormulario: (id) => o('aplanar_formulario', { id }),
    /** Writes XFDF whatever the extension. @returns {Promise<null>} */
    exportarDatosFormulario: (id, ruta) => o('exportar_datos_formulario', { id, ruta }),
    /** @param {string} ruta XFDF or JSON */
    importarDatosFormulario: (id, ruta) => o('importar_datos_formulario', { id, ruta }),
  };
}
