// Saving the Preferences dialog's copy and applying every setting at once.
import { CLAVES, guardarLocal } from '../estado/almacen.js';
import { guardarPreferencias } from '../estado/preferencias.js';
import { avisar, fijarEstado, leerEstado } from '../estado/tienda.js';
import { aplicarTema } from './tema.js';

export function aceptarPreferencias(copia) {
  guardarPreferencias(copia);
  guardarLocal(CLAVES.tema, copia.general.tema);
  aplicarTema();
  const max = copia.documentos.maxRecientes;
  const { recientes } = leerEstado();
  if (recientes.length > max) {
    const cortada = recientes.slice(0, max);
    guardarLocal(CLAVES.recientes, cortada);
    fijarEstado({ recientes: cortada });
  }
  // `ajustes` redraws the window: page images follow "Suavizar texto", measures the unit.
  fijarEstado((e) => ({ modal: null, ajustes: (e.ajustes ?? 0) + 1 }));
  avisar('Preferencias guardadas.', 'ok', 2000);
}
