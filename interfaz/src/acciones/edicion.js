// The edit tool: "editar.*" actions, applying a paragraph, formats and new text, and the image and
// link commands. Every position sent to the engine is in page PDF space.
import { servicios } from '../servicios.js';
import {
  avisar,
  buscarDocumento,
  documentoActivo,
  fijarEstado,
  leerEstado,
  preguntar,
  suscribir,
} from '../estado/tienda.js';
import { fijarEdicion, leerEdicion, reiniciarHerramienta } from '../estado/edicion.js';
import { aPdf, cajaAPdf } from '../lib/afin.js';
import {
  ANCHO_NUEVO,
  ASCENSO,
  anchoMinimo,
  avisoParrafo,
  avisoTextoNuevo,
  decidirParrafo,
  esPermisos,
  interlineadoRico,
} from '../lib/edicion.js';
import { cacheObjetos, destinoDeValores } from '../lib/objetos.js';
import { aplicarEstilo, distintos, estiloEn } from '../lib/tramos.js';
import { dibujarTramos, fijarSeleccion, leerTramos, offsetsSeleccion, textoPlano } from '../lib/tramos_dom.js';
import { aplicarCambio, confirmarCambioFirmado, mostrarError, pedirContrasenaPermisos, refrescarDocumento } from './cambios.js';
import { elegirHerramienta } from './herramientas.js';

export const claveParrafo = (info, ed) => `${info.id}:${info.revision}:${ed.pagina}:${ed.indice}`;

// The open paragraph editor's element and view scale, for reading and redrawing its runs.
let editor = null;
export function fijarEditor(el, esc) {
  editor = el ? { el, esc } : null;
}
export const elementoEditor = () => editor?.el ?? null;

// Leaving the Edit tool for another resets all of its state but the format and the fonts.
let herramientaPrevia = leerEstado().herramienta;
suscribir((e) => {
  if (herramientaPrevia === 'editar' && e.herramienta !== 'editar') reiniciarHerramienta();
  herramientaPrevia = e.herramienta;
});

export function abrirParrafo(pagina, parrafo) {
  fijarEstado({ editando: { pagina, indice: parrafo.indice, texto: parrafo.texto, guardando: false, parrafo } });
  fijarEdicion({ sel: null, recorte: null, nuevo: null });
}

function desmarcar(ed) {
  fijarEstado((e) =>
    e.editando && e.editando.pagina === ed.pagina && e.editando.indice === ed.indice
      ? { editando: { ...e.editando, guardando: false } }
      : {},
  );
}

// Sends a change; "PERMISOS" asks for the permissions password and tries once more. Null when
// the user gave up.
async function conPermisos(doc, enviar) {
  if (!(await confirmarCambioFirmado(doc))) return null;
  try {
    return await enviar();
  } catch (e) {
    if (!esPermisos(e)) throw e;
    if (!(await pedirContrasenaPermisos(buscarDocumento(doc.info.id) ?? doc))) return null;
    return enviar();
  }
}

