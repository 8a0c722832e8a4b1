// Document properties and attaching a file to the active document.
import { avisar, documentoActivo, fijarEstado, preguntar } from '../estado/tienda.js';
import { CAMPOS_PROPIEDADES, propiedadesCambiadas, textoPropiedades } from '../lib/propiedades.js';
import { servicios } from '../servicios.js';
import { aplicarCambio, mostrarError } from './cambios.js';

function conDocumento() {
  const doc = documentoActivo();
  if (!doc) avisar('Abre un documento primero.', 'info');
  return doc;
}

async function propiedades() {
  const doc = conDocumento();
  if (!doc) return;
  let p;
  try {
    p = await servicios.propiedades(doc.info.id);
  } catch (e) {
    mostrarError(e);
    return;
  }
  const { boton, valores } = await preguntar({
    titulo: 'Propiedades del documento',
    texto: textoPropiedades(p),
    campos: CAMPOS_PROPIEDADES.map(([id, etiqueta, clave]) => ({ id, etiqueta, tipo: 'texto', valor: p[clave] ?? '' })),
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Aplicar', valor: 'aplicar', principal: true },
    ],
  });
  if (boton !== 'aplicar') return;
  const textos = propiedadesCambiadas(p, valores);
  if (!textos) return;
  await aplicarCambio('Guardando propiedades…', (d) => servicios.fijarPropiedades(d.info.id, textos));
}

async function adjuntar() {
  if (!conDocumento()) return;
  const [ruta] = await servicios.elegirArchivo('Adjuntar archivo').catch(() => []);
  if (!ruta) return;
  const info = await aplicarCambio('Adjuntando…', (d) => servicios.agregarAdjunto(d.info.id, ruta, null));
  if (info) fijarEstado({ panelDer: 'adjuntos' });
}

export const ACCIONES_PROPIEDADES = {
  'documento.propiedades': propiedades,
  'adjunto.agregar': adjuntar,
};
