// New documents: a blank page, one page per image, and combining files. Each closes the open
// tool and adds its document as the active tab.
import { avisar, fijarEstado, preguntar } from '../estado/tienda.js';
import { servicios } from '../servicios.js';
import { agregarPestana } from './documentos.js';
import { conOcupado } from './cambios.js';

// Points, portrait, in the order offered.
export const TAMANOS = [
  ['A4', 595.28, 841.89],
  ['A3', 841.89, 1190.55],
  ['A5', 419.53, 595.28],
  ['Carta', 612, 792],
  ['Legal', 612, 1008],
];

async function nuevo(ocupado, crear) {
  fijarEstado({ herramienta: null });
  const info = await conOcupado(ocupado, crear);
  if (info) agregarPestana(info);
  return info;
}

async function blanco() {
  const { boton, valores } = await preguntar({
    titulo: 'Página en blanco',
    campos: [
      {
        id: 'p',
        etiqueta: 'Tamaño',
        tipo: 'select',
        valor: 'A4',
        ancho: 'mitad',
        opciones: TAMANOS.map(([n]) => ({ valor: n, etiqueta: n })),
      },
      {
        id: 'o',
        etiqueta: 'Orientación',
        tipo: 'select',
        valor: 'v',
        ancho: 'mitad',
        opciones: [
          { valor: 'v', etiqueta: 'Vertical' },
          { valor: 'h', etiqueta: 'Horizontal' },
        ],
      },
    ],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Crear', valor: 'crear', principal: true },
    ],
  });
  if (boton !== 'crear') return;
  const [, w, h] = TAMANOS.find(([n]) => n === valores.p) ?? TAMANOS[0];
  const [ancho, alto] = valores.o === 'h' ? [h, w] : [w, h];
  await nuevo('Creando…', () => servicios.crearEnBlanco(ancho, alto));
}

async function imagenes() {
  const rutas = await servicios.elegirImagenes('Imágenes para el PDF').catch(() => []);
  if (!rutas?.length) return;
  const info = await nuevo('Creando PDF…', () => servicios.crearDesdeImagenes(rutas));
  if (info) avisar(`PDF creado con ${rutas.length} imagen(es). Guárdalo para conservarlo.`, 'ok');
}

// `abiertos`: the open documents; paths with unsaved changes are combined as saved on disk.
export async function combinarArchivos(rutas, abiertos) {
  if (rutas.length < 2) {
    avisar('Añade al menos dos archivos.');
    return undefined;
  }
  if (abiertos.some((d) => d.info.modificado && rutas.includes(d.info.ruta))) {
    avisar('Se usa la versión guardada en disco de los documentos con cambios sin guardar.', 'info', 6000);
  }
  const info = await conOcupado('Combinando…', () => servicios.combinar(rutas));
  if (!info) return undefined;
  fijarEstado({ herramienta: null });
  agregarPestana(info);
  avisar(`Combinados ${rutas.length} archivos en «${info.nombre}» (sin guardar).`, 'ok');
  return info;
}

export const ACCIONES_CREAR = {
  'crear.blanco': blanco,
  'crear.imagenes': imagenes,
};
