// The action dispatcher: every command of every tool panel, menu and shortcut is a descriptor
// run here. Application actions are looked up by name in the tables below; a name ending in "."
// is a prefix whose handler receives the rest of the name.
import { avisar } from '../estado/tienda.js';
import { servicios } from '../servicios.js';
import { ACCIONES_ACTUALIZAR } from './actualizar.js';
import { ACCIONES_ANOTAR } from './anotaciones.js';
import { ACCIONES_CAPAS } from './capas.js';
import { ACCIONES_CENSURA } from './censura.js';
import { ACCIONES_CERTIFICADO } from './firma.js';
import { ACCIONES_COMENTARIOS } from './anotaciones_panel.js';
import { ACCIONES_FIRMAS } from './anotaciones_marcas.js';
import { ACCIONES_FORMULARIOS } from './formularios.js';
import './anotaciones_marcas_sellos.js';
import { ACCIONES_EDITAR } from './edicion.js';
import { mostrarError } from './cambios.js';
import { elegirHerramienta } from './herramientas.js';
import { ACCIONES_IMPRIMIR } from './imprimir.js';
import { ACCIONES_LIMPIAR } from './limpiar.js';
import { ACCIONES_OPTIMIZAR } from './optimizar.js';
import { ACCIONES_OCR } from './ocr.js';
import { ACCIONES_PAGINA } from './paginas.js';
import { ACCIONES_CREAR } from './crear.js';
import { ACCIONES_PROPIEDADES } from './propiedades.js';
import { ACCIONES_SEGURIDAD } from './seguridad.js';

// Each tool's actions join here, one table per module.
const TABLAS = [
  ACCIONES_PAGINA,
  ACCIONES_CAPAS,
  ACCIONES_EDITAR,
  ACCIONES_SEGURIDAD,
  ACCIONES_PROPIEDADES,
  ACCIONES_CREAR,
  ACCIONES_OCR,
  ACCIONES_CENSURA,
  ACCIONES_ACTUALIZAR,
  ACCIONES_ANOTAR,
  ACCIONES_COMENTARIOS,
  ACCIONES_FIRMAS,
  ACCIONES_CERTIFICADO,
  ACCIONES_FORMULARIOS,
  ACCIONES_IMPRIMIR,
  ACCIONES_LIMPIAR,
  ACCIONES_OPTIMIZAR,
];

const exactas = new Map();
const prefijos = new Map();

// For modules loaded later (and for tests): adds or replaces entries.
export function registrarAcciones(tabla) {
  for (const [nombre, fn] of Object.entries(tabla)) (nombre.endsWith('.') ? prefijos : exactas).set(nombre, fn);
}
TABLAS.forEach(registrarAcciones);

export async function accionApp(id) {
  const fn = exactas.get(id);
  if (fn) return fn();
  for (const [prefijo, manejar] of prefijos) if (id.startsWith(prefijo)) return manejar(id.slice(prefijo.length));
  avisar(`Acción desconocida: ${id}`, 'error');
  return undefined;
}

export async function ejecutarAccion(accion) {
  switch (accion?.t) {
    case 'herramienta':
      return elegirHerramienta(accion.id);
    case 'plan':
      avisar(`Aún no disponible: ${accion.texto}`, 'pendiente', 5000);
      return undefined;
    case 'pendiente':
      try {
        await servicios.pendiente(accion.clave);
      } catch (e) {
        mostrarError(e);
      }
      return undefined;
    case 'app':
      return accionApp(accion.id);
    default:
      avisar(`Acción desconocida: ${JSON.stringify(accion)}`, 'error');
      return undefined;
  }
}
