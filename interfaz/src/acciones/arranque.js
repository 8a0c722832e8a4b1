// What the shell starts once it is first drawn: copy, keys, files from the system, closing.
import { escuchar } from '../lib/puente.js';
import { enMotor, servicios, ventana } from '../servicios.js';
import { documentoActivo, fijarEstado, leerEstado, actualizarDocumento } from '../estado/tienda.js';
import { abrirIniciales, abrirRecibidos, cerrarVentana } from './documentos.js';
import { cerrarBusqueda, textoSeleccion } from './texto.js';
import { accionApp } from './acciones.js';
import { programarActualizaciones } from './actualizar.js';
import { atajoUnaTecla, VISTAS_SIN_DOCUMENTO } from './herramientas.js';

function enCampoDeTexto() {
  const a = document.activeElement;
  return !!a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA');
}

function alCopiar(e) {
  if (enCampoDeTexto()) return;
  const texto = textoSeleccion();
  if (texto == null) return;
  e.clipboardData?.setData('text/plain', texto);
  e.preventDefault();
}

// Escape closes the first open thing, innermost first; else it clears the text selection.
function alEscape() {
  const e = leerEstado();
  if (e.dialogo) return;
  if (e.modal) fijarEstado({ modal: null });
  else if (e.anotar) fijarEstado({ anotar: null });
  else if (e.editando) fijarEstado({ editando: null });
  else if (e.busqueda.abierta) cerrarBusqueda();
  else if (VISTAS_SIN_DOCUMENTO.includes(e.herramienta)) fijarEstado({ herramienta: null });
  else {
    const doc = documentoActivo(e);
    if (doc?.seleccion) actualizarDocumento(doc.info.id, { seleccion: null });
  }
}

function alTeclear(e) {
  if (e.key === 'Escape' && !e.defaultPrevented) alEscape();
  else if (!e.defaultPrevented && atajoUnaTecla(e, (modo) => accionApp(`anotar.${modo}`))) e.preventDefault();
}

// WebKit enables its Copy command without a DOM selection only when beforecopy is cancelled.
function antesDeCopiar(e) {
  if (!enCampoDeTexto() && textoSeleccion() != null) e.preventDefault();
}

// WebKitGTK lists a file manager's drag as "text/uri-list"; other engines say "Files".
export const conArchivos = (e) =>
  [...(e.dataTransfer?.types ?? [])].some((t) => t === 'Files' || t === 'text/uri-list');

export function iniciarShell() {
  const quitar = [];
  const en = (objetivo, evento, fn, opciones) => {
    objetivo.addEventListener(evento, fn, opciones);
    quitar.push(() => objetivo.removeEventListener(evento, fn, opciones));
  };
  en(document, 'beforecopy', antesDeCopiar);
  en(document, 'copy', alCopiar);
  en(window, 'keydown', alTeclear);
  if (enMotor) {
    // External drops are caught by the shell, which sends their paths; the veil follows the drag.
    // A drag that starts in the page (a link, a thumbnail) is never a file.
    let interno = false;
    en(document, 'dragstart', () => (interno = true));
    en(document, 'dragend', () => (interno = false));
    const deFuera = (e) => !interno && conArchivos(e);
    en(window, 'dragenter', (e) => deFuera(e) && fijarEstado({ arrastrando: true }));
    en(window, 'dragover', (e) => {
      if (!deFuera(e)) return;
      e.preventDefault();
      if (!leerEstado().arrastrando) fijarEstado({ arrastrando: true });
    });
    en(window, 'dragleave', (e) => {
      if (!e.relatedTarget) fijarEstado({ arrastrando: false });
    });
    en(window, 'drop', (e) => {
      if (deFuera(e)) e.preventDefault();
      interno = false;
      fijarEstado({ arrastrando: false });
    });
    quitar.push(
      escuchar('archivos-soltados', (rutas) => {
        fijarEstado({ arrastrando: false });
        abrirRecibidos(rutas);
      }),
    );
    quitar.push(
      escuchar('abrir-archivos', (rutas) => {
        abrirRecibidos(rutas);
        servicios.archivosIniciales().catch(() => {});
      }),
    );
    quitar.push(escuchar('cerrar-solicitado', () => cerrarVentana()));
    ventana.interceptarCierre().catch(() => {});
    quitar.push(programarActualizaciones());
  }
  abrirIniciales();
  return () => quitar.forEach((f) => f());
}
