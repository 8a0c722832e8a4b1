// The print dialog's pure parts: its defaults, the paper sizes, the grid of pages per sheet and
// the two records sent to the engine (layout options and job options).
import { leerRango } from './rangos.js';

// Width × height in points.
export const PAPELES = {
  A4: [595.28, 841.89],
  A3: [841.89, 1190.55],
  A5: [419.53, 595.28],
  Carta: [612, 792],
  Legal: [612, 1008],
};

const REJILLAS = { 2: [2, 1], 4: [2, 2], 6: [3, 2], 9: [3, 3], 16: [4, 4] };

// Pages per sheet → [columns, rows].
export const rejilla = (porHoja) => REJILLAS[porHoja] ?? [1, 1];

export const INTERVALO_NO_VALIDO = 'Intervalo no válido. Ejemplo: 1-3, 5, 8-';

export function estadoInicial(total) {
  return {
    impresora: '',
    copias: 1,
    intercalar: true,
    caras: 'una',
    rango: 'todas',
    intervalo: `1-${total}`,
    subconjunto: 'todas',
    ordenInverso: false,
    modo: 'ajustar',
    porHoja: 2,
    poster: 2,
    papel: 'A4',
    orientacion: 'auto',
    contenido: 'documento_marcas',
    color: 'color',
    bandeja: '',
  };
}

// What the copies field holds after typing: a whole number from 1 to 999.
export function copiasDe(texto) {
  const n = Math.trunc(Number(String(texto).trim()));
  if (!Number.isFinite(n) || String(texto).trim() === '') return 1;
  return Math.min(999, Math.max(1, n));
}

// The pages to print: null for all, a list of 0-based indices, or undefined when the range text
// is not valid. `doc` is the tab: its current page and its selected pages.
export function paginasDe(estado, doc) {
  const total = doc.info.paginas.length;
  switch (estado.rango) {
    case 'actual':
      return [doc.pagina ?? 0];
    case 'seleccion':
      return [...(doc.paginasSel ?? [])].sort((a, b) => a - b);
    case 'intervalo':
      return leerRango(estado.intervalo, total) ?? undefined;
    default:
      return null;
  }
}

// The layout options of `componer_impresion`, or undefined while the range is not valid.
export function opcionesDe(estado, doc) {
  const paginas = paginasDe(estado, doc);
  if (paginas === undefined) return undefined;
  return {
    paginas,
    subconjunto: estado.subconjunto,
    orden_inverso: !!estado.ordenInverso,
    modo: estado.modo,
    por_hoja: rejilla(estado.porHoja),
    poster: estado.poster,
    papel: PAPELES[estado.papel] ?? PAPELES.A4,
    orientacion: estado.orientacion,
    contenido: estado.contenido,
  };
}

// The job options of `enviar_impresion`. Colour is left to the printer when it reports none.
export function envioDe(estado, capacidades, titulo) {
  return {
    impresora: estado.impresora,
    copias: copiasDe(estado.copias),
    intercalar: !!estado.intercalar,
    caras: estado.caras,
    sin_escala: estado.modo === 'real',
    titulo,
    color: capacidades?.color ? estado.color === 'color' : null,
    bandeja: estado.bandeja || null,
  };
}

// The printer's line in the list.
export function textoImpresora(p) {
  let t = p.nombre;
  if (p.predeterminada) t += ' (predeterminada)';
  if (p.estado !== 'lista') t += ` · ${p.estado}`;
  return t;
}

// The printer chosen on opening: the default one, else the first.
export function impresoraInicial(lista) {
  return (lista.find((p) => p.predeterminada) ?? lista[0])?.nombre ?? '';
}
