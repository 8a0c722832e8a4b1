// Form fields (src/formularios.cpp).

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioFormularios(o) {
  return {
    formulario: (id) => o('formulario', { id }),
    /** @returns {Promise<{nombre: string, firmado: boolean, obligatorio: boolean, cajas: {pagina: number, caja: number[]}[]}[]>} */
    camposFirma: (id) => o('campos_firma', { id }),
  };
}
