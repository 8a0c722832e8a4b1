// Header and footer, Bates numbers, watermark and background of the active document: each asks
// its settings once and runs one engine command; removals run at once.
import { avisar, documentoActivo, preguntar } from '../estado/tienda.js';
import { argsFondo, cfgBates, cfgEncabezado, cfgMarca } from '../lib/capas.js';
import { servicios } from '../servicios.js';
import { aplicarCambio } from './cambios.js';

const BOTONES = [
  { etiqueta: 'Cancelar', valor: 'cancelar' },
  { etiqueta: 'Aplicar', valor: 'aplicar', principal: true },
];
const TERCIO = 'tercio';
const MITAD = 'mitad';

const texto = (id, etiqueta, valor = '') => ({ id, etiqueta, tipo: 'texto', valor, ancho: TERCIO });
const numero = (id, etiqueta, valor, extra = {}) => ({ id, etiqueta, tipo: 'numero', valor, ancho: MITAD, ...extra });

const CAMPOS_FINALES = [
  numero('tamano', 'Tamaño (pt)', 9, { min: 4, max: 72 }),
  numero('margen', 'Margen (mm)', 12, { min: 0 }),
];

// The answered values, or null when there is no document or the dialog was cancelled.
async function pedir(pregunta) {
  if (!documentoActivo()) {
    avisar('Abre un documento primero.', 'info');
    return null;
  }
  const { boton, valores } = await preguntar({ ...pregunta, botones: BOTONES });
  return boton === 'aplicar' ? valores : null;
}

async function encabezado() {
  const v = await pedir({
    titulo: 'Agregar encabezado y pie de página',
    texto:
      'Marcadores disponibles: <<n>> página, <<N>> total de páginas, <<fecha>> fecha de hoy. ' +
      'Sustituye el encabezado y pie existentes.',
    campos: [
      texto('a0', 'Encabezado izquierdo'),
      texto('a1', 'Centro'),
      texto('a2', 'Derecho'),
      texto('b0', 'Pie izquierdo'),
      texto('b1', 'Centro', 'Página <<n>> de <<N>>'),
      texto('b2', 'Derecho'),
      ...CAMPOS_FINALES,
    ],
  });
  if (!v) return undefined;
  return aplicarCambio('Aplicando…', (d) => servicios.encabezadoPie(d.info.id, cfgEncabezado(v)));
}

async function bates() {
  const v = await pedir({
    titulo: 'Agregar numeración Bates',
    campos: [
      { id: 'prefijo', etiqueta: 'Prefijo', tipo: 'texto', valor: '', ancho: MITAD },
      { id: 'sufijo', etiqueta: 'Sufijo', tipo: 'texto', valor: '', ancho: MITAD },
      numero('inicio', 'Número inicial', 1, { min: 0, paso: 1 }),
      numero('digitos', 'Dígitos', 6, { min: 1, max: 15, paso: 1 }),
      {
        id: 'pos',
        etiqueta: 'Posición',
        tipo: 'select',
        valor: 'abajo2',
        ancho: MITAD,
        opciones: [
          { valor: 'abajo2', etiqueta: 'Abajo a la derecha' },
          { valor: 'abajo1', etiqueta: 'Abajo en el centro' },
          { valor: 'abajo0', etiqueta: 'Abajo a la izquierda' },
          { valor: 'arriba2', etiqueta: 'Arriba a la derecha' },
        ],
      },
      ...CAMPOS_FINALES,
    ],
  });
  if (!v) return undefined;
  return aplicarCambio('Aplicando…', (d) => servicios.encabezadoPie(d.info.id, cfgBates(v)));
}

async function marca() {
  const v = await pedir({
    titulo: 'Agregar marca de agua',
    campos: [
      { id: 'texto', etiqueta: 'Texto', tipo: 'texto', valor: 'BORRADOR' },
      numero('tamano', 'Tamaño (pt, 0 = ajustar)', 0, { min: 0 }),
      numero('rotacion', 'Rotación (°)', 45),
      numero('opacidad', 'Opacidad (%)', 25, { min: 0, max: 100 }),
      { id: 'color', etiqueta: 'Color', tipo: 'color', valor: '#808080', ancho: MITAD },
      { id: 'negrita', etiqueta: 'Negrita', tipo: 'casilla', valor: true },
      { id: 'delante', etiqueta: 'Delante del contenido', tipo: 'casilla', valor: false },
    ],
  });
  if (!v) return undefined;
  return aplicarCambio('Aplicando marca de agua…', (d) => servicios.marcaAgua(d.info.id, cfgMarca(v)));
}

async function fondo() {
  const v = await pedir({
    titulo: 'Agregar fondo',
    campos: [
      { id: 'color', etiqueta: 'Color', tipo: 'color', valor: '#f5f1e6', ancho: MITAD },
      numero('opacidad', 'Opacidad (%)', 100, { min: 0, max: 100 }),
    ],
  });
  if (!v) return undefined;
  const { color, opacidad, paginas } = argsFondo(v);
  return aplicarCambio('Aplicando fondo…', (d) => servicios.fondo(d.info.id, color, opacidad, paginas));
}

const quitar = (tipos) => () =>
  aplicarCambio('Quitando…', (d) => servicios.quitarCapas(d.info.id, tipos));

export const ACCIONES_CAPAS = {
  'capas.encabezado': encabezado,
  'capas.bates': bates,
  'capas.marca': marca,
  'capas.fondo': fondo,
  'capas.quitarEncabezado': quitar(['Encabezado', 'Pie']),
  'capas.quitarMarca': quitar(['MarcaAgua']),
  'capas.quitarFondo': quitar(['Fondo']),
};
