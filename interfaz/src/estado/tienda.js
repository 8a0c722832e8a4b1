// The application store: one plain object, replaced on every change; subscribers run after each.
import { useEffect, useReducer, useRef } from 'preact/hooks';
import { CLAVES, guardarLocal, leerGuardado } from './almacen.js';
import { preferencias } from './preferencias.js';

function estadoInicial() {
  return {
    tema: leerGuardado(CLAVES.tema, 'sistema'),
    docs: [],
    activo: null,
    herramienta: null,
    panelIzq: true,
    verTodas: false,
    // Raised by "Agregar medios enriquecidos": the Edit panel's lists open in full.
    masContenido: 0,
    panelDer: 'marcadores',
    rapida: 'seleccionar',
    busqueda: {
      abierta: false,
      consulta: '',
      mayusculas: false,
      resultados: [],
      actual: 0,
      buscando: false,
    },
    editando: null,
    avisos: [],
    dialogo: null,
    recientes: lista(leerGuardado(CLAVES.recientes, [])),
    destacados: lista(leerGuardado(CLAVES.destacados, [])),
    ocupado: null,
    arrastrando: false,
    anotar: null,
    autor: texto(leerGuardado(CLAVES.autor, '')),
    version: 0,
    modal: null,
    ajustes: 0,
    modalDatos: null,
    actualizacion: null,
    anotacionActiva: null,
    anotacionesSel: [],
    // The sketch of a drag in an annotation mode: {pagina, tipo, puntos}.
    boceto: null,
    // The page's own context menu: {x, y, items}.
    menu: null,
    firmaPedida: null,
    // Doubtful words of the last recognition, whatever the document, and whether they are listed.
    ocrDudosas: [],
    ocrVerDudosas: false,
    // The recognition going on, page by page (lib/ocr.js `progresoInicial`), or null.
    ocrProgreso: null,
  };
}

const lista = (v) => (Array.isArray(v) ? v : []);
const texto = (v) => (typeof v === 'string' ? v : '');

let estado = estadoInicial();
const suscriptores = [];

export function leerEstado() {
  return estado;
}

export function fijarEstado(cambio) {
  const parcial = typeof cambio === 'function' ? cambio(estado) : cambio;
  estado = { ...estado, ...parcial };
  for (const fn of [...suscriptores]) fn(estado);
}

export function suscribir(fn) {
  suscriptores.push(fn);
  return () => {
    const i = suscriptores.indexOf(fn);
    if (i >= 0) suscriptores.splice(i, 1);
  };
}

// Redraws the component only when the selected value changes.
export function useTienda(selector = (e) => e) {
  const [, forzar] = useReducer((n) => n + 1, 0);
  const selectorRef = useRef(selector);
  const ultimo = useRef();
  selectorRef.current = selector;
  const valor = selector(estado);
  ultimo.current = valor;
  useEffect(() => {
    const revisar = (e) => {
      if (!Object.is(selectorRef.current(e), ultimo.current)) forzar();
    };
    revisar(estado);
    return suscribir(revisar);
  }, []);
  return valor;
}

export function usarEstado() {
  return useTienda((e) => e);
}

export function documentoActivo(e = estado) {
  return e.docs.find((d) => d.info.id === e.activo) ?? null;
}

export function buscarDocumento(id, e = estado) {
  return e.docs.find((d) => d.info.id === id) ?? null;
}

export function actualizarDocumento(id, cambio) {
  fijarEstado((e) => ({
    docs: e.docs.map((d) => {
      if (d.info.id !== id) return d;
      const parcial = typeof cambio === 'function' ? cambio(d) : cambio;
      return { ...d, ...parcial };
    }),
  }));
}

// Notices: at most four on screen, each removed when its own time runs out.
let siguienteAviso = 1;

export function avisar(texto, tipo = 'info', duracion = 5000) {
  const id = siguienteAviso++;
  fijarEstado((e) => ({ avisos: [...e.avisos.slice(-3), { id, texto, tipo }] }));
  setTimeout(() => fijarEstado((e) => ({ avisos: e.avisos.filter((a) => a.id !== id) })), duracion);
  return id;
}

// One question at a time: a new one replaces the open one, whose caller never continues. A
// question may carry `alSustituir`, called when it is replaced, so that the flow waiting on it can
// let go of what it holds.
let siguientePregunta = 1;

export function preguntar(pregunta) {
  return new Promise((resolver) => {
    const anterior = estado.dialogo;
    const dialogo = {
      ...pregunta,
      id: siguientePregunta++,
      responder(boton, valores = {}) {
        if (estado.dialogo === dialogo) fijarEstado({ dialogo: null });
        resolver({ boton, valores });
      },
    };
    fijarEstado({ dialogo });
    anterior?.alSustituir?.();
  });
}

// Promise caches keyed by document id, revision and page; a failed load is dropped for a retry.
const cacheTexto = new Map();
const cacheParrafos = new Map();

function enCache(cache, info, pagina, cargar) {
  const clave = `${info.id}:${info.revision}:${pagina}`;
  let p = cache.get(clave);
  if (!p) {
    p = Promise.resolve()
      .then(cargar)
      .catch((e) => {
        if (cache.get(clave) === p) cache.delete(clave);
        throw e;
      });
    cache.set(clave, p);
  }
  return p;
}

export const enCacheTexto = (info, pagina, cargar) => enCache(cacheTexto, info, pagina, cargar);
export const enCacheParrafos = (info, pagina, cargar) => enCache(cacheParrafos, info, pagina, cargar);

export function olvidarDocumento(id) {
  const prefijo = `${id}:`;
  for (const cache of [cacheTexto, cacheParrafos]) {
    for (const clave of [...cache.keys()]) if (clave.startsWith(prefijo)) cache.delete(clave);
  }
}

export function nuevaPestana(info, e = estado) {
  const inicial = preferencias.presentacion.zoomInicial;
  const numero = /^\d+$/.test(String(inicial)) ? Number(inicial) : NaN;
  return {
    info,
    zoom: Number.isFinite(numero) ? numero / 100 : 1,
    ajuste: Number.isFinite(numero) ? null : inicial,
    pagina: 0,
    rotacionVista: 0,
    seleccion: null,
    paginasSel: [0],
    destacado: !!info.ruta && e.destacados.includes(info.ruta),
  };
}

export function anotarReciente(info) {
  if (!info?.ruta) return;
  const max = Math.max(0, Number(preferencias.documentos.maxRecientes) || 0);
  const registro = { ruta: info.ruta, nombre: info.nombre, abierto: Date.now() };
  const recientes = [registro, ...estado.recientes.filter((r) => r.ruta !== info.ruta)].slice(0, max);
  guardarLocal(CLAVES.recientes, recientes);
  fijarEstado({ recientes });
}

// For tests: the store as at page load.
export function reiniciarEstado() {
  estado = estadoInicial();
  cacheTexto.clear();
  cacheParrafos.clear();
  for (const fn of [...suscriptores]) fn(estado);
}
