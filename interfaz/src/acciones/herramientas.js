// The tool catalogue (names, icons, how each opens, panel sections), choosing a tool and the
// single-key tool shortcuts.
import { avisar, documentoActivo, fijarEstado, leerEstado, suscribir } from '../estado/tienda.js';
import { preferencias } from '../estado/preferencias.js';
import { abrirArchivos } from './documentos.js';
import { NOTAS, SECCIONES } from './secciones.js';

const h = (id, nombre, icono, vista, claves = '', titulo) => ({
  id,
  nombre,
  icono,
  vista,
  claves,
  titulo,
  secciones: SECCIONES[id] ?? [],
  nota: NOTAS[id],
});

export const HERRAMIENTAS = [
  h('exportar', 'Exportar un PDF', 'export', 'panel', 'convertir word excel imagen png jpeg'),
  h('rellenar', 'Rellenar y firmar', 'sign', 'panel', 'formulario firma firmar'),
  h('editar', 'Editar un PDF', 'text', 'panel', 'texto párrafo modificar imagen enlace', 'Editar'),
  h('crear', 'Crear un PDF', 'insert', 'completa', 'nuevo convertir'),
  h('combinar', 'Combinar archivos', 'combine', 'completa', 'unir juntar'),
  h('organizar', 'Organizar páginas', 'organize', 'completa', 'girar eliminar insertar extraer reordenar dividir'),
  h('ocr', 'Digitalización y OCR', 'scan', 'panel', 'escanear reconocer texto'),
  h('proteger', 'Proteger un PDF', 'lock', 'panel', 'contraseña cifrar seguridad permisos'),
  h('censurar', 'Censurar un PDF', 'redact', 'panel', 'tachar ocultar redactar'),
  h('comprimir', 'Comprimir un PDF', 'compress', 'panel', 'reducir tamaño optimizar'),
  h('formulario', 'Preparar formulario', 'form', 'panel', 'campos formulario crear'),
  h('comentar', 'Agregar comentarios', 'comment', 'panel', 'nota resaltar subrayar tachar reemplazar llamada línea flecha goma revisar propiedades', 'Comentar'),
  h('convertir', 'Convertir a PDF', 'convert', 'directa', 'imagen word office crear'),
  h('sello', 'Agregar un sello', 'stamp', 'panel', 'aprobado confidencial'),
  h('certificado', 'Utilizar un certificado', 'cert', 'panel', 'firma digital pades fnmt dnie validar'),
  h('impresion', 'Usar la producción de impresión', 'printpro', 'panel', 'preflight pdf/x tintas', 'Producción de impresión'),
  h('medir', 'Medir objetos', 'measure', 'panel', 'distancia área'),
  h('comparar', 'Comparar archivos', 'compare', 'completa', 'diferencias versiones'),
  h('medios', 'Agregar medios enriquecidos', 'media', 'directa', 'vídeo sonido botón 3d'),
  h('acciones', 'Usar acciones guiadas', 'actions', 'panel', 'automatizar lote'),
  h('accesibilidad', 'Preparar para la accesibilidad', 'access', 'panel', 'etiquetas lector pdf/ua', 'Accesibilidad'),
  h('estandares', 'Aplicar estándares de PDF', 'standards', 'panel', 'pdf/a pdf/x archivo', 'Estándares de PDF'),
  h('indice', 'Agregar índice de búsqueda', 'index', 'panel'),
  h('javascript', 'Usar JavaScript', 'code', 'panel'),
  h('correo', 'Enviar por correo', 'mail', 'directa', 'compartir adjuntar enviar'),
  h('personalizada', 'Crear herramienta personalizada', 'custom', 'panel'),
];

export const CATEGORIAS = [
  ['Todas las herramientas', null],
  ['Editar', 'editar'],
  ['Convertir', 'exportar'],
  ['Firmar', 'rellenar'],
];

