// Signing with a certificate: the pending request while its box is drawn, signing itself (with the
// store's PIN when it asks for one), the document time-stamp and the signatures panel.
import { servicios } from '../servicios.js';
import { avisar, documentoActivo, fijarEstado, preguntar, suscribir } from '../estado/tienda.js';
import { preferencias } from '../estado/preferencias.js';
import { lienzoTrazos, peticionApariencia } from '../lib/firma.js';
import { datosDeDireccion } from '../lib/anotaciones_marcas_sellos.js';
import { CANCELADO, aplicarCambio } from './cambios.js';
import { empezarAnotacion, registrarArrastre, terminarAnotacion } from './anotaciones.js';

// The request waiting for its box, with the document it belongs to. It may hold the file's
// password or the PIN, so it lives here and never in the store or the preferences.
let pendiente = null;

// The file certificates of a signing that did not go through, with the passwords typed for them,
// offered again by the next opening of the dialog: {lista, elegido}. A signature forgets them.
let recordados = null;

export function tomarCertificadosRecordados() {
  const r = recordados;
  recordados = null;
  return r;
}

export const firmaPendiente = () => pendiente?.peticion ?? null;
export const olvidarFirmaPendiente = () => {
  pendiente = null;
};

// The mode ending without a box (Escape, another mode, the tab closed or left) drops the request.
suscribir((e) => {
  if (!pendiente) return;
  if (e.anotar?.modo !== 'certificado' || e.activo !== pendiente.doc || !e.docs.some((d) => d.info.id === pendiente.doc))
    pendiente = null;
});

export function abrirDialogoCertificado(datos = null) {
  if (!documentoActivo()) {
    avisar('Abre un documento primero.', 'info');
    return;
  }
  fijarEstado({ modal: 'certificado', modalDatos: datos });
}

export const abrirPanelFirmas = () => fijarEstado((e) => ({ panelDer: 'firmas', version: e.version + 1 }));

// The saved handwritten signature as PNG bytes, or null without one (or without a canvas).
export function firmaGuardadaPng(firma = preferencias.firmas?.firma) {
  if (!firma) return null;
  if (firma.tipo === 'imagen') return firma.imagen ? datosDeDireccion(firma.imagen) : null;
  if (firma.tipo !== 'trazos' || typeof document === 'undefined') return null;
  const { ancho, alto, trazos } = lienzoTrazos(firma);
  const lienzo = document.createElement('canvas');
  lienzo.width = ancho;
  lienzo.height = alto;
  const g = lienzo.getContext?.('2d');
  if (!g) return null;
  g.strokeStyle = preferencias.firmas.colorTinta || '#1d2a5c';
  g.lineWidth = 4;
  g.lineCap = 'round';
  g.lineJoin = 'round';
  for (const t of trazos) {
    g.beginPath();
    t.forEach(([x, y], i) => (i ? g.lineTo(x, y) : g.moveTo(x, y)));
    g.stroke();
  }
  const url = lienzo.toDataURL('image/png');
  return url.startsWith('data:image/png') ? datosDeDireccion(url) : null;
}

export const aparienciaAPeticion = (ap) => peticionApariencia(ap, () => firmaGuardadaPng());

// Keeps the request until a box is drawn in the mode `certificado`.
export function esperarCaja(peticion, certificados = null) {
  const doc = documentoActivo();
  if (!doc) return;
  empezarAnotacion('certificado', null, null, { fijo: false });
  pendiente = { peticion, doc: doc.info.id, certificados };
  avisar('Arrastra en la página para dibujar el recuadro de la firma.', 'info', 5000);
}

async function pedirPin() {
  fijarEstado({ ocupado: null });
  const { boton, valores } = await preguntar({
    titulo: 'PIN del almacén de certificados',
    campos: [{ id: 'pin', etiqueta: 'PIN', tipo: 'texto', valor: '', oculto: true }],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Aceptar', valor: 'aceptar', principal: true },
    ],
  });
  fijarEstado({ ocupado: 'Firmando…' });
  return boton === 'aceptar' ? String(valores.pin ?? '') : null;
}

// Signs the active document; a store that asks for its PIN ("PIN") gets it and the request goes
// again. The request's password or PIN is dropped whatever the outcome; `certificados` (the
// dialog's file certificates) are kept for the dialog only when signing fails.
export async function enviarFirma(peticion, certificados = null) {
  pendiente = null;
  recordados = null;
  let p = { ...peticion };
  let ltv = null;
  try {
    const info = await aplicarCambio('Firmando…', async (doc) => {
      for (;;) {
        try {
          const r = await servicios.firmarCertificado(doc.info.id, p);
          ltv = r?.ltv ?? null;
          return r.documento;
        } catch (e) {
          if (e !== 'PIN' || p.origen !== 'llavero') throw e;
          const pin = await pedirPin();
          if (pin == null) throw CANCELADO;
          p = { ...p, contrasena: pin };
        }
      }
    }, { incremental: true });
    if (!info) {
      recordados = certificados;
      return undefined;
    }
    abrirPanelFirmas();
    const nota = typeof ltv === 'string' && ltv.startsWith('No se pudo') ? ` ${ltv}` : '';
    avisar(`Documento firmado.${nota} Guárdalo para conservar la firma.`, 'ok', 7000);
    return info;
  } finally {
    p = null;
  }
}

// The mode `certificado`: the drawn box completes the pending request.
registrarArrastre('certificado', (pagina, caja) => {
  const espera = pendiente;
  pendiente = null;
  terminarAnotacion();
  if (espera) return enviarFirma({ ...espera.peticion, pagina, caja }, espera.certificados);
  return undefined;
});

export async function sellarDocumento() {
  if (!documentoActivo()) {
    avisar('Abre un documento primero.', 'info');
    return undefined;
  }
  const tsa = preferencias.firmas.tsa;
  const si = await servicios
    .confirmar(`Se pedirá un sello de tiempo a ${tsa} y se añadirá al documento (§12.8.5).`, 'Marca de hora')
    .catch(() => false);
  if (!si) return undefined;
  const info = await aplicarCambio('Pidiendo sello de tiempo…', (doc) => servicios.sellarDocumento(doc.info.id, tsa), {
    incremental: true,
  });
  if (info) abrirPanelFirmas();
  return info;
}

export function validarTodas() {
  if (!documentoActivo()) {
    avisar('Abre un documento primero.', 'info');
    return;
  }
  abrirPanelFirmas();
}

export const ACCIONES_CERTIFICADO = {
  'certificado.firmar': () => abrirDialogoCertificado(),
  'firmas.sellar': () => sellarDocumento(),
  'firmas.validar': () => validarTodas(),
};
