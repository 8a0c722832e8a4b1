// Under WebDriver only: a small window object through which end-to-end runs read the store and
// mark a document as changed while no changing tool exists in the page.
import { actualizarDocumento, buscarDocumento, leerEstado } from '../estado/tienda.js';

export function instalarAutomatizacion() {
  if (!globalThis.navigator?.webdriver) return;
  window.plumaraPruebas = {
    estado: () => JSON.parse(JSON.stringify({ ...leerEstado(), dialogo: leerEstado().dialogo ? { titulo: leerEstado().dialogo.titulo, texto: leerEstado().dialogo.texto } : null })),
    marcarModificado(id) {
      const d = buscarDocumento(id);
      if (d) actualizarDocumento(id, { info: { ...d.info, modificado: true } });
    },
  };
}
