// Page text for selection and copy, and the document search.
import { servicios } from '../servicios.js';
import {
  actualizarDocumento,
  avisar,
  documentoActivo,
  enCacheTexto,
  fijarEstado,
  leerEstado,
  suscribir,
} from '../estado/tienda.js';
import { extremos, primerResultado, rangoEnPagina, textoDeSeleccion } from '../lib/seleccion.js';
import { alRefrescar, mostrarError } from './cambios.js';
import { puenteVista } from './vista.js';

// Texts that arrived, by document id, revision and page; a new revision uses new keys.
const textos = new Map();
const claveTexto = (info, pagina) => `${info.id}:${info.revision}:${pagina}`;
const avisados = new Set();

export function textoCargado(info, pagina) {
  return textos.get(claveTexto(info, pagina)) ?? null;
}

export function obtenerTexto(info, pagina) {
  const clave = claveTexto(info, pagina);
  return enCacheTexto(info, pagina, () => servicios.textoPagina(info.id, pagina)).then((t) => {
    const nuevo = !textos.has(clave);
    textos.set(clave, t);
    if (nuevo) for (const fn of avisados) fn(info, pagina);
    return t;
  });
}

// Components that draw loaded text redraw when a page's text arrives.
export function alCargarTexto(fn) {
  avisados.add(fn);
  return () => avisados.delete(fn);
}

// The selected characters page by page: [{ pagina, cajas, chars }], loading the text of pages
// not loaded yet. A page whose text cannot be loaded, or with nothing selected, is left out.
export async function trozosDeSeleccion(info, seleccion) {
  if (!seleccion) return [];
  const [ini, fin] = extremos(seleccion);
  const trozos = [];
  for (let p = ini[0]; p <= fin[0]; p++) {
    let t = textoCargado(info, p);
    if (!t) {
      try {
        t = await obtenerTexto(info, p);
      } catch {
        continue;
      }
    }
    const r = rangoEnPagina(seleccion, p, t.chars.length);
    if (!r || r[1] < r[0]) continue;
    trozos.push({ pagina: p, cajas: t.cajas.slice(r[0], r[1] + 1), chars: t.chars.slice(r[0], r[1] + 1) });
  }
  return trozos;
}

export function textoSeleccion() {
  const doc = documentoActivo();
  if (!doc?.seleccion) return null;
  return textoDeSeleccion(doc.seleccion, (p) => textoCargado(doc.info, p));
}

export async function seleccionarTodo(todo) {
  const doc = documentoActivo();
  if (!doc) return;
  if (!todo) {
    actualizarDocumento(doc.info.id, { seleccion: null });
    return;
  }
  let t;
  try {
    t = await obtenerTexto(doc.info, doc.pagina);
  } catch {
    return;
  }
  if (!t.chars.length) return;
  actualizarDocumento(doc.info.id, {
    seleccion: { pagina: doc.pagina, a: 0, b: t.chars.length - 1 },
  });
}

// Search: a generation counter drops answers that arrive after a newer search began.
let generacion = 0;

function fijarBusqueda(parcial) {
  fijarEstado((e) => ({ busqueda: { ...e.busqueda, ...parcial } }));
}

export function abrirBusqueda() {
  if (!documentoActivo()) {
    avisar('Abre un documento para buscar en él.', 'info');
    return;
  }
  fijarBusqueda({ abierta: true });
  setTimeout(() => window.dispatchEvent(new CustomEvent('plumara:seleccionar-busqueda')), 30);
}

function centrarEn(r) {
  puenteVista.centrar(r.pagina, r.cajas?.[0] ?? [0, 0, 0, 0]);
}

export async function buscarTexto(t) {
  fijarBusqueda({ consulta: t, abierta: true });
  const doc = documentoActivo();
  if (!doc || !t.trim()) {
    generacion++;
    fijarBusqueda({ resultados: [], actual: 0, buscando: false });
    return;
  }
  const mia = ++generacion;
  fijarBusqueda({ buscando: true });
  try {
    const resultados = await servicios.buscar(doc.info.id, t, leerEstado().busqueda.mayusculas);
    if (mia !== generacion) return;
    const lista = Array.isArray(resultados) ? resultados : [];
    const pagina = documentoActivo()?.pagina ?? 0;
    const actual = primerResultado(lista, pagina);
    fijarBusqueda({ resultados: lista, actual, buscando: false });
    if (lista.length) centrarEn(lista[actual]);
  } catch (e) {
    if (mia !== generacion) return;
    fijarBusqueda({ buscando: false });
    mostrarError(e);
  }
}

export function siguienteResultado(d) {
  const { resultados, actual } = leerEstado().busqueda;
  if (!resultados.length) return;
  const n = resultados.length;
  const i = (actual + d + n) % n;
  fijarBusqueda({ actual: i });
  centrarEn(resultados[i]);
}

export function cerrarBusqueda() {
  // An answer still on its way belongs to the closed search.
  generacion++;
  fijarBusqueda({ abierta: false, resultados: [], buscando: false });
}

export function alternarMayusculas(texto) {
  fijarBusqueda({ mayusculas: !leerEstado().busqueda.mayusculas });
  return buscarTexto(texto);
}

// A changed document reruns an open search.
alRefrescar(() => {
  const b = leerEstado().busqueda;
  if (b.abierta && b.consulta) buscarTexto(b.consulta);
});

// Results belong to the document they were found in: another active tab reruns an open search
// there (an answer still due for the previous tab is then dropped).
let activoBuscado = leerEstado().activo;
suscribir((e) => {
  if (e.activo === activoBuscado) return;
  activoBuscado = e.activo;
  const b = e.busqueda;
  if (b.abierta && b.consulta) buscarTexto(b.consulta);
  else if (b.resultados.length || b.buscando) {
    generacion++;
    fijarBusqueda({ resultados: [], actual: 0, buscando: false });
  }
});
