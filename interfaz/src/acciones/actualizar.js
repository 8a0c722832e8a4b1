// Application updates: the quiet check after start and every day, the manual check of the menu
// "Ayuda › Buscar actualizaciones", the offer and the installation with its progress.
import { escuchar } from '../lib/puente.js';
import { BUILD, VERSION } from '../lib/plataforma.js';
import { enMotor, servicios } from '../servicios.js';
import { avisar, fijarEstado, leerEstado, preguntar } from '../estado/tienda.js';

export const PRIMERA_COMPROBACION_MS = 4_000;
export const INTERVALO_COMPROBACION_MS = 86_400_000;

export const VERSION_INSTALADA = `${VERSION} (build ${BUILD})`;

/** The update's version text: its version, then " (build …)" when it names a build. */
export function textoVersion(a) {
  return a.build ? `${a.version} (build ${a.build})` : a.version;
}

function fijarActualizacion(cambio) {
  const a = leerEstado().actualizacion;
  if (a) fijarEstado({ actualizacion: { ...a, ...cambio } });
}

export async function comprobarActualizacion() {
  const r = await servicios.actualizacionBuscar();
  if (r) {
    const progreso = leerEstado().actualizacion?.progreso ?? null;
    fijarEstado({
      actualizacion: {
        tienda: !!r.tienda,
        version: r.version,
        build: r.build,
        notas: r.notas ?? '',
        progreso,
        oculta: false,
      },
    });
  } else {
    fijarEstado({ actualizacion: null });
  }
  return r;
}

export async function comprobarEnSilencio() {
  try {
    return await comprobarActualizacion();
  } catch {
    return undefined;
  }
}

export async function buscarActualizaciones() {
  if (!enMotor) {
    avisar('Las actualizaciones solo se comprueban en la aplicación de escritorio.', 'pendiente');
    return;
  }
  fijarEstado({ ocupado: 'Buscando actualizaciones…' });
  let r;
  try {
    r = await comprobarActualizacion();
  } catch {
    fijarEstado({ ocupado: null });
    await preguntar({
      titulo: 'Buscar actualizaciones',
      texto:
        'No se ha podido comprobar si hay una versión nueva. Revisa la conexión a Internet e inténtalo más tarde.',
      botones: [{ valor: 'aceptar', etiqueta: 'Aceptar', principal: true }],
    });
    return;
  }
  fijarEstado({ ocupado: null });
  if (r) {
    fijarActualizacion({ oculta: false });
    await ofrecerActualizacion();
    return;
  }
  await preguntar({
    titulo: 'Plumara está al día',
    logotipo: true,
    texto: `Tienes la última versión, ${VERSION_INSTALADA}.`,
    botones: [{ valor: 'aceptar', etiqueta: 'Aceptar', principal: true }],
  });
}

/** The offer's text and buttons for an update and n documents with unsaved changes. */
export function preguntaOferta(a, n) {
  let texto = `Hay una versión nueva de Plumara: ${textoVersion(a)}. Tienes la ${VERSION_INSTALADA}.`;
  if (a.notas) texto += `\n\n${a.notas}`;
  texto += a.tienda
    ? '\n\nMicrosoft Store la descargará e instalará. Plumara se cerrará para instalarla.'
    : '\n\nSe descargará e instalará, y Plumara se volverá a abrir.';
  if (n > 0)
    texto += ` Antes guarda ${n === 1 ? 'el documento con cambios' : `los ${n} documentos con cambios`}: si no, los cambios se perderán.`;
  const segundo = n > 0 ? 'Actualizar sin guardar' : a.tienda ? 'Actualizar' : 'Actualizar y reiniciar';
  return {
    titulo: 'Actualizar Plumara',
    logotipo: true,
    texto,
    botones: [
      { valor: 'despues', etiqueta: 'Más tarde' },
      { valor: 'actualizar', etiqueta: segundo, principal: n === 0 },
    ],
  };
}

export function fraccion(p) {
  return p && p.total ? Math.min(1, p.descargado / p.total) : 0;
}

export async function ofrecerActualizacion() {
  const a = leerEstado().actualizacion;
  if (!a || a.progreso != null) return;
  const n = leerEstado().docs.filter((d) => d.info.modificado).length;
  const { boton } = await preguntar(preguntaOferta(a, n));
  if (boton !== 'actualizar') return;
  const dejar = escuchar('actualizacion-progreso', (p) => fijarActualizacion({ progreso: fraccion(p) }));
  try {
    fijarActualizacion({ progreso: 0 });
    await servicios.actualizacionInstalar();
    fijarActualizacion({ progreso: null });
  } catch (e) {
    fijarActualizacion({ progreso: null });
    avisar(typeof e === 'string' ? e : 'No se ha podido instalar la actualización.', 'error', 8000);
    await comprobarEnSilencio();
  } finally {
    dejar();
  }
}

/** Starts the schedule; answers the function that stops it. */
export function programarActualizaciones() {
  if (!enMotor) return () => {};
  let intervalo = null;
  const primera = setTimeout(() => {
    comprobarEnSilencio();
    intervalo = setInterval(comprobarEnSilencio, INTERVALO_COMPROBACION_MS);
  }, PRIMERA_COMPROBACION_MS);
  return () => {
    clearTimeout(primera);
    if (intervalo) clearInterval(intervalo);
  };
}

export const ACCIONES_ACTUALIZAR = {
  buscarActualizaciones,
  ofrecerActualizacion,
};
