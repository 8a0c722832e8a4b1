// Form fields (src/formularios.cpp).

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioFormularios(o) {
  return {
    formulario: (id) => o('formulario', { id }),
  };
}
