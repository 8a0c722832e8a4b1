// Handwritten signatures and fill-in marks placed with a click, and the document's signature
// fields.
import { useEffect, useState } from 'preact/hooks';
import { servicios } from '../servicios.js';
import { avisar, fijarEstado } from '../estado/tienda.js';
import { colorHex, fijarPreferencias, preferencias } from '../estado/preferencias.js';
import { cajaFirmaImagen, trazosEnPagina } from '../lib/anotaciones_marcas.js';
import { datosDeDireccion } from '../lib/anotaciones_marcas_sellos.js';
import { aplicarCambio } from './cambios.js';
import { autorActual, empezarAnotacion, registrarClic, terminarAnotacion, trasUsar } from './anotaciones.js';
import { tamanoNatural } from './anotaciones_marcas_sellos.js';
import { irAPagina } from './vista.js';

export const abrirDialogoFirma = (cual) => fijarEstado({ modal: 'firma', modalDatos: { cual } });

export function colocar(cual) {
  if (preferencias.firmas[cual]) empezarAnotacion('firma', cual);
  else abrirDialogoFirma(cual);
}

// Saves a signature; false when local storage did not take it.
export function guardarFirma(cual, firma) {
  return fijarPreferencias('firmas', { [cual]: firma });
}

export async function colocarFirma(pagina, cual, x, y) {
  const firma = preferencias.firmas[cual];
  if (!firma) return undefined;
  const autor = await autorActual();
  let info;
  if (firma.tipo === 'trazos') {
    const trazos = trazosEnPagina(firma, cual, x, y);
    const color = colorHex(preferencias.firmas.colorTinta || '#1d2a5c');
    info = await aplicarCambio('Firmando…', (doc) => servicios.agregarFirmaTrazos(doc.info.id, pagina, trazos, color, autor));
  } else {
    const [w, h] = await tamanoNatural(firma.imagen);
    const caja = cajaFirmaImagen(cual, w, h, x, y);
    const imagen = [...datosDeDireccion(firma.imagen)];
    info = await aplicarCambio('Firmando…', (doc) => servicios.agregarFirmaImagen(doc.info.id, pagina, caja, imagen, autor));
  }
  if (info) terminarAnotacion();
  return info;
}

const MARCAS = { cruz: 'Cruz', check: 'Verificacion', punto: 'Punto', circulo: 'Circulo', linea: 'Linea' };

export async function agregarMarca(pagina, modo, x, y) {
  const autor = await autorActual();
  const info = await aplicarCambio('Agregando marca…', (doc) =>
    servicios.agregarMarca(doc.info.id, pagina, x, y, modo === 'punto' ? 6 : 12, MARCAS[modo], autor),
  );
  if (info) trasUsar({ panel: false });
  return info;
}

registrarClic('firma', (pagina, x, y, a) => colocarFirma(pagina, a.campo === 'iniciales' ? 'iniciales' : 'firma', x, y));
for (const m of ['cruz', 'check', 'punto', 'circulo']) registrarClic(m, (pagina, x, y) => agregarMarca(pagina, m, x, y));
registrarClic('marca', (pagina, x, y) => agregarMarca(pagina, 'linea', x, y));

// The signature fields of a document, reloaded per id and revision; an error gives none.
export function useCamposFirma(info) {
  const [campos, fijar] = useState([]);
  useEffect(() => {
    if (!info) return undefined;
    let vigente = true;
    Promise.resolve()
      .then(() => servicios.camposFirma(info.id))
      .then(
        (l) => vigente && fijar(Array.isArray(l) ? l : []),
        () => vigente && fijar([]),
      );
    return () => {
      vigente = false;
    };
  }, [info?.id, info?.revision]);
  return campos;
}

export function verFirma(nombre) {
  fijarEstado((e) => ({ firmaPedida: nombre, panelDer: 'firmas', version: e.version + 1 }));
}

export const olvidarFirmaPedida = () => fijarEstado({ firmaPedida: null });

export function firmarCampo(campo) {
  if (campo.firmado) {
    verFirma(campo.nombre);
    return;
  }
  const primera = campo.cajas?.[0];
  if (primera) irAPagina(primera.pagina);
  fijarEstado({ modal: 'certificado', modalDatos: { campo: campo.nombre, pagina: primera?.pagina ?? 0 } });
}

export const ACCIONES_FIRMAS = {
  'firma.crear': () => abrirDialogoFirma('firma'),
  'firma.crearIniciales': () => abrirDialogoFirma('iniciales'),
  'firma.colocar': () => colocar('firma'),
  'firma.colocarIniciales': () => colocar('iniciales'),
};

export const avisoGuardado = (cual, ok) =>
  ok
    ? avisar(cual === 'iniciales' ? 'Iniciales guardadas en este equipo.' : 'Firma guardada en este equipo.', 'ok', 2500)
    : avisar(
        cual === 'iniciales'
          ? 'No se han podido guardar las iniciales (almacenamiento lleno).'
          : 'No se ha podido guardar la firma (almacenamiento lleno).',
        'error',
      );
