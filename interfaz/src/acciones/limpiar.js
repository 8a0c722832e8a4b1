// Removing hidden information from the active document.
import { preguntar } from '../estado/tienda.js';
import { servicios } from '../servicios.js';
import { aplicarCambio, documentoOAviso, mostrarError } from './cambios.js';

// The kinds of hidden information, in the engine's order.
export const CATEGORIAS_OCULTAS = [
  ['metadatos', 'Metadatos (autor, programa, XMP)'],
  ['adjuntos', 'Archivos adjuntos'],
  ['marcadores', 'Marcadores'],
  ['comentarios', 'Comentarios'],
  ['formularios', 'Campos de formulario (se aplanan)'],
  ['javascript_y_acciones', 'JavaScript y acciones'],
  ['enlaces', 'Enlaces'],
  ['capas_ocultas', 'Contenido de capas ocultas'],
  ['datos_privados', 'Datos privados de otras aplicaciones'],
  ['miniaturas', 'Miniaturas de página'],
];

const cerrar = [{ etiqueta: 'Cerrar', valor: 'cerrar', principal: true }];

async function ocultos() {
  const doc = documentoOAviso();
  if (!doc) return;
  let hallado;
  try {
    hallado = await servicios.examinarOculto(doc.info.id);
  } catch (e) {
    mostrarError(e);
    return;
  }
  const { boton, valores } = await preguntar({
    titulo: 'Quitar información oculta',
    texto: hallado.length ? `Encontrado: ${hallado.join(' · ')}` : 'No se ha encontrado información oculta.',
    campos: CATEGORIAS_OCULTAS.map(([id, etiqueta]) => ({ id, etiqueta, tipo: 'casilla', valor: true })),
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Quitar', valor: 'quitar', principal: true },
    ],
  });
  if (boton !== 'quitar') return;
  const opciones = Object.fromEntries(CATEGORIAS_OCULTAS.map(([id]) => [id, !!valores[id]]));
  let eliminado = null;
  const info = await aplicarCambio('Quitando información oculta…', async (d) => {
    const r = await servicios.quitarOculto(d.info.id, opciones);
    eliminado = r.eliminado;
    return r.documento;
  });
  if (!info) return;
  await preguntar({
    titulo: 'Información oculta quitada',
    texto: eliminado.length ? eliminado.join(' · ') : 'No había nada que quitar.',
    botones: cerrar,
  });
}

export const ACCIONES_LIMPIAR = { ocultos };
