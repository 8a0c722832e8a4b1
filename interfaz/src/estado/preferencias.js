// User preferences: fixed defaults per section, merged with what local storage holds.
import { CLAVES, guardarLocal } from './almacen.js';

const NO_LEIDO = Symbol('ilegible');

export const PREFERENCIAS_INICIALES = Object.freeze({
  general: { tema: 'sistema', teclasUnaTecla: false },
  documentos: { restaurarSesion: false, maxRecientes: 30, avisarCambiosSinGuardar: true },
  presentacion: { zoomInicial: 'ancho', suavizarTexto: true },
  comentarios: {
    colorResaltado: '#f2d98b',
    abrirPanelAlComentar: true,
    mantenerHerramienta: false,
    predeterminados: {},
  },
  sellos: { personalizados: [] },
  formularios: { resaltarCampos: true, colorCampos: '#ecf1fc', mostrarSiempre: false },
  firmas: {
    firma: null,
    iniciales: null,
    colorTinta: '#1d2a5c',
    raices: [],
    tsa: 'http://timestamp.digicert.com',
    validarEnLinea: false,
    apariencias: [
      apariencia('estandar', 'Estándar', 'nombre'),
      apariencia('manuscrita', 'Firma manuscrita', 'firma'),
    ],
    aparienciaUltima: 'estandar',
  },
  censura: { relleno: '#000000', texto: '', tamano: 9 },
  seguridad: { confirmarQuitarSeguridad: true },
  identidad: { nombre: '', iniciales: '', organizacion: '', correo: '' },
  idioma: { interfaz: 'es' },
  unidades: { unidad: 'mm' },
  actualizaciones: { comprobar: true },
});

function apariencia(id, nombre, grafico) {
  return {
    id,
    nombre,
    grafico,
    mostrar: {
      nombre: true,
      fecha: true,
      motivo: true,
      ubicacion: true,
      dn: false,
      version: false,
    },
    etiquetas: true,
    direccion: 'auto',
  };
}

const copiar = (v) => structuredClone(v);

function leerTexto(almacen, clave) {
  const texto = almacen?.getItem(clave);
  if (texto == null || texto === '') return undefined;
  try {
    return JSON.parse(texto);
  } catch {
    return NO_LEIDO;
  }
}

// The preferences as the page loads them from a storage object (localStorage or a stand-in).
export function cargarPreferencias(almacen = globalThis.localStorage) {
  const prefs = copiar(PREFERENCIAS_INICIALES);
  let guardadas, tema, autor;
  try {
    guardadas = leerTexto(almacen, CLAVES.prefs);
    tema = leerTexto(almacen, CLAVES.tema);
    autor = leerTexto(almacen, CLAVES.autor);
  } catch {
    return prefs;
  }
  if ([guardadas, tema, autor].includes(NO_LEIDO)) return prefs;
  const hayGuardadas = guardadas !== undefined && guardadas !== null && typeof guardadas === 'object';
  if (hayGuardadas) {
    for (const seccion of Object.keys(prefs)) {
      const s = guardadas[seccion];
      if (s && typeof s === 'object' && !Array.isArray(s)) Object.assign(prefs[seccion], copiar(s));
    }
  }
  if (tema !== undefined && tema !== null && !hayGuardadas) prefs.general.tema = tema;
  if (typeof autor === 'string' && autor && !prefs.identidad.nombre) prefs.identidad.nombre = autor;
  return prefs;
}

export let preferencias = cargarPreferencias();
const suscriptores = [];

// False when local storage did not take them (they still apply in this run).
export function guardarPreferencias(nuevas) {
  preferencias = copiar(nuevas);
  const guardadas = guardarLocal(CLAVES.prefs, preferencias);
  for (const fn of [...suscriptores]) fn(preferencias);
  return guardadas;
}

export function fijarPreferencias(seccion, parcial) {
  return guardarPreferencias({ ...preferencias, [seccion]: { ...preferencias[seccion], ...parcial } });
}

export function suscribirPreferencias(fn) {
  suscriptores.push(fn);
  return () => {
    const i = suscriptores.indexOf(fn);
    if (i >= 0) suscriptores.splice(i, 1);
  };
}

// For tests: reread local storage as at page load.
export function recargarPreferencias() {
  preferencias = cargarPreferencias();
  return preferencias;
}

const FACTORES = { mm: 25.4 / 72, cm: 2.54 / 72, in: 1 / 72, pt: 1 };

export function formatoMedida(puntos, unidad = preferencias.unidades.unidad) {
  const u = FACTORES[unidad] ? unidad : 'pt';
  const decimales = u === 'pt' ? 0 : u === 'in' ? 2 : 1;
  return `${(puntos * FACTORES[u]).toFixed(decimales).replace('.', ',')} ${u}`;
}

export function aPuntos(valor, unidad = preferencias.unidades.unidad) {
  const u = FACTORES[unidad] ? unidad : 'pt';
  return Number(valor) / FACTORES[u];
}

export function colorHex(texto) {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(String(texto).trim());
  if (!m) return [0, 0, 0];
  return [m[1], m[2], m[3]].map((h) => parseInt(h, 16) / 255);
}