export async function aplicarParrafo() {
  const ed = leerEstado().editando;
  const doc = documentoActivo();
  if (!ed || ed.guardando || !doc) return;
  const clave = claveParrafo(doc.info, ed);
  const rico = leerEdicion().rico;
  const conRico = !!rico && rico.clave === clave && (rico.cambiado || rico.interlineado != null);
  const d = decidirParrafo(ed, conRico);
  if (d.accion === 'cerrar') {
    fijarEstado({ editando: null });
    return;
  }
  if (d.accion === 'vacio') {
    avisar('El párrafo no puede quedar vacío. Para quitarlo, usa la censura o elimina el contenido.', 'error');
    return;
  }
  fijarEstado({ editando: { ...ed, guardando: true } });
  const { id } = doc.info;
  let enviar;
  if (d.accion === 'rico') {
    const el = elementoEditor();
    const tramos = el ? leerTramos(el, rico.estilos) : rico.tramos;
    if (!tramos.some((t) => t.texto.trim())) {
      avisar('El párrafo no puede quedar vacío.', 'error');
      desmarcar(ed);
      return;
    }
    const interlineado = interlineadoRico(ed.parrafo, rico.interlineado, tramos);
    enviar = () =>
      servicios.editarParrafoRico(id, ed.pagina, ed.indice, tramos, { caja: d.caja, alineacion: d.alineacion, interlineado });
  } else {
    enviar = () => servicios.editarParrafo(id, ed.pagina, ed.indice, d.texto, { caja: d.caja, alineacion: d.alineacion });
  }
  let informe;
  try {
    informe = await conPermisos(doc, enviar);
  } catch (e) {
    desmarcar(ed);
    mostrarError(e);
    return;
  }
  if (!informe) {
    desmarcar(ed);
    return;
  }
  refrescarDocumento(informe.documento);
  fijarEstado((e) => ({ version: e.version + 1 }));
  fijarEdicion({ rico: null });
  const [texto, tipo, ms] = avisoParrafo(informe);
  avisar(texto, tipo, ms);
}

// Styled runs of the open paragraph, kept only while that paragraph of that revision is open.
export async function cargarRico(ed) {
  const doc = documentoActivo();
  if (!doc || !ed) return;
  const clave = claveParrafo(doc.info, ed);
  fijarEdicion({ rico: null });
  let tramos;
  try {
    tramos = await servicios.parrafoRico(doc.info.id, ed.pagina, ed.indice);
  } catch {
    return;
  }
  const ahora = leerEstado().editando;
  const d = documentoActivo();
  if (!ahora || !d || claveParrafo(d.info, ahora) !== clave || !Array.isArray(tramos)) return;
  fijarEdicion({
    rico: { clave, estilos: tramos.map((t) => t.estilo), tramos, cambiado: false, sel: null, interlineado: null },
  });
}

// The runs of the editor as they stand, when they are loaded for the open paragraph.
export function ricoCargado() {
  const ed = leerEstado().editando;
  const doc = documentoActivo();
  const rico = leerEdicion().rico;
  if (!ed || !doc || !rico || rico.clave !== claveParrafo(doc.info, ed)) return null;
  return rico;
}

// A format change: to the selection of the open paragraph (all of it when nothing is selected),
// else to the format of new text.
export function aplicarFormato(actualizar, parche) {
  const ed = leerEstado().editando;
  if (!ed) {
    fijarEdicion((e) => ({ formato: { ...e.formato, ...parche } }));
    return;
  }
  const rico = ricoCargado();
  const el = elementoEditor();
  if (!rico || !el) {
    avisar('Espera a que se carguen los estilos del párrafo.', 'info', 2500);
    return;
  }
  const tramos = leerTramos(el, rico.estilos);
  const sel = offsetsSeleccion(el) ?? rico.sel ?? [0, 0];
  const nuevos = aplicarEstilo(tramos, sel[0], sel[1], actualizar);
  const estilos = distintos(nuevos.map((t) => t.estilo));
  dibujarTramos(el, nuevos, estilos, editor.esc);
  fijarEdicion({ rico: { ...rico, estilos, tramos: nuevos, cambiado: true, sel } });
  el.focus();
  if (sel[0] < sel[1]) fijarSeleccion(el, sel[0], sel[1]);
  fijarEstado((e) => (e.editando ? { editando: { ...e.editando, texto: textoPlano(el) } } : {}));
}

// The style at the selection start of the open paragraph, else null.
export function estiloActual() {
  const rico = ricoCargado();
  if (!rico) return null;
  const el = elementoEditor();
  const tramos = el ? leerTramos(el, rico.estilos) : rico.tramos;
  const sel = (el && offsetsSeleccion(el)) ?? rico.sel ?? [0, 0];
  return estiloEn(tramos, sel[0]) ?? estiloEn(rico.tramos, 0);
}

