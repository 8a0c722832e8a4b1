// Annotation modes: starting and ending them, the author of new annotations, and what a click, a
// drag or a text selection does in each mode.
import { servicios } from '../servicios.js';
import { avisar, documentoActivo, actualizarDocumento, fijarEstado, leerEstado, preguntar } from '../estado/tienda.js';
import { colorHex, fijarPreferencias, preferencias } from '../estado/preferencias.js';
import {
  PISTAS,
  TIPO_MARCADO,
  cajaDe,
  contenidoMarcado,
  demasiadoPequeno,
  nuevaDeArrastre,
  nuevaDeClic,
  predeterminadosDe,
} from '../lib/anotaciones.js';
import { rectangulosLinea } from '../lib/seleccion.js';
import { aplicarCambio } from './cambios.js';
import { elegirHerramienta } from './herramientas.js';
import { trozosDeSeleccion } from './texto.js';

// Modes whose click or drag belongs to another module (stamps, signatures and marks, form
// fields, certificate boxes, redaction): each joins here by mode name. A click handler gets
// (page, x, y, mode state); a drag handler (page, box, points, mode state).
const alClic = new Map();
const alArrastrar = new Map();
export const registrarClic = (modo, fn) => alClic.set(modo, fn);
export const registrarArrastre = (modo, fn) => alArrastrar.set(modo, fn);
// Mode "selloPropio" asks for a text stamp first (the stamps module fills this in).
let crearSelloDeTexto = async () => null;
export const registrarSelloDeTexto = (fn) => {
  crearSelloDeTexto = fn;
};

export async function autorActual() {
  let autor = String(preferencias.identidad?.nombre ?? '').trim();
  if (!autor) {
    try {
      autor = String((await servicios.autorSistema()) ?? '').trim();
    } catch {
      autor = '';
    }
  }
  if (!autor) {
    autor = 'Usuario';
    fijarPreferencias('identidad', { nombre: autor });
  }
  if (leerEstado().autor !== autor) fijarEstado({ autor });
  return autor;
}

const colorResaltado = () => colorHex(preferencias.comentarios.colorResaltado || '#f2d98b');

// `extra` overrides fields of the new mode (a swatch starts "resaltar" with its colour).
export async function empezarAnotacion(modo, campo = null, selloDef = null, extra = {}) {
  const e = leerEstado();
  if (!documentoActivo(e)) {
    avisar('Abre un documento primero.', 'info');
    return;
  }
  if (modo === 'selloPropio') {
    const def = await crearSelloDeTexto();
    if (!def) return;
    modo = 'sello';
    selloDef = def;
  }
  if (modo === 'sello' && !selloDef) {
    if (e.herramienta && e.herramienta !== 'sello') elegirHerramienta('sello');
    avisar('Elige un sello en la paleta.', 'info', 3000);
    return;
  }
  const doc = documentoActivo();
  if (TIPO_MARCADO[modo] || modo === 'reemplazar') {
    if (doc?.seleccion) {
      window.dispatchEvent(new CustomEvent('plumara:marcar-seleccion', { detail: modo }));
      return;
    }
  }
  const previo = leerEstado().anotar;
  const color = previo?.color ?? (modo === 'resaltar' ? colorResaltado() : null);
  fijarEstado({
    anotar: {
      modo,
      fijo: previo ? !!previo.fijo : !!preferencias.comentarios.mantenerHerramienta,
      color,
      sello: selloDef ? etiquetaSello(selloDef) : null,
      selloDef,
      campo,
      ...extra,
    },
    rapida: 'seleccionar',
  });
  const pista = PISTAS[modo] ?? '';
  if (pista) avisar(pista, 'info', 3500);
}

function etiquetaSello(def) {
  if (def.tipo === 'texto') return def.titulo;
  if (def.tipo === 'firma') return def.cual;
  return def.nombre ?? null;
}

export const terminarAnotacion = () => fijarEstado({ anotar: null, boceto: null });

// After a successful use: the mode ends unless kept, and the comments panel opens when no right
// panel is open.
export function trasUsar({ siempre = false, panel = true } = {}) {
  const a = leerEstado().anotar;
  if (a && (siempre || !a.fijo)) terminarAnotacion();
  if (panel && !leerEstado().panelDer) fijarEstado({ panelDer: 'comentarios' });
}

export async function agregarAnotacion(nueva, { ocupado = 'Agregando comentario…', fin = true } = {}) {
  const pred = predeterminadosDe(preferencias.comentarios.predeterminados, nueva.tipo) ?? {};
  const autor = await autorActual();
  const completa = { ...pred, ...nueva, color: nueva.color ?? pred.color ?? null, autor };
  const info = await aplicarCambio(ocupado, (doc) => servicios.agregarAnotacion(doc.info.id, completa));
  if (info && fin) trasUsar();
  return info;
}

