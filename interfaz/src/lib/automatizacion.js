// Under WebDriver only: a small window object through which end-to-end runs read the store and
// mark a document as changed while no changing tool exists in the page, and run an application
// action whose menu item is not built yet.
import { accionApp } from '../acciones/acciones.js';
import { actualizarDocumento, buscarDocumento, leerEstado } from '../estado/tienda.js';
import { leerEdicion } from '../estado/edicion.js';

export function instalarAutomatizacion() {
  if (!globalThis.navigator?.webdriver) return;
  window.plumaraPruebas = {
    estado: () => JSON.parse(JSON.stringify({ ...leerEstado(), dialogo: leerEstado().dialogo ? { titulo: leerEstado().dialogo.titulo, texto: leerEstado().dialogo.texto } : null })),
    edicion: () => JSON.parse(JSON.stringify(leerEdicion())),
    accion: (id) => {
      accionApp(id);
    },
    marcarModificado(id) {
      const d = buscarDocumento(id);
      if (d) actualizarDocumento(id, { info: { ...d.info, modificado: true } });
    },
  };
}