// Ctrl+B, I, U: the opposite of the style at the selection start.
export function alternarEstilo(campo) {
  const ed = leerEstado().editando;
  const actual = ed ? estiloActual() : leerEdicion().formato;
  if (ed && !actual) {
    avisar('Espera a que se carguen los estilos del párrafo.', 'info', 2500);
    return;
  }
  const valor = !actual[campo];
  aplicarFormato((s) => ({ ...s, [campo]: valor }), { [campo]: valor });
}

export async function cargarFuentes(info, pagina) {
  const clave = `${info.id}:${info.revision}:${pagina}`;
  if (leerEdicion().fuentes?.clave === clave) return;
  try {
    const f = await servicios.fuentesEdicion(info.id, pagina);
    fijarEdicion({ fuentes: { clave, documento: f.documento ?? [], libres: f.libres ?? [] } });
  } catch {
    // The previous list stays.
  }
}

// A new text box anchored at the view point (X, Y); `ancho` in points, when dragged.
export function empezarTextoNuevo(pagina, afin, X, Y, ancho = null) {
  const f = leerEdicion().formato;
  const [x, y] = aPdf(afin, X, Y);
  fijarEstado({ editando: null });
  fijarEdicion({
    modo: null,
    nuevo: {
      pagina,
      x,
      base: y - ASCENSO * f.tam,
      ancho: Math.max(ancho ?? ANCHO_NUEVO, anchoMinimo(f.tam)),
      texto: '',
      guardando: false,
      afin,
    },
  });
}

export async function aplicarTextoNuevo() {
  const n = leerEdicion().nuevo;
  const doc = documentoActivo();
  if (!n || n.guardando || !doc) return;
  if (!n.texto.trim()) {
    fijarEdicion({ nuevo: null });
    return;
  }
  const f = leerEdicion().formato;
  const marcar = (guardando) => fijarEdicion((e) => (e.nuevo === null ? {} : { nuevo: { ...e.nuevo, guardando } }));
  marcar(true);
  fijarEstado({ ocupado: 'Agregando texto…' });
  let r;
  try {
    r = await conPermisos(doc, () =>
      servicios.textoAnadir(doc.info.id, n.pagina, {
        x: n.x,
        base: n.base,
        ancho: n.ancho,
        texto: n.texto,
        estilo: { familia: f.familia, tam: f.tam, negrita: f.negrita, cursiva: f.cursiva, subrayado: f.subrayado, color: f.color },
        alineacion: f.alineacion,
        interlineado: f.interlineado * f.tam,
      }),
    );
  } catch (e) {
    marcar(false);
    mostrarError(e);
    return;
  } finally {
    fijarEstado({ ocupado: null });
  }
  if (!r) {
    marcar(false);
    return;
  }
  refrescarDocumento(r.documento);
  fijarEstado((e) => ({ version: e.version + 1 }));
  fijarEdicion({ nuevo: null });
  const [texto, tipo] = avisoTextoNuevo(r, f.familia);
  avisar(texto, tipo, 3500);
}

// Page objects, per document id, revision and page.
const objetos = cacheObjetos(60);
export const claveObjetos = (info, pagina) => `${info.id}:${info.revision}:${pagina}`;
export const cargarObjetos = (info, pagina) =>
  objetos.obtener(claveObjetos(info, pagina), () => servicios.objetosEdicion(info.id, pagina));
export const vaciarObjetos = () => objetos.vaciar();

async function ordenObjeto(ocupado, enviar) {
  fijarEdicion({ ocupado: true });
  try {
    return await aplicarCambio(ocupado, (doc) => enviar(doc.info.id));
  } finally {
    fijarEdicion({ ocupado: false });
  }
}

async function seleccionarUltimo(info, pagina, tipo) {
  try {
    const o = await cargarObjetos(info, pagina);
    const lista = tipo === 'imagen' ? o.imagenes : o.enlaces;
    if (lista.length) fijarEdicion({ sel: { tipo, pagina, indice: lista[lista.length - 1].indice } });
  } catch {
    // Nothing to select.
  }
}