async function pedirTexto(titulo, etiqueta) {
  const { boton, valores } = await preguntar({
    titulo,
    campos: [{ id: 'texto', etiqueta, tipo: 'area', valor: '' }],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Aceptar', valor: 'aceptar', principal: true },
    ],
  });
  return boton === 'aceptar' ? String(valores.texto ?? '').trim() : null;
}

const DIALOGO_CLIC = {
  nota: ['Agregar nota', 'Texto de la nota'],
  insertar: ['Insertar texto', 'Texto que falta'],
  cuadro: ['Cuadro de texto', 'Texto'],
  maquina: ['Agregar texto', 'Texto'],
};

export async function accionClic(pagina, x, y) {
  const a = leerEstado().anotar;
  if (!a) return;
  const herramienta = leerEstado().herramienta;
  const propia = a.modo === 'linea' && herramienta === 'rellenar' ? alClic.get('marca') : alClic.get(a.modo);
  if (propia) {
    await propia(pagina, x, y, a);
    return;
  }
  const dialogo = DIALOGO_CLIC[a.modo];
  if (!dialogo) return;
  const texto = await pedirTexto(...dialogo);
  if (texto == null || (texto === '' && a.modo !== 'insertar')) return;
  await agregarAnotacion(nuevaDeClic(a.modo, pagina, x, y, texto, a.color));
}

export async function accionArrastre(pagina, P) {
  const a = leerEstado().anotar;
  if (!a || !P.length) return;
  const B = cajaDe(P);
  if (demasiadoPequeno(B)) {
    avisar('Arrastra para dibujar (el trazo es demasiado pequeño).', 'info', 2500);
    return;
  }
  const propia = alArrastrar.get(a.modo);
  if (propia) {
    await propia(pagina, B, P, a);
    return;
  }
  if (a.modo === 'goma') {
    const r = await aplicarCambio('Borrando…', async (doc) => {
      const [info, n] = await servicios.borrarTinta(doc.info.id, pagina, P, 6);
      if (n === 0) avisar('La goma solo borra dibujos a mano alzada (no los bloqueados ni las firmas).', 'info', 3500);
      return info;
    });
    return r;
  }
  let texto = '';
  if (a.modo === 'llamada') {
    texto = await pedirTexto('Llamada', 'Texto');
    if (!texto) return;
  }
  const nueva = nuevaDeArrastre(a.modo, pagina, P, a.color, texto);
  if (nueva) await agregarAnotacion(nueva);
}

// The marks of a text selection in a text-markup mode: one per page.
export async function marcarSeleccion(doc, modo, seleccion) {
  if (!doc || !seleccion) return;
  actualizarDocumento(doc.info.id, { seleccion: null });
  const a = leerEstado().anotar;
  const color = a?.color ?? null;
  const paginas = await trozosDeSeleccion(doc.info, seleccion);
  if (modo === 'reemplazar') {
    const texto = await pedirTexto('Reemplazar texto', 'Texto que sustituye al tachado');
    if (texto == null) return;
    const autor = await autorActual();
    for (const p of paginas) {
      const lineas = rectangulosLinea(p.cajas);
      if (!lineas.length) continue;
      const info = await aplicarCambio('Reemplazando texto…', (d) =>
        servicios.reemplazarTexto(d.info.id, p.pagina, lineas, texto, color, autor),
      );
      if (!info) return;
    }
    trasUsar();
    return;
  }
  const tipo = TIPO_MARCADO[modo];
  if (!tipo) return;
  const colorMarca = color ?? (tipo === 'Resaltado' ? colorResaltado() : null);
  for (const p of paginas) {
    const lineas = rectangulosLinea(p.cajas);
    if (!lineas.length) continue;
    await agregarAnotacion({
      pagina: p.pagina,
      tipo,
      caja: cajaDe(lineas.flatMap(([x0, y0, x1, y1]) => [[x0, y0], [x1, y1]])),
      geometria: { Lineas: lineas },
      color: colorMarca,
      contenido: contenidoMarcado(p.chars),
    });
  }
}


// The comment toolbar: a mode button starts its mode, or ends it when it is the current one.
export function alternarModo(modo) {
  if (leerEstado().anotar?.modo === modo) terminarAnotacion();
  else empezarAnotacion(modo);
}

export function elegirColor(color) {
  const a = leerEstado().anotar;
  if (a) fijarEstado({ anotar: { ...a, color } });
  else empezarAnotacion('resaltar', null, null, { fijo: false, color });
}

export function alternarFijo() {
  const a = leerEstado().anotar;
  if (a) fijarEstado({ anotar: { ...a, fijo: !a.fijo } });
}

if (typeof window !== 'undefined') {
  window.addEventListener('plumara:marcar-seleccion', (ev) => {
    const doc = documentoActivo();
    if (doc?.seleccion) marcarSeleccion(doc, ev.detail, doc.seleccion);
  });
}

export const ACCIONES_ANOTAR = {
  'anotar.': (modo) => empezarAnotacion(modo),
};
