// The menu items whose actions the page has so far, with their accelerators. Until the shell
// offers a native menu, the page handles these keys itself and the "Menú" button shows them.
import { atajoCoincide } from '../lib/atajos.js';
import { esMac } from '../lib/plataforma.js';
import { documentoActivo, fijarEstado, leerEstado } from '../estado/tienda.js';
import {
  abrirArchivos,
  cerrarPestana,
  cerrarVentana,
  deshacerRehacer,
  guardarDocumento,
} from './documentos.js';
import { fijarTema } from './tema.js';
import {
  dialogoIrAPagina,
  dialogoZoom,
  fijarZoom,
  girarVista,
  irAPagina,
  pasoZoom,
  vistaPendiente,
} from './vista.js';
import { abrirBusqueda } from './texto.js';
import { accionApp } from './acciones.js';
import { elegirHerramienta } from './herramientas.js';

// The right panels of Ver › Paneles laterales: each opens its panel or closes it when open.
const PANELES_MENU = [
  ['marcadores', 'Marcadores'],
  ['paginas', 'Páginas'],
  ['comentarios', 'Comentarios'],
  ['adjuntos', 'Archivos adjuntos'],
  ['firmas', 'Firmas'],
];
const alternarPanel = (id) => fijarEstado((e) => ({ panelDer: e.panelDer === id ? null : id }));

function enCampo() {
  const a = document.activeElement;
  return !!a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA');
}

export function seleccionarTodo(todo) {
  const a = document.activeElement;
  if (enCampo()) {
    if (todo) a.select?.();
    return;
  }
  window.dispatchEvent(new CustomEvent('plumara:seleccionar-todo', { detail: todo }));
}

const pagina = () => documentoActivo()?.pagina ?? 0;

