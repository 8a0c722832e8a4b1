// The life of a document in the page: open, save, close, undo and redo, star, session.
import { enMotor, servicios, ventana } from '../servicios.js';
import { CLAVES, guardarLocal, leerGuardado } from '../estado/almacen.js';
import { preferencias } from '../estado/preferencias.js';
import {
  anotarReciente,
  avisar,
  buscarDocumento,
  documentoActivo,
  fijarEstado,
  leerEstado,
  nuevaPestana,
  olvidarDocumento,
  preguntar,
} from '../estado/tienda.js';
import { esPdf, nombreDeRuta, sinRepetir } from '../lib/texto.js';
import { conOcupado, mostrarError, pedirContrasenaPermisos, refrescarDocumento } from './cambios.js';

// Paths being opened right now: a path that arrives again meanwhile is not opened twice.
const enCurso = new Map();

export function abrirArchivo(ruta) {
  const abierto = leerEstado().docs.find((d) => d.info.ruta === ruta);
  if (abierto) {
    fijarEstado({ activo: abierto.info.id });
    return Promise.resolve();
  }
  if (enCurso.has(ruta)) return enCurso.get(ruta);
  // Ends with the opening, or when its password question is replaced by another one (the opening
  // then never goes on, and the path must not stay taken).
  let fin;
  const p = new Promise((resolver, rechazar) => (fin = { resolver, rechazar }));
  const soltar = () => {
    if (enCurso.get(ruta) === p) enCurso.delete(ruta);
  };
  enCurso.set(ruta, p);
  const terminar = () => {
    soltar();
    fin.resolver();
  };
  abrirConContrasena(ruta, terminar).then(terminar, (e) => {
    soltar();
    fin.rechazar(e);
  });
  return p;
}

async function abrirConContrasena(ruta, alSustituir) {
  let contrasena;
  try {
    for (let intento = 1; intento <= 4; intento++) {
      fijarEstado({ ocupado: 'Abriendo…' });
      try {
        const info = await servicios.abrir(ruta, contrasena);
        agregarPestana(info);
        return;
      } catch (e) {
        if (e !== 'CONTRASENA') {
          mostrarError(e);
          return;
        }
      }
      fijarEstado({ ocupado: null });
      if (intento === 4) return;
      const { boton, valores } = await preguntar({
        titulo: 'Documento protegido',
        texto:
          `${nombreDeRuta(ruta)} está protegido con contraseña.` +
          (intento > 1 ? ' La contraseña no es correcta.' : ''),
        campos: [{ id: 'contrasena', etiqueta: 'Contraseña', tipo: 'texto', valor: '' }],
        botones: [
          { etiqueta: 'Cancelar', valor: 'cancelar' },
          { etiqueta: 'Abrir', valor: 'abrir', principal: true },
        ],
        alSustituir,
      });
      if (boton !== 'abrir') return;
      contrasena = valores.contrasena ?? '';
    }
  } finally {
    fijarEstado({ ocupado: null });
  }
}

export async function abrirArchivos(carpeta) {
  let rutas;
  try {
    rutas = await servicios.elegirPdf(true, 'Abrir', carpeta);
  } catch {
    return;
  }
  for (const ruta of rutas ?? []) await abrirArchivo(ruta);
}

export function agregarPestana(info) {
  fijarEstado((e) => ({
    docs: [...e.docs, nuevaPestana(info, e)],
    activo: info.id,
    editando: null,
    ...(e.herramienta ? {} : { panelIzq: true }),
  }));
  anotarReciente(info);
  guardarSesion();
}

// `alSustituir` goes with every question the save asks (see `preguntar`).
// The folder of a saved document's path, or null for one never saved.
export function carpetaDe(ruta) {
  if (!ruta) return null;
  const i = ruta.lastIndexOf('/');
  return i > 0 ? ruta.slice(0, i) : i === 0 ? '/' : null;
}

export async function guardarDocumento(comoDestino = false, alSustituir) {
  const doc = documentoActivo();
  if (!doc) return;
  let ruta = null;
  if (comoDestino || !doc.info.ruta) {
    try {
      ruta = await servicios.elegirDestino(doc.info.nombre, 'Guardar como', carpetaDe(doc.info.ruta));
    } catch (e) {
      mostrarError(e);
      return;
    }
    if (!ruta) return;
  }
  fijarEstado({ ocupado: 'Guardando…' });
  let info;
  try {
    info = await servicios.guardar(doc.info.id, ruta);
  } catch (e) {
    fijarEstado({ ocupado: null });
    if (e === 'PERMISOS') {
      const actual = buscarDocumento(doc.info.id);
      if (actual && (await pedirContrasenaPermisos(actual, alSustituir))) {
        return guardarDocumento(comoDestino, alSustituir);
      }
      return;
    }
    mostrarError(e);
    return;
  }
  fijarEstado({ ocupado: null });
  fijarEstado((e) => ({
    docs: e.docs.map((d) =>
      d.info.id === info.id
        ? { ...d, info, destacado: !!info.ruta && e.destacados.includes(info.ruta) }
        : d,
    ),
  }));
  anotarReciente(info);
  guardarSesion();
  avisar(`Guardado: ${info.nombre}`, 'ok', 2500);
}

