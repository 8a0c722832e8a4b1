// Window facilities of the shell (src/escritorio), not engine commands.

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioVentana(o) {
  return {
    destruir: () => o('plugin:window|destroy'),
    // From now on the page decides what a request to close the window does.
    interceptarCierre: () => o('plugin:window|interceptar_cierre', { activo: true }),
    titulo: (titulo) => o('plugin:window|set_title', { titulo }),
    temaApp: (tema) => o('plugin:app|set_app_theme', { tema }),
  };
}
