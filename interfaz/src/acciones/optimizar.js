// Compressing the active document, or files on disk into copies beside them.
import { preguntar } from '../estado/tienda.js';
import { informeVarios, lineaInforme } from '../lib/optimizar.js';
import { servicios } from '../servicios.js';
import { aplicarCambio, conOcupado, documentoOAviso, mostrarError } from './cambios.js';

export const NIVELES = [
  ['0', 'Alta calidad (220 ppp)'],
  ['1', 'Calidad media (150 ppp)'],
  ['2', 'Tamaño mínimo (100 ppp)'],
];
const campoNivel = { id: 'n', etiqueta: 'Nivel', tipo: 'select', valor: '1', opciones: NIVELES.map(([valor, etiqueta]) => ({ valor, etiqueta })) };

const cerrar = [{ etiqueta: 'Cerrar', valor: 'cerrar', principal: true }];

async function comprimirActivo(nivel, opciones) {
  let informe = null;
  const info = await aplicarCambio('Comprimiendo…', async (d) => {
    const r = await servicios.comprimir(d.info.id, nivel, opciones);
    informe = r.informe;
    return r.documento;
  });
  if (!info) return;
  await preguntar({
    titulo: 'Compresión terminada',
    texto: `${lineaInforme(informe)}. Guarda el documento para conservar el resultado.`,
    botones: cerrar,
  });
}

async function archivo() {
  if (!documentoOAviso()) return;
  const { boton, valores } = await preguntar({
    titulo: 'Comprimir un PDF',
    campos: [campoNivel],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Comprimir', valor: 'comprimir', principal: true },
    ],
  });
  if (boton !== 'comprimir') return;
  await comprimirActivo(Number(valores.n), null);
}

async function avanzada() {
  if (!documentoOAviso()) return;
  const { boton, valores } = await preguntar({
    titulo: 'Optimización avanzada',
    campos: [
      { id: 'dpi', etiqueta: 'Resolución máxima de imágenes (ppp)', tipo: 'numero', valor: 150, min: 36, max: 1200, ancho: 'mitad' },
      { id: 'q', etiqueta: 'Calidad JPEG (1–100)', tipo: 'numero', valor: 75, min: 1, max: 100, ancho: 'mitad' },
      { id: 'mini', etiqueta: 'Quitar miniaturas de página', tipo: 'casilla', valor: true },
      { id: 'js', etiqueta: 'Quitar JavaScript del documento', tipo: 'casilla', valor: false },
      { id: 'meta', etiqueta: 'Quitar metadatos XMP', tipo: 'casilla', valor: false },
    ],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Optimizar', valor: 'optimizar', principal: true },
    ],
  });
  if (boton !== 'optimizar') return;
  await comprimirActivo(null, {
    dpi: Number(valores.dpi),
    calidad_jpeg: Math.round(Number(valores.q)),
    quitar_miniaturas: !!valores.mini,
    quitar_javascript: !!valores.js,
    quitar_metadatos: !!valores.meta,
  });
}

async function varios() {
  let rutas;
  try {
    rutas = await servicios.elegirPdf(true, 'Archivos que comprimir');
  } catch (e) {
    mostrarError(e);
    return;
  }
  if (!rutas?.length) return;
  const { boton, valores } = await preguntar({
    titulo: 'Comprimir varios archivos',
    texto: `${rutas.length} archivo(s). Se guarda una copia «_comprimido» junto a cada uno.`,
    campos: [campoNivel],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Comprimir', valor: 'comprimir', principal: true },
    ],
  });
  if (boton !== 'comprimir') return;
  const hechos = await conOcupado('Comprimiendo…', () => servicios.comprimirArchivos(rutas, Number(valores.n)));
  if (!hechos) return;
  await preguntar({ titulo: 'Compresión terminada', texto: informeVarios(hechos), botones: cerrar });
}

export const ACCIONES_OPTIMIZAR = {
  'comprimir.archivo': archivo,
  'comprimir.avanzada': avanzada,
  'comprimir.varios': varios,
};