export async function cerrarPestana(id = leerEstado().activo, alSustituir) {
  const doc = buscarDocumento(id);
  if (!doc) return;
  if (doc.info.modificado && preferencias.documentos.avisarCambiosSinGuardar) {
    fijarEstado({ activo: id });
    const { boton } = await preguntar({
      titulo: 'Cambios sin guardar',
      texto: `¿Quieres guardar los cambios de «${doc.info.nombre}» antes de cerrarlo?`,
      botones: [
        { etiqueta: 'Cancelar', valor: 'cancelar' },
        { etiqueta: 'No guardar', valor: 'no' },
        { etiqueta: 'Guardar', valor: 'guardar', principal: true },
      ],
      alSustituir,
    });
    if (boton !== 'no' && boton !== 'guardar') return;
    if (boton === 'guardar') {
      // The save is of this document, even if another tab became active meanwhile.
      if (!buscarDocumento(id)) return;
      fijarEstado({ activo: id });
      await guardarDocumento(false, alSustituir);
      if (buscarDocumento(id)?.info.modificado) return;
    }
  }
  try {
    await servicios.cerrar(id);
  } catch {
    // The tab goes all the same.
  }
  olvidarDocumento(id);
  fijarEstado((e) => {
    const i = e.docs.findIndex((d) => d.info.id === id);
    if (i < 0) return {};
    const docs = e.docs.filter((d) => d.info.id !== id);
    let activo = e.activo;
    if (activo === id) activo = docs.length ? docs[Math.min(i, docs.length - 1)].info.id : null;
    return { docs, activo, editando: null };
  });
  guardarSesion();
}

function enCampoDeTexto() {
  const a = document.activeElement;
  return !!a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA' || a.isContentEditable);
}

export async function deshacerRehacer(deshacer = true) {
  if (enCampoDeTexto()) {
    // WebKit refuses undo from script; inside the application the shell runs it.
    if (enMotor) ventana.edicion(deshacer ? 'Undo' : 'Redo').catch(() => {});
    else document.execCommand(deshacer ? 'undo' : 'redo');
    return;
  }
  const doc = documentoActivo();
  if (!doc) return;
  const descripcion = deshacer ? doc.info.deshacer : doc.info.rehacer;
  if (descripcion == null) {
    avisar(deshacer ? 'No hay nada que deshacer.' : 'No hay nada que rehacer.');
    return;
  }
  const info = await conOcupado(deshacer ? 'Deshaciendo…' : 'Rehaciendo…', () =>
    deshacer ? servicios.deshacer(doc.info.id) : servicios.rehacer(doc.info.id),
  );
  if (!info) return;
  refrescarDocumento(info);
  avisar(`${deshacer ? 'Deshecho' : 'Rehecho'}: ${descripcion}`, 'info', 2500);
}

export function alternarDestacado(id) {
  const doc = buscarDocumento(id);
  if (!doc) return;
  const ruta = doc.info.ruta;
  if (!ruta) {
    avisar('Guarda el documento para poder destacarlo.');
    return;
  }
  const antes = leerEstado().destacados;
  const destacados = antes.includes(ruta) ? antes.filter((r) => r !== ruta) : [...antes, ruta];
  guardarLocal(CLAVES.destacados, destacados);
  fijarEstado((e) => ({
    destacados,
    docs: e.docs.map((d) => (d.info.id === id ? { ...d, destacado: !d.destacado } : d)),
  }));
}

export function guardarSesion() {
  guardarLocal(
    CLAVES.sesion,
    leerEstado()
      .docs.map((d) => d.info.ruta)
      .filter((r) => !!r),
  );
}

// Opens the last session's paths (when restoring is on) and then the paths waiting in the engine.
export async function abrirIniciales() {
  let esperando;
  try {
    esperando = await servicios.archivosIniciales();
  } catch {
    return;
  }
  let sesion = [];
  if (preferencias.documentos.restaurarSesion) {
    const guardada = leerGuardado(CLAVES.sesion, []);
    sesion = Array.isArray(guardada) ? guardada.filter((r) => typeof r === 'string') : [];
  }
  const rutas = sinRepetir([...sesion, ...(Array.isArray(esperando) ? esperando : [])]);
  for (const ruta of rutas) await abrirArchivo(ruta);
}

// Paths from a drop or from "abrir-archivos": all PDF openings start at once.
export function abrirRecibidos(rutas) {
  const pdfs = (Array.isArray(rutas) ? rutas : []).filter(esPdf);
  return Promise.all(pdfs.map((r) => abrirArchivo(r)));
}

// The shell's close request for the main window. A request that comes while the flow runs is
// ignored; a flow whose question was replaced by another one never goes on, and is over.
let cierre = null;
export async function cerrarVentana() {
  if (cierre) return;
  const modificados = leerEstado()
    .docs.filter((d) => d.info.modificado)
    .map((d) => d.info.id);
  const mio = {};
  cierre = mio;
  const terminado = () => {
    if (cierre === mio) cierre = null;
  };
  try {
    for (const id of modificados) {
      await cerrarPestana(id, terminado);
      if (buscarDocumento(id)) return;
    }
    await ventana.destruir();
  } catch (e) {
    mostrarError(e);
  } finally {
    terminado();
  }
}
