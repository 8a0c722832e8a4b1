// The page's one door to the engine: named services for the commands, the shell's dialogs and the
// address of page images. Each command area has its file under servicios/, built on one `invocar`.
import { enMotor as enMotorAhora, invocar } from './lib/puente.js';
import { preferencias } from './estado/preferencias.js';
import { servicioActualizar } from './servicios/actualizar.js';
import { servicioAnotaciones } from './servicios/anotaciones.js';
import { servicioAnotacionesMarcas } from './servicios/anotaciones_marcas.js';
import { servicioArranque } from './servicios/arranque.js';
import { servicioCapas } from './servicios/capas.js';
import { servicioCensura } from './servicios/censura.js';
import { servicioComparar } from './servicios/comparar.js';
import { servicioConvertir } from './servicios/convertir.js';
import { servicioCrear } from './servicios/crear.js';
import { servicioDialogos } from './servicios/dialogos.js';
import { servicioDocumento } from './servicios/documento.js';
import { servicioEdicion } from './servicios/edicion.js';
import { servicioExportar } from './servicios/exportar.js';
import { servicioFirma } from './servicios/firma.js';
import { servicioFormularios } from './servicios/formularios.js';
import { servicioImprimir } from './servicios/imprimir.js';
import { servicioLimpiar } from './servicios/limpiar.js';
import { servicioOcr } from './servicios/ocr.js';
import { servicioOptimizar } from './servicios/optimizar.js';
import { servicioPaginas } from './servicios/paginas.js';
import { servicioParrafos } from './servicios/parrafos.js';
import { servicioPropiedades } from './servicios/propiedades.js';
import { servicioSeguridad } from './servicios/seguridad.js';
import { servicioTexto } from './servicios/texto.js';
import { servicioVentana } from './servicios/ventana.js';

// A new area joins here and nowhere else.
const AREAS = [
  servicioDocumento,
  servicioTexto,
  servicioArranque,
  servicioPaginas,
  servicioPropiedades,
  servicioSeguridad,
  servicioCrear,
  servicioEdicion,
  servicioParrafos,
  servicioAnotaciones,
  servicioFormularios,
  servicioDialogos,
  servicioCapas,
  servicioExportar,
  servicioConvertir,
  servicioComparar,
  servicioOcr,
  servicioCensura,
  servicioActualizar,
  servicioAnotacionesMarcas,
  servicioImprimir,
  servicioLimpiar,
  servicioOptimizar,
  servicioFirma,
];

export const TEXTO_SIN_MOTOR =
  'Esta interfaz necesita la aplicación Plumara (motor no disponible en el navegador).';

// Outside the application every service fails with the same text; urlPagina gives no address.
export function serviciosSinMotor() {
  return new Proxy(
    {},
    {
      get(_, clave) {
        if (clave === 'modo') return 'sin-motor';
        if (clave === 'urlPagina') return () => '';
        // Not a thenable, so it can be returned from async code.
        if (typeof clave === 'symbol' || clave === 'then') return undefined;
        return () => Promise.reject(TEXTO_SIN_MOTOR);
      },
    },
  );
}

export function urlPaginaCon(suavizar, id, pagina, escala, revision) {
  const base = `plumara://localhost/pagina?doc=${id}&p=${pagina}&esc=${Number(escala).toFixed(3)}&rev=${revision}`;
  return suavizar ? base : `${base}&suave=0`;
}

export function serviciosMotor(llamarOrden = invocar) {
  const o = (orden, args = {}) => llamarOrden(orden, args);
  return Object.assign(
    { modo: 'motor' },
    ...AREAS.map((area) => area(o)),
    {
      // Any command by name; `modificar` for those that answer a new InfoDocumento.
      llamar: (orden, args) => o(orden, args),
      modificar: (orden, args) => o(orden, args),
      urlPagina: (id, pagina, escala, revision) =>
        urlPaginaCon(preferencias.presentacion.suavizarTexto !== false, id, pagina, escala, revision),
    },
  );
}

// The current service object; importers read its functions at call time.
export let servicios = serviciosSinMotor();
export let enMotor = false;

export async function cargarServicios() {
  enMotor = enMotorAhora();
  if (enMotor) servicios = serviciosMotor();
}

// For tests: install any service object.
export function fijarServicios(nuevos, dentro = true) {
  servicios = nuevos;
  enMotor = dentro;
}

export const ventana = servicioVentana((orden, args = {}) => invocar(orden, args));
