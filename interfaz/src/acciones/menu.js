// The application menu: one description gives the native menu bar, its accelerators, the
// shortcuts list and the page's own handling of those keys.
import { atajoCoincide, textoAtajo } from '../lib/atajos.js';
import { esMac } from '../lib/plataforma.js';
import { documentoActivo, fijarEstado, leerEstado, preguntar, suscribir } from '../estado/tienda.js';
import { enMotor, ventana } from '../servicios.js';
import { escuchar } from '../lib/puente.js';
import {
  abrirArchivo,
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
import { abrirAyuda } from './ayuda.js';

const MAX_RECIENTES = 10;

// Text fields keep their own keys: an input, a text area or an editable element.
export function enCampo(a = document.activeElement) {
  return !!a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA' || !!a.isContentEditable);
}

export function seleccionarTodo(todo) {
  const a = document.activeElement;
  if (enCampo(a)) {
    if (todo) {
      if (a.select) a.select();
      else window.getSelection()?.selectAllChildren(a);
    }
    return;
  }
  window.dispatchEvent(new CustomEvent('plumara:seleccionar-todo', { detail: todo }));
}

export const abrirPreferencias = () => fijarEstado({ modal: 'preferencias' });

export function mostrarAtajos(e = leerEstado(), mac = esMac) {
  const lineas = [];
  recorrer(descripcionMenu(e, mac), (item) => {
    if (item.atajo) lineas.push(`${item.texto.replace('…', '')}: ${textoAtajo(item.atajo, mac)}`);
  });
  return preguntar({
    titulo: 'Atajos de teclado',
    texto: lineas.join(' · '),
    botones: [{ etiqueta: 'Cerrar', valor: 'cerrar', principal: true }],
  });
}

const pagina = () => documentoActivo()?.pagina ?? 0;
const pendiente = (nombre) => () => vistaPendiente(nombre);
const herramienta = (id) => () => elegirHerramienta(id);
const alternarPanel = (id) => fijarEstado((e) => ({ panelDer: e.panelDer === id ? null : id }));

// Entries: {id, texto, accion, atajo?, doc?} (doc: enabled only with an active document; true
// unless false), {separador}, {nativo, texto}, {sub, id?, items}, {tema, id, texto}.
const item = (id, texto, accion, atajo = null, doc = true) => ({ id, texto, accion, atajo, doc });
const siempre = (id, texto, accion, atajo = null) => item(id, texto, accion, atajo, false);
const SEP = { separador: true };
const sub = (texto, items, id = null) => ({ sub: texto, id, items });

const PANELES = [
  ['marcadores', 'Marcadores'],
  ['paginas', 'Páginas'],
  ['comentarios', 'Comentarios'],
  ['adjuntos', 'Archivos adjuntos'],
  ['firmas', 'Firmas'],
];
const EXPORTAR = ['Microsoft Word', 'Hoja de cálculo', 'Microsoft PowerPoint', 'Imagen', 'Texto'];

function menuRecientes(recientes) {
  const lista = recientes.slice(0, MAX_RECIENTES);
  if (!lista.length) return [siempre('sin-recientes', 'Ningún archivo reciente', () => {})];
  return lista.map((r, i) => siempre(`reciente-${i}`, r.nombre, () => abrirArchivo(r.ruta)));
}

function menuVentanas(docs) {
  if (!docs.length) return [];
  return [
    SEP,
    ...docs.map((d, i) =>
      siempre(`ventana-doc-${d.info.id}`, `${i + 1}. ${d.info.nombre}`, () => fijarEstado({ activo: d.info.id })),
    ),
  ];
}

// The menu description for a state of the store, on macOS or elsewhere.
export function descripcionMenu(e = leerEstado(), mac = esMac) {
  const soloOtros = (...x) => (mac ? [] : x);
  const soloMac = (...x) => (mac ? x : []);
  const archivo = sub('Archivo', [
    siempre('abrir', 'Abrir…', () => abrirArchivos(), 'CmdOrCtrl+O'),
    sub('Abrir archivos recientes', menuRecientes(e.recientes), 'recientes'),
    sub('Crear', [
      siempre('crear-archivo', 'PDF desde archivo…', herramienta('crear'), 'CmdOrCtrl+N'),
      siempre('crear-web', 'PDF desde página web…', pendiente('Crear PDF desde página web'), 'CmdOrCtrl+Shift+O'),
      siempre('crear-combinar', 'Combinar archivos en un único PDF…', herramienta('combinar')),
      siempre('crear-formulario', 'Crear formulario…', herramienta('formulario')),
    ]),
    SEP,
    item('guardar', 'Guardar', () => guardarDocumento(), 'CmdOrCtrl+S'),
    item('guardar-como', 'Guardar como…', () => guardarDocumento(true), 'CmdOrCtrl+Shift+S'),
    sub('Guardar como otro', [
      item('otro-reducido', 'PDF de tamaño reducido…', herramienta('comprimir')),
      item('otro-pdfa', 'PDF/A…', herramienta('estandares')),
    ]),
    sub('Exportar a', EXPORTAR.map((t, i) => item(`exp-${i}`, t, herramienta('exportar')))),
    item('comprimir', 'Comprimir PDF…', herramienta('comprimir')),
    item('proteger', 'Proteger con contraseña…', herramienta('proteger')),
    SEP,
    item('cerrar', 'Cerrar archivo', () => cerrarPestana(), 'CmdOrCtrl+W'),
    SEP,
    item('propiedades', 'Propiedades del documento…', () => accionApp('documento.propiedades'), 'CmdOrCtrl+D'),
    SEP,
    item('imprimir', 'Imprimir…', () => accionApp('imprimir'), 'CmdOrCtrl+P'),
    ...soloOtros(SEP, siempre('salir', 'Salir', () => cerrarVentana(), 'CmdOrCtrl+Q')),
  ]);
  const edicion = sub('Edición', [
    siempre('deshacer', 'Deshacer', () => deshacerRehacer(true), 'CmdOrCtrl+Z'),
    siempre('rehacer', 'Rehacer', () => deshacerRehacer(false), 'CmdOrCtrl+Shift+Z'),
    SEP,
    { nativo: 'Cut', texto: 'Cortar' },
    { nativo: 'Copy', texto: 'Copiar' },
    { nativo: 'Paste', texto: 'Pegar' },
    siempre('sel-todo', 'Seleccionar todo', () => seleccionarTodo(true), 'CmdOrCtrl+A'),
    siempre('desel-todo', 'Deseleccionar todo', () => seleccionarTodo(false), 'CmdOrCtrl+Shift+A'),
    SEP,
    item('instantanea', 'Realizar instantánea', pendiente('Realizar instantánea')),
    item('ortografia', 'Revisar ortografía', pendiente('Revisar ortografía')),
    SEP,
    item('buscar', 'Buscar', () => abrirBusqueda(), 'CmdOrCtrl+F'),
    ...soloMac(siempre('buscar-herr', 'Buscar texto o herramientas', enfocarBusquedaSuperior, 'CmdOrCtrl+K')),
    siempre('buscar-avanzada', 'Búsqueda avanzada', pendiente('Búsqueda avanzada'), 'CmdOrCtrl+Shift+F'),
    SEP,
    sub('Protección', [
      item('prot-props', 'Propiedades de seguridad…', () => accionApp('documento.propiedades')),
      item('prot-herr', 'Proteger un PDF', herramienta('proteger')),
    ]),
    ...soloOtros(SEP, siempre('preferencias', 'Preferencias…', abrirPreferencias, 'CmdOrCtrl+K')),
  ]);
  const ver = sub('Ver', [
    sub('Rotar vista', [
      item('rotar-der', 'Derecha', () => girarVista(90), 'CmdOrCtrl+Shift+='),
      item('rotar-izq', 'Izquierda', () => girarVista(-90), 'CmdOrCtrl+Shift+-'),
    ]),
    sub('Navegación de página', [
      item('pag-primera', 'Primera página', () => irAPagina(0), 'Home'),
      item('pag-anterior', 'Página anterior', () => irAPagina(pagina() - 1)),
      item('pag-siguiente', 'Página siguiente', () => irAPagina(pagina() + 1)),
      item('pag-ultima', 'Última página', () => irAPagina(Number.MAX_SAFE_INTEGER), 'End'),
      SEP,
      item('pag-ir', 'Ir a la página…', () => dialogoIrAPagina(), 'CmdOrCtrl+Shift+N'),
      SEP,
      item('vista-anterior', 'Vista anterior', pendiente('Vista anterior'), 'CmdOrCtrl+Left'),
      item('vista-siguiente', 'Vista siguiente', pendiente('Vista siguiente'), 'CmdOrCtrl+Right'),
    ]),
    sub('Ampliación', [
      item('zoom-real', 'Tamaño real', () => fijarZoom('real'), 'CmdOrCtrl+1'),
      item('zoom-pagina', 'Ajustar página', () => fijarZoom('pagina'), 'CmdOrCtrl+0'),
      item('zoom-ancho', 'Ajustar al ancho', () => fijarZoom('ancho'), 'CmdOrCtrl+2'),
      item('zoom-visible', 'Ajustar contenido visible', () => fijarZoom('visible'), 'CmdOrCtrl+3'),
      SEP,
      item('zoom-mas', 'Acercar', () => pasoZoom(1), 'CmdOrCtrl+='),
      item('zoom-menos', 'Alejar', () => pasoZoom(-1), 'CmdOrCtrl+-'),
      item('zoom-a', 'Ampliar o reducir a…', () => dialogoZoom(), 'CmdOrCtrl+Y'),
    ]),
    sub('Paneles laterales', [
      ...PANELES.map(([id, texto]) => item(`panel-${id}`, texto, () => alternarPanel(id))),
      SEP,
      siempre('panel-reset', 'Restablecer paneles', () => fijarEstado({ panelDer: 'marcadores', panelIzq: true })),
    ]),
    sub('Mostrar u ocultar', [
      siempre('ver-herr', 'Panel de herramientas', () => fijarEstado((s) => ({ panelIzq: !s.panelIzq }))),
    ]),
    SEP,
    item('lectura', 'Modo lectura', () => fijarEstado({ panelIzq: false, panelDer: null }), 'CmdOrCtrl+Control+H'),
    item('pantalla-completa', 'Pantalla completa', pendiente('Pantalla completa'), 'CmdOrCtrl+L'),
    SEP,
    sub('Tema', [
      { tema: 'sistema', id: 'tema-sistema', texto: 'Según el sistema' },
      { tema: 'claro', id: 'tema-claro', texto: 'Claro' },
      { tema: 'oscuro', id: 'tema-oscuro', texto: 'Oscuro' },
    ]),
  ]);
  const ventanaMenu = sub('Ventana', [
    { nativo: 'Minimize', texto: 'Minimizar' },
    ...soloOtros({ nativo: 'Maximize', texto: 'Maximizar' }),
    SEP,
    item('nueva-ventana', 'Nueva ventana', pendiente('Nueva ventana')),
    siempre('cascada', 'Cascada', pendiente('Cascada'), 'CmdOrCtrl+Shift+J'),
    siempre('mosaico-h', 'Mosaico horizontal', pendiente('Mosaico'), 'CmdOrCtrl+Shift+K'),
    siempre('mosaico-v', 'Mosaico vertical', pendiente('Mosaico'), 'CmdOrCtrl+Shift+L'),
    item('dividir', 'Dividir', pendiente('Vista dividida')),
    ...menuVentanas(e.docs),
  ]);
  const ayuda = sub(
    'Ayuda',
    [
      siempre('ayuda-web', 'Ayuda de Plumara', () => abrirAyuda()),
      siempre('tutoriales', 'Tutoriales de Plumara', () => abrirAyuda('tutoriales')),
      siempre('atajos', 'Atajos de teclado', () => mostrarAtajos()),
      SEP,
      siempre('actualizaciones', 'Buscar actualizaciones', () => accionApp('buscarActualizaciones')),
      ...soloOtros(SEP, siempre('acerca', 'Acerca de Plumara', () => fijarEstado({ modal: 'acerca' }))),
    ],
    'ayuda',
  );
  const plumara = sub('Plumara', [
    siempre('acerca-app', 'Acerca de Plumara', () => fijarEstado({ modal: 'acerca' })),
    SEP,
    siempre('preferencias', 'Preferencias…', abrirPreferencias, 'CmdOrCtrl+,'),
    SEP,
    { nativo: 'Services', texto: 'Servicios' },
    SEP,
    { nativo: 'Hide', texto: 'Ocultar Plumara' },
    { nativo: 'HideOthers', texto: 'Ocultar otros' },
    { nativo: 'ShowAll', texto: 'Mostrar todo' },
    SEP,
    { nativo: 'Quit', texto: 'Salir de Plumara' },
  ]);
  return [...soloMac(plumara), archivo, edicion, ver, ventanaMenu, ayuda];
}

function enfocarBusquedaSuperior() {
  const campo = document.querySelector('.barra-superior input');
  campo?.focus();
  campo?.select?.();
}

// Visits every item (not separators, native items or submenus) in order.
export function recorrer(entradas, fn) {
  for (const x of entradas) {
    if (x.items) recorrer(x.items, fn);
    else if (x.id && !x.tema) fn(x);
  }
}

export function buscarItem(id, e = leerEstado(), mac = esMac) {
  let hallado = null;
  const visitar = (entradas) => {
    for (const x of entradas) {
      if (hallado) return;
      if (x.items) visitar(x.items);
      else if (x.id === id) hallado = x;
    }
  };
  visitar(descripcionMenu(e, mac));
  return hallado;
}

export const habilitado = (x, e = leerEstado()) => x.doc === false || e.activo != null;

// Runs an item chosen in the native menu; a disabled item does nothing.
export function ejecutarItem(id, e = leerEstado()) {
  const x = buscarItem(id, e);
  if (!x || e.dialogo) return false;
  if (x.tema) fijarTema(x.tema);
  else if (habilitado(x, e)) x.accion();
  return true;
}

// The description as the shell draws it: accelerators as they are shown, enabled and checked.
export function paraShell(entradas, e = leerEstado(), mac = esMac) {
  return entradas.map((x) => {
    if (x.separador) return { tipo: 'separador' };
    if (x.nativo) return { tipo: 'nativo', nativo: x.nativo, texto: x.texto };
    if (x.items) return { tipo: 'sub', id: x.id, texto: x.sub, items: paraShell(x.items, e, mac) };
    if (x.tema) return { tipo: 'tema', id: x.id, texto: x.texto, marcado: e.tema === x.tema };
    return {
      tipo: 'item',
      id: x.id,
      texto: x.texto,
      atajo: x.atajo ? textoAtajo(x.atajo, mac) : null,
      activo: habilitado(x, e),
    };
  });
}

// Runs the first item whose accelerator matches; true when the key was used.
export function atajoDeMenu(ev, e = leerEstado(), mac = esMac) {
  if (e.dialogo || ev.defaultPrevented) return false;
  let usado = false;
  let hallado = false;
  recorrer(descripcionMenu(e, mac), (x) => {
    if (hallado || !x.atajo || !atajoCoincide(x.atajo, ev, mac)) return;
    hallado = true;
    // The field handles these itself: undo, select all, line ends and word moves.
    const delCampo = ['deshacer', 'rehacer', 'sel-todo'].includes(x.id) || ['Home', 'End'].includes(x.atajo) ||
      /\+(Left|Right)$/.test(x.atajo);
    if (delCampo && enCampo()) {
      // WebKitGTK binds no key to a field's own undo: the shell runs it as the editing command.
      if (enMotor && (x.id === 'deshacer' || x.id === 'rehacer')) {
        ev.preventDefault();
        ventana.edicion(x.id === 'deshacer' ? 'Undo' : 'Redo').catch((err) => console.error('menús', err));
        usado = true;
      }
      return;
    }
    ev.preventDefault();
    if (habilitado(x, e)) x.accion();
    usado = true;
  });
  return usado;
}

const claveDocs = (e) => e.docs.map((d) => `${d.info.id}|${d.info.nombre}`).join('|');

// Keeps the installed menu in step with the store: rebuilds on new recents or tabs, otherwise
// only enables, disables and checks. `shell` is the window's service (replaced in tests).
export function seguirMenu(shell, e0 = leerEstado(), mac = esMac) {
  let anterior = e0;
  const instalar = (e) =>
    shell.instalarMenu(paraShell(descripcionMenu(e, mac), e, mac)).catch((err) => console.error('menús', err));
  instalar(e0);
  return suscribir((e) => {
    const antes = anterior;
    anterior = e;
    if (e.recientes !== antes.recientes || claveDocs(e) !== claveDocs(antes)) {
      instalar(e);
      return;
    }
    const cambios = [];
    if ((e.activo != null) !== (antes.activo != null)) {
      recorrer(descripcionMenu(e, mac), (x) => {
        if (x.doc !== false) cambios.push({ id: x.id, activo: e.activo != null });
      });
    }
    if (e.tema !== antes.tema) {
      for (const t of ['sistema', 'claro', 'oscuro']) cambios.push({ id: `tema-${t}`, marcado: e.tema === t });
    }
    if (cambios.length) shell.estadoMenu(cambios).catch((err) => console.error('menús', err));
  });
}

export async function mostrarMenu(x, y) {
  try {
    await ventana.mostrarMenu(x, y);
  } catch (err) {
    console.error('menús', err);
  }
}

export function construirMenu() {
  window.addEventListener('keydown', (ev) => atajoDeMenu(ev), true);
  if (!enMotor) return;
  escuchar('menu', (id) => ejecutarItem(String(id)));
  seguirMenu(ventana);
}
