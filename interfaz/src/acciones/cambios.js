// How actions reach the engine and how their failures reach the user.
import { servicios } from '../servicios.js';
import {
  actualizarDocumento,
  avisar,
  buscarDocumento,
  documentoActivo,
  fijarEstado,

  olvidarDocumento,
  preguntar,
} from '../estado/tienda.js';
import { esCambioParcial, resumenTrasCambio } from '../lib/resumen.js';
import { esAviso, textoError } from '../lib/texto.js';
import { firmasValidadas } from './firma_validacion.js';

export function mostrarError(e) {
  const texto = textoError(e);
  avisar(texto, esAviso(texto) ? 'pendiente' : 'error', 7000);
}

// Document search hooks itself in here, so a refresh reruns an open search.
const trasRefrescar = [];
export function alRefrescar(fn) {
  trasRefrescar.push(fn);
}

// A summary older than the one installed is dropped: two changes in flight may answer out of order.
export function refrescarDocumento(info) {
  const actual = buscarDocumento(info.id);
  if (actual && info.revision < actual.info.revision) return;
  olvidarDocumento(info.id);
  actualizarDocumento(info.id, (d) => {
    const total = info.paginas.length;
    return {
      info,
      pagina: Math.max(0, Math.min(d.pagina, total - 1)),
      paginasSel: d.paginasSel.filter((p) => p < total),
      seleccion: null,
    };
  });
  fijarEstado({ editando: null });
  for (const fn of trasRefrescar) fn(info);
}

export async function conOcupado(texto, trabajo) {
  fijarEstado({ ocupado: texto });
  try {
    return await trabajo();
  } catch (e) {
    mostrarError(e);
    return undefined;
  } finally {
    fijarEstado({ ocupado: null });
  }
}

// At most three attempts; true once the document is unlocked. `alSustituir` goes with each
// question (see `preguntar`).
export async function pedirContrasenaPermisos(doc, alSustituir) {
  for (let intento = 0; intento < 3; intento++) {
    const { boton, valores } = await preguntar({
      titulo: 'Contraseña de permisos',
      texto:
        `«${doc.info.nombre}» tiene restricciones de seguridad que no permiten este cambio.` +
        (intento > 0 ? ' La contraseña no es correcta.' : '') +
        ' Escribe la contraseña de permisos para continuar.',
      campos: [{ id: 'contrasena', etiqueta: 'Contraseña de permisos', tipo: 'texto', valor: '' }],
      botones: [
        { etiqueta: 'Cancelar', valor: 'cancelar' },
        { etiqueta: 'Aceptar', valor: 'aceptar', principal: true },
      ],
      alSustituir,
    });
    if (boton !== 'aceptar') return false;
    try {
      const info = await servicios.llamar('desbloquear_permisos', {
        id: doc.info.id,
        contrasena: valores.contrasena ?? '',
      });
      actualizarDocumento(doc.info.id, { info });
      return true;
    } catch (e) {
      if (textoError(e).includes('no es correcta')) continue;
      mostrarError(e);
      return false;
    }
  }
  return false;
}

// Thrown by a change the user called off on the way (a question cancelled): it ends silently.
export const CANCELADO = Symbol('cancelado');

// Documents whose intact signatures the user agreed to give up, by id.
const firmasCedidas = new Set();

// Most changes follow the signed bytes as updates, but those that write the whole file again break
// every earlier signature when it is saved. Before the first change to a document with intact
// signatures the user is asked once; true goes ahead.
export async function confirmarCambioFirmado(doc) {
  const { id, revision, nombre } = doc.info;
  if (firmasCedidas.has(id)) return true;
  let firmas;
  try {
    firmas = await servicios.firmasDocumento(id);
  } catch {
    return true;
  }
  if (!Array.isArray(firmas) || firmas.length === 0) return true;
  const lista = await firmasValidadas(id, revision);
  if (!lista?.some((f) => f.integridad && f.firma_valida)) return true;
  let seguir = false;
  try {
    seguir = await servicios.confirmar(
      `«${nombre}» tiene firmas digitales válidas. Los cambios se añaden tras lo firmado, pero los que reescriben el documento entero (borrar páginas o comentarios, aplanar, censurar, reconocer texto, optimizar, proteger…) hacen que al guardarlo esas firmas dejen de ser válidas.`,
      'Documento firmado',
    );
  } catch (e) {
    mostrarError(e);
  }
  if (seguir) firmasCedidas.add(id);
  return seguir;
}

// The active document, or a notice and null.
export function documentoOAviso() {
  const doc = documentoActivo();
  if (!doc) avisar('Abre un documento primero.', 'info');
  return doc;
}

// The whole summary for an answer that carries only the pages a change touched: built on the one
// in the store when the change was made on it, else asked for.
async function resumenCompleto(r) {
  if (!esCambioParcial(r)) return r;
  return resumenTrasCambio(buscarDocumento(r.id)?.info, r) ?? (await servicios.infoDocumento(r.id));
}

// The one road of every change to the active document. A change that keeps earlier signatures
// (signing, a time-stamp: both append to the file) says so with `{ incremental: true }`.
export async function aplicarCambio(ocupado, cambio, { incremental = false } = {}) {
  const doc = documentoActivo();
  if (!doc) {
    avisar('Abre un documento primero.', 'info');
    return undefined;
  }
  if (!incremental && !(await confirmarCambioFirmado(doc))) return undefined;
  fijarEstado({ ocupado });
  let repetir = false;
  try {
    const info = await resumenCompleto(await cambio(doc));
    refrescarDocumento(info);
    fijarEstado((e) => ({ version: e.version + 1 }));
    // A new signature is one more to keep: the next change asks again.
    if (incremental) firmasCedidas.delete(doc.info.id);
    return info;
  } catch (e) {
    if (e === 'PERMISOS') {
      fijarEstado({ ocupado: null });
      repetir = await pedirContrasenaPermisos(buscarDocumento(doc.info.id) ?? doc);
    } else if (e !== CANCELADO) {
      mostrarError(e);
    }
  } finally {
    fijarEstado({ ocupado: null });
  }
  return repetir ? aplicarCambio(ocupado, cambio, { incremental }) : undefined;
}