export async function editarImagen(pagina, indice, op, ocupado) {
  const info = await ordenObjeto(ocupado, (id) => servicios.imagenEditar(id, pagina, indice, op));
  if (info && op.tipo === 'borrar') fijarEdicion({ sel: null });
  return info;
}

export async function anadirImagen(pagina, caja, punto) {
  const ruta = leerEdicion().archivoImagen;
  if (!ruta) return;
  fijarEdicion({ modo: null, archivoImagen: null });
  const info = await ordenObjeto('Agregando imagen…', (id) => servicios.imagenAnadir(id, pagina, ruta, caja, punto));
  if (info) await seleccionarUltimo(info, pagina, 'imagen');
}

export async function reemplazarImagen(pagina, indice) {
  const ruta = await servicios.elegirImagen('Reemplazar imagen');
  if (!ruta) return;
  await editarImagen(pagina, indice, { tipo: 'reemplazar', ruta }, 'Reemplazando imagen…');
}

export async function recortarImagen(pagina, indice) {
  const doc = documentoActivo();
  const recorte = leerEdicion().recorte;
  if (!doc || !recorte) return;
  let o;
  try {
    o = await cargarObjetos(doc.info, pagina);
  } catch (e) {
    mostrarError(e);
    return;
  }
  fijarEdicion({ recorte: null });
  await editarImagen(pagina, indice, { tipo: 'recortar', caja: cajaAPdf(o.afin, recorte) }, 'Recortando imagen…');
}

// The destination question; null when cancelled or refused.
export async function pedirDestino(titulo, actual) {
  const total = documentoActivo()?.info.paginas.length ?? 1;
  const esPagina = !!actual && 'Pagina' in actual;
  const { boton, valores } = await preguntar({
    titulo,
    texto: 'Elige qué hace el enlace al pulsarlo. El rectángulo del enlace no se imprime ni se ve en la página.',
    campos: [
      {
        id: 'accion',
        etiqueta: 'Acción',
        tipo: 'select',
        valor: esPagina ? 'pagina' : 'web',
        opciones: [
          { valor: 'web', etiqueta: 'Abrir una página web o correo' },
          { valor: 'pagina', etiqueta: 'Ir a una página de este documento' },
        ],
      },
      {
        id: 'url',
        etiqueta: 'Dirección (web o correo)',
        tipo: 'texto',
        valor: actual && 'Url' in actual ? actual.Url : 'https://',
        ayuda: 'Por ejemplo: https://www.ejemplo.es o mailto:nombre@ejemplo.es',
      },
      {
        id: 'pagina',
        etiqueta: `Página (1–${total})`,
        tipo: 'numero',
        min: 1,
        max: total,
        paso: 1,
        valor: esPagina ? String(actual.Pagina.pagina + 1) : '1',
      },
    ],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Aceptar', valor: 'aceptar', principal: true },
    ],
  });
  if (boton !== 'aceptar') return null;
  const r = destinoDeValores(valores, total);
  if (r.error) {
    avisar(r.error, 'error');
    return null;
  }
  return r.destino;
}

export async function crearEnlace(pagina, caja) {
  fijarEdicion({ modo: null });
  const destino = await pedirDestino('Agregar enlace', null);
  if (!destino) return;
  const info = await ordenObjeto('Agregando enlace…', (id) => servicios.enlaceCrear(id, pagina, caja, destino));
  if (info) await seleccionarUltimo(info, pagina, 'enlace');
}

export async function editarDestino(pagina, indice) {
  const doc = documentoActivo();
  if (!doc) return;
  let o;
  try {
    o = await cargarObjetos(doc.info, pagina);
  } catch (e) {
    mostrarError(e);
    return;
  }
  const enlace = o.enlaces.find((l) => l.indice === indice);
  if (!enlace) return;
  const destino = await pedirDestino('Editar enlace', enlace.destino);
  if (!destino) return;
  await ordenObjeto('Modificando enlace…', (id) => servicios.enlaceModificar(id, pagina, indice, null, destino));
}

