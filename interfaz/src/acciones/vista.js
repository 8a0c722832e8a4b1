// Zoom and navigation of the active document, and the bridge to the mounted document view.
import { servicios } from '../servicios.js';
import { actualizarDocumento, avisar, documentoActivo, preguntar } from '../estado/tienda.js';
import { limitarCaja, limitarZoom, pasoZoom as siguientePaso, zoomAjuste as ajusteDe } from '../lib/vista.js';

const inerte = () => ({
  tamano: () => ({ ancho: 1000, alto: 800 }),
  irA: () => {},
  posicion: () => ({ pagina: 0, y: 0 }),
  alinearX: () => {},
  centrar: () => {},
});

// The mounted view replaces these operations; the defaults answer until one is mounted.
export const puenteVista = inerte();

export function instalarPuente(ops) {
  Object.assign(puenteVista, ops);
  return () => Object.assign(puenteVista, inerte());
}

// Content boxes by document id, revision and page; never emptied (a new revision has new keys).
const cajas = new Map();
const claveCaja = (info, pagina) => `${info.id}:${info.revision}:${pagina}`;

export function cajaCacheada(info, pagina) {
  return cajas.get(claveCaja(info, pagina)) ?? null;
}

export async function cajaContenido(info, pagina) {
  const clave = claveCaja(info, pagina);
  if (cajas.has(clave)) return cajas.get(clave);
  const p = info.paginas[pagina];
  let caja;
  try {
    caja = limitarCaja(await servicios.llamar('caja_contenido', { id: info.id, pagina }), p);
  } catch {
    caja = [0, 0, p.ancho, p.alto];
  }
  cajas.set(clave, caja);
  return caja;
}

export function zoomAjuste(doc, regla) {
  const t = puenteVista.tamano();
  const total = doc.info.paginas.length;
  const i = doc.pagina >= 0 && doc.pagina < total ? doc.pagina : 0;
  return ajusteDe(
    regla,
    { W: t.ancho, H: t.alto },
    doc.info.paginas[i],
    doc.rotacionVista,
    cajaCacheada(doc.info, i),
  );
}

export async function fijarZoom(valor) {
  const doc = documentoActivo();
  if (!doc) return;
  if (typeof valor === 'number') {
    if (!Number.isFinite(valor)) return;
    actualizarDocumento(doc.info.id, { zoom: limitarZoom(valor), ajuste: null });
    return;
  }
  if (valor === 'visible') {
    const total = doc.info.paginas.length;
    const i = doc.pagina >= 0 && doc.pagina < total ? doc.pagina : 0;
    const caja = await cajaContenido(doc.info, i);
    const actual = documentoActivo();
    if (!actual || actual.info.id !== doc.info.id) return;
    actualizarDocumento(doc.info.id, { zoom: zoomAjuste(actual, 'visible'), ajuste: 'visible' });
    setTimeout(() => puenteVista.alinearX(i, caja[0]), 30);
    return;
  }
  if (['real', 'pagina', 'ancho'].includes(valor)) {
    actualizarDocumento(doc.info.id, { zoom: zoomAjuste(doc, valor), ajuste: valor });
  }
}

export function pasoZoom(dir) {
  const doc = documentoActivo();
  if (!doc) return;
  fijarZoom(siguientePaso(doc.zoom, dir));
}

export function irAPagina(pagina, y) {
  const doc = documentoActivo();
  if (!doc || !Number.isFinite(pagina)) return;
  const p = Math.max(0, Math.min(doc.info.paginas.length - 1, Math.trunc(pagina)));
  actualizarDocumento(doc.info.id, { pagina: p });
  puenteVista.irA(p, y);
}

export function girarVista(grados) {
  const doc = documentoActivo();
  if (!doc) return;
  actualizarDocumento(doc.info.id, { rotacionVista: (doc.rotacionVista + grados + 360) % 360 });
}

export async function dialogoIrAPagina() {
  const doc = documentoActivo();
  if (!doc) return;
  const total = doc.info.paginas.length;
  const { boton, valores } = await preguntar({
    titulo: 'Ir a la página',
    campos: [
      { id: 'pagina', etiqueta: `Página (1–${total})`, tipo: 'numero', valor: doc.pagina + 1, min: 1, max: total },
    ],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Ir', valor: 'ir', principal: true },
    ],
  });
  const n = parseFloat(valores.pagina);
  if (boton === 'ir' && Number.isFinite(n)) irAPagina(n - 1);
}

export async function dialogoZoom() {
  const doc = documentoActivo();
  if (!doc) return;
  const { boton, valores } = await preguntar({
    titulo: 'Ampliar o reducir a',
    campos: [
      { id: 'zoom', etiqueta: 'Ampliación (%)', tipo: 'numero', valor: Math.round(doc.zoom * 100), min: 10, max: 800 },
    ],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Aceptar', valor: 'aceptar', principal: true },
    ],
  });
  const n = parseFloat(valores.zoom);
  if (boton === 'aceptar' && Number.isFinite(n)) fijarZoom(n / 100);
}

export function vistaPendiente(etiqueta) {
  avisar(`Aún no disponible: ${etiqueta}, prevista para la V2 de Plumara.`, 'pendiente');
}