// The home screen's quick tools, in order.
export const RAPIDAS = [
  { id: 'editar', icono: 'text', titulo: 'Editar un PDF', desc: 'Texto, imágenes y páginas' },
  { id: 'combinar', icono: 'combine', titulo: 'Combinar archivos', desc: 'Varios archivos en un PDF' },
  { id: 'organizar', icono: 'organize', titulo: 'Organizar páginas', desc: 'Insertar, girar, extraer' },
  { id: 'rellenar', icono: 'sign', titulo: 'Rellenar y firmar', desc: 'Formularios y firma' },
  { id: 'comprimir', icono: 'compress', titulo: 'Comprimir un PDF', desc: 'Reducir el tamaño' },
  { id: 'exportar', icono: 'export', titulo: 'Exportar un PDF', desc: 'A Word, Excel o imagen' },
];

// Full views that need no document: a tab click or Escape brings the document back.
export const VISTAS_SIN_DOCUMENTO = ['combinar', 'crear', 'comparar'];

export const herramienta = (id) => HERRAMIENTAS.find((t) => t.id === id) ?? null;

export function plegar(texto) {
  return texto.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

export function buscarHerramientas(consulta) {
  const q = plegar(consulta.trim());
  if (!q) return [];
  return HERRAMIENTAS.filter((t) => plegar(`${t.nombre} ${t.claves}`).includes(q)).slice(0, 6);
}

// Leaving the Edit tool, by whatever road, ends the request to show all of "Agregar contenido".
suscribir((e) => {
  if (e.masContenido && e.herramienta !== 'editar') fijarEstado({ masContenido: 0 });
});

export function elegirHerramienta(id) {
  fijarEstado({ editando: null });
  const t = herramienta(id);
  if (!t) {
    fijarEstado({ herramienta: null, panelIzq: true });
    return;
  }
  if (t.vista === 'directa') {
    if (id === 'convertir') abrirArchivos();
    else if (id === 'correo') avisar('Enviar por correo: prevista para la V2 de Plumara.', 'pendiente');
    else if (id === 'medios') {
      // `masContenido` asks the Edit panel's lists to show every entry; it stays set while that
      // panel opens (it may not be drawn yet), and an open panel hears the event too.
      fijarEstado((e) => ({ herramienta: 'editar', panelIzq: true, masContenido: (e.masContenido ?? 0) + 1 }));
      window.dispatchEvent(new CustomEvent('plumara:mas-contenido'));
    }
    return;
  }
  fijarEstado({ herramienta: id, panelIzq: true, ...(id === 'comentar' ? { panelDer: 'comentarios' } : {}) });
  const e = leerEstado();
  if (t.vista === 'completa' || id === 'comentar' || e.activo != null) return;
  if (e.docs.length) fijarEstado({ activo: e.docs[0].info.id });
  else avisar('Abre un documento para usar esta herramienta.');
}

function desdeCampo(destino) {
  const t = destino?.closest?.('input, textarea, select, [contenteditable=""], [contenteditable="true"]');
  return !!t;
}

// Single-key shortcuts (V, H, E, K, F); true when the key was used. `anotar` starts an annotation
// mode by name.
export function atajoUnaTecla(e, anotar) {
  const estado = leerEstado();
  if (!preferencias.general.teclasUnaTecla) return false;
  if (e.ctrlKey || e.altKey || e.metaKey) return false;
  if (desdeCampo(e.target) || estado.dialogo || estado.modal || !documentoActivo(estado)) return false;
  switch (e.key?.toLowerCase()) {
    case 'v':
      fijarEstado({ rapida: 'seleccionar', anotar: null });
      return true;
    case 'h':
      fijarEstado({ rapida: 'mano', anotar: null });
      return true;
    case 'e':
      if (estado.herramienta === 'editar') fijarEstado({ herramienta: null, editando: null });
      else elegirHerramienta('editar');
      return true;
    case 'k':
      anotar('nota');
      return true;
    case 'f':
      elegirHerramienta('rellenar');
      return true;
    default:
      return false;
  }
}