// Each item: id, texto, atajo, doc (needs an active document), accion.
export function itemsMenu() {
  return [
    { grupo: 'Archivo', id: 'abrir', texto: 'Abrir…', atajo: 'CmdOrCtrl+O', doc: false, accion: () => abrirArchivos() },
    { grupo: 'Archivo', id: 'crear-archivo', texto: 'Crear › PDF desde archivo…', atajo: 'CmdOrCtrl+N', doc: false, accion: () => elegirHerramienta('crear') },
    { grupo: 'Archivo', id: 'crear-combinar', texto: 'Crear › Combinar archivos en un único PDF…', doc: false, accion: () => elegirHerramienta('combinar') },
    { grupo: 'Archivo', id: 'guardar', texto: 'Guardar', atajo: 'CmdOrCtrl+S', accion: () => guardarDocumento() },
    { grupo: 'Archivo', id: 'guardar-como', texto: 'Guardar como…', atajo: 'CmdOrCtrl+Shift+S', accion: () => guardarDocumento(true) },
    { grupo: 'Archivo', id: 'cerrar', texto: 'Cerrar archivo', atajo: 'CmdOrCtrl+W', accion: () => cerrarPestana() },
    { grupo: 'Archivo', id: 'imprimir', texto: 'Imprimir…', atajo: 'CmdOrCtrl+P', accion: () => accionApp('imprimir') },
    { grupo: 'Archivo', id: 'propiedades', texto: 'Propiedades del documento…', atajo: 'CmdOrCtrl+D', accion: () => accionApp('documento.propiedades') },
    { grupo: 'Archivo', id: 'salir', texto: 'Salir', atajo: 'CmdOrCtrl+Q', doc: false, accion: () => cerrarVentana() },
    { grupo: 'Edición', id: 'deshacer', texto: 'Deshacer', atajo: 'CmdOrCtrl+Z', doc: false, accion: () => deshacerRehacer(true) },
    { grupo: 'Edición', id: 'rehacer', texto: 'Rehacer', atajo: 'CmdOrCtrl+Shift+Z', doc: false, accion: () => deshacerRehacer(false) },
    { grupo: 'Edición', id: 'sel-todo', texto: 'Seleccionar todo', atajo: 'CmdOrCtrl+A', doc: false, accion: () => seleccionarTodo(true) },
    { grupo: 'Edición', id: 'desel-todo', texto: 'Deseleccionar todo', atajo: 'CmdOrCtrl+Shift+A', doc: false, accion: () => seleccionarTodo(false) },
    { grupo: 'Edición', id: 'buscar', texto: 'Buscar', atajo: 'CmdOrCtrl+F', accion: () => abrirBusqueda() },
    { grupo: 'Edición', id: 'prot-props', texto: 'Protección › Propiedades de seguridad…', accion: () => accionApp('documento.propiedades') },
    { grupo: 'Ver', id: 'rotar-der', texto: 'Rotar vista a la derecha', atajo: 'CmdOrCtrl+Shift+=', accion: () => girarVista(90) },
    { grupo: 'Ver', id: 'rotar-izq', texto: 'Rotar vista a la izquierda', atajo: 'CmdOrCtrl+Shift+-', accion: () => girarVista(-90) },
    { grupo: 'Ver', id: 'pag-primera', texto: 'Primera página', atajo: 'Home', accion: () => irAPagina(0) },
    { grupo: 'Ver', id: 'pag-anterior', texto: 'Página anterior', accion: () => irAPagina(pagina() - 1) },
    { grupo: 'Ver', id: 'pag-siguiente', texto: 'Página siguiente', accion: () => irAPagina(pagina() + 1) },
    { grupo: 'Ver', id: 'pag-ultima', texto: 'Última página', atajo: 'End', accion: () => irAPagina(Number.MAX_SAFE_INTEGER) },
    { grupo: 'Ver', id: 'pag-ir', texto: 'Ir a la página…', atajo: 'CmdOrCtrl+Shift+N', accion: () => dialogoIrAPagina() },
    { grupo: 'Ver', id: 'vista-anterior', texto: 'Vista anterior', atajo: 'CmdOrCtrl+Left', accion: () => vistaPendiente('Vista anterior') },
    { grupo: 'Ver', id: 'vista-siguiente', texto: 'Vista siguiente', atajo: 'CmdOrCtrl+Right', accion: () => vistaPendiente('Vista siguiente') },
    { grupo: 'Ver', id: 'zoom-real', texto: 'Tamaño real', atajo: 'CmdOrCtrl+1', accion: () => fijarZoom('real') },
    { grupo: 'Ver', id: 'zoom-pagina', texto: 'Ajustar página', atajo: 'CmdOrCtrl+0', accion: () => fijarZoom('pagina') },
    { grupo: 'Ver', id: 'zoom-ancho', texto: 'Ajustar al ancho', atajo: 'CmdOrCtrl+2', accion: () => fijarZoom('ancho') },
    { grupo: 'Ver', id: 'zoom-visible', texto: 'Ajustar contenido visible', atajo: 'CmdOrCtrl+3', accion: () => fijarZoom('visible') },
    { grupo: 'Ver', id: 'zoom-mas', texto: 'Acercar', atajo: 'CmdOrCtrl+=', accion: () => pasoZoom(1) },
    { grupo: 'Ver', id: 'zoom-menos', texto: 'Alejar', atajo: 'CmdOrCtrl+-', accion: () => pasoZoom(-1) },
    { grupo: 'Ver', id: 'zoom-a', texto: 'Ampliar o reducir a…', atajo: 'CmdOrCtrl+Y', accion: () => dialogoZoom() },
    ...PANELES_MENU.map(([id, texto]) => ({ grupo: 'Ver', id: `panel-${id}`, texto: `Paneles laterales › ${texto}`, accion: () => alternarPanel(id) })),
    { grupo: 'Ver', id: 'panel-reset', texto: 'Paneles laterales › Restablecer paneles', doc: false, accion: () => fijarEstado({ panelDer: 'marcadores', panelIzq: true }) },
    { grupo: 'Tema', id: 'tema-sistema', texto: 'Según el sistema', tema: 'sistema', doc: false, accion: () => fijarTema('sistema') },
    { grupo: 'Tema', id: 'tema-claro', texto: 'Claro', tema: 'claro', doc: false, accion: () => fijarTema('claro') },
    { grupo: 'Tema', id: 'tema-oscuro', texto: 'Oscuro', tema: 'oscuro', doc: false, accion: () => fijarTema('oscuro') },
    { grupo: 'Ayuda', id: 'acerca', texto: 'Acerca de Plumara', doc: false, accion: () => fijarEstado({ modal: 'acerca' }) },
  ];
}

export const habilitado = (item, e = leerEstado()) => item.doc === false || e.activo != null;

// Runs the first item whose accelerator matches; true when a key was used.
export function atajoDeMenu(e) {
  if (leerEstado().dialogo) return false;
  for (const item of itemsMenu()) {
    if (!item.atajo || !atajoCoincide(item.atajo, e, esMac)) continue;
    if (enCampo() && ['deshacer', 'rehacer', 'sel-todo'].includes(item.id)) return false;
    if (['Home', 'End'].includes(item.atajo) && enCampo()) return false;
    e.preventDefault();
    if (habilitado(item)) item.accion();
    return true;
  }
  return false;
}

export function construirMenu() {
  window.addEventListener('keydown', atajoDeMenu, true);
}