export const moverEnlace = (pagina, indice, caja) =>
  ordenObjeto('Moviendo enlace…', (id) => servicios.enlaceModificar(id, pagina, indice, caja, null));

export async function borrarEnlace(pagina, indice) {
  const info = await ordenObjeto('Eliminando enlace…', (id) => servicios.enlaceBorrar(id, pagina, indice));
  if (info) fijarEdicion({ sel: null });
}

export function cancelarModo() {
  fijarEdicion({ modo: null, archivoImagen: null, recorte: null });
}

export async function accionEditar(nombre) {
  if (!documentoActivo()) {
    avisar('Abre un documento primero.', 'info');
    return;
  }
  if (leerEstado().herramienta !== 'editar') elegirHerramienta('editar');
  fijarEstado({ editando: null, anotar: null });
  const e = leerEdicion();
  switch (nombre) {
    case 'texto': {
      const activo = e.modo !== 'texto';
      fijarEdicion({ modo: activo ? 'texto' : null, sel: null, recorte: null, nuevo: null });
      if (activo) avisar('Haz clic en la página donde quieres el texto, o arrastra para darle el ancho.', 'info', 4000);
      return;
    }
    case 'imagen': {
      let ruta;
      try {
        ruta = await servicios.elegirImagen('Agregar imagen');
      } catch (err) {
        mostrarError(err);
        return;
      }
      if (!ruta) return;
      fijarEdicion({ modo: 'imagen', archivoImagen: ruta, sel: null, recorte: null, nuevo: null });
      avisar('Haz clic en la página para colocar la imagen a su tamaño, o arrastra para darle el tamaño.', 'info', 5000);
      return;
    }
    case 'enlace': {
      const activo = e.modo !== 'enlace';
      fijarEdicion({ modo: activo ? 'enlace' : null, sel: null, recorte: null, nuevo: null });
      if (activo) avisar('Arrastra un rectángulo sobre la zona que hará de enlace.', 'info', 4000);
      return;
    }
    case 'enlaceEditar':
      if (e.sel?.tipo === 'enlace') await editarDestino(e.sel.pagina, e.sel.indice);
      else avisar('Selecciona un enlace en la página (en Editar se ven con borde azul).', 'info');
      return;
    default:
      avisar(`Acción desconocida: editar.${nombre}`, 'error');
  }
}

const desdeCampo = (t) =>
  !!t?.closest?.('input, textarea, select, [contenteditable=""], [contenteditable="true"]');

// Keys of the object layer while the Edit panel is shown; true when the key was used.
export function teclaObjetos(ev) {
  const e = leerEstado();
  if (desdeCampo(ev.target) || e.editando || e.dialogo) return false;
  const ed = leerEdicion();
  if (ev.key === 'Escape' && (ed.modo || ed.sel || ed.recorte)) {
    if (ed.recorte) fijarEdicion({ modo: null, archivoImagen: null, recorte: null });
    else fijarEdicion({ modo: null, archivoImagen: null, sel: null });
    return true;
  }
  if (ev.key === 'Enter' && ed.recorte && ed.sel) {
    recortarImagen(ed.sel.pagina, ed.sel.indice);
    return true;
  }
  if ((ev.key === 'Delete' || ev.key === 'Backspace') && ed.sel && !ed.recorte) {
    if (ed.sel.tipo === 'imagen') editarImagen(ed.sel.pagina, ed.sel.indice, { tipo: 'borrar' }, 'Eliminando imagen…');
    else borrarEnlace(ed.sel.pagina, ed.sel.indice);
    return true;
  }
  return false;
}

export const ACCIONES_EDITAR = { 'editar.': accionEditar };
