// Window facilities of the shell (src/escritorio), not engine commands.

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioVentana(o) {
  return {
    destruir: () => o('plugin:window|destroy'),
    // From now on the page decides what a request to close the window does.
    interceptarCierre: () => o('plugin:window|interceptar_cierre', { activo: true }),
    titulo: (titulo) => o('plugin:window|set_title', { titulo }),
    temaApp: (tema) => o('plugin:app|set_app_theme', { tema }),
    // The native menu bar: the whole description at once, then enabled and checked states.
    instalarMenu: (menus) => o('plugin:menu|instalar', { menus }),
    estadoMenu: (cambios) => o('plugin:menu|estado', { cambios }),
    mostrarMenu: (x, y) => o('plugin:menu|mostrar', { x, y }),
    // Undo or redo inside the focused text field ("Undo", "Redo").
    edicion: (orden) => o('plugin:menu|edicion', { orden }),
    // The help window, at a topic folder or at its home page (tema null).
    abrirAyuda: (tema) => o('plugin:ayuda|abrir', { tema: tema ?? null }),
  };
}
