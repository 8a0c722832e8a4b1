// The help centre: its own window inside the application, the maker's site outside it.
import { avisar } from '../estado/tienda.js';
import { enMotor, ventana } from '../servicios.js';

// Where the same pages live on the web.
export const PREFIJO_WEB = 'https://plumara.corvelcat.com/';

export const direccionAyudaWeb = (tema = null) => `${PREFIJO_WEB}web/ayuda/${tema ? `${tema}/` : ''}`;

export async function abrirAyuda(tema = null) {
  if (!enMotor) {
    window.open(direccionAyudaWeb(tema), '_blank', 'noopener');
    return;
  }
  try {
    await ventana.abrirAyuda(tema);
  } catch (e) {
    avisar(`No se ha podido abrir la ayuda: ${e?.message ?? e}`, 'error', 7000);
  }
}
