// Validation results of digital signatures, cached per document, its revision and the trusted
// roots; shared by the signatures panel, the status bar and the field badges.
import { useEffect, useReducer } from 'preact/hooks';
import { servicios } from '../servicios.js';
import { preferencias, suscribirPreferencias } from '../estado/preferencias.js';
import { claveValidacion } from '../lib/firma.js';
import { textoError } from '../lib/texto.js';

// id → {clave, lista, err, validando}
const cache = new Map();
const oyentes = new Set();

const avisarCambio = () => {
  for (const fn of [...oyentes]) fn();
};

const raicesActuales = () => (Array.isArray(preferencias.firmas?.raices) ? preferencias.firmas.raices : []);
export const claveActual = (revision) => claveValidacion(revision, raicesActuales());

export const entradaValidacion = (id) => cache.get(id) ?? null;

// For tests.
export function olvidarValidaciones() {
  cache.clear();
  avisarCambio();
}

// id → the request running for it: {clave, promesa}.
const enCurso = new Map();

// Settles once the entry for this revision holds its answer (a running request is awaited, not
// repeated).
export function validarFirmas(id, revision, enLinea = !!preferencias.firmas?.validarEnLinea, forzar = false) {
  const raices = [...raicesActuales()];
  const clave = claveValidacion(revision, raices);
  const previa = cache.get(id);
  if (!forzar && previa && previa.clave === clave && (previa.lista || previa.validando)) {
    const corriendo = enCurso.get(id);
    return corriendo?.clave === clave ? corriendo.promesa : Promise.resolve();
  }
  // A forced revalidation keeps showing the old results until the new ones arrive.
  cache.set(id, { clave, lista: previa?.clave === clave ? previa.lista : null, err: null, validando: true });
  avisarCambio();
  const promesa = (async () => {
    let nueva;
    try {
      const lista = await servicios.validarFirmas(id, raices, !!enLinea);
      nueva = { clave, lista: Array.isArray(lista) ? lista : [], err: null, validando: false };
    } catch (e) {
      nueva = { clave, lista: null, err: textoError(e), validando: false };
    }
    if (enCurso.get(id)?.promesa === promesa) enCurso.delete(id);
    if (cache.get(id)?.clave !== clave) return;
    cache.set(id, nueva);
    avisarCambio();
  })();
  enCurso.set(id, { clave, promesa });
  return promesa;
}

// The validated signatures of a document's revision, from the shared cache or a new request;
// null when validation failed.
export async function firmasValidadas(id, revision) {
  await validarFirmas(id, revision);
  const e = cache.get(id);
  return e && e.clave === claveActual(revision) ? e.lista : null;
}

// The entry of a document when it matches its revision and the current roots; with `querida`
// a validation starts whenever these change.
export function useValidacion(info, querida) {
  const [, redibujar] = useReducer((n) => n + 1, 0);
  useEffect(() => {
    oyentes.add(redibujar);
    const quitar = suscribirPreferencias(redibujar);
    return () => {
      oyentes.delete(redibujar);
      quitar();
    };
  }, []);
  const clave = info ? claveActual(info.revision) : null;
  useEffect(() => {
    if (info && querida) validarFirmas(info.id, info.revision);
  }, [info?.id, clave, querida]);
  if (!info) return null;
  const e = cache.get(info.id);
  return e && e.clave === clave ? e : null;
}
