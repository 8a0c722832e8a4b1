// Pure helpers of the OCR panel: language choices, pages asked for and the result's text.
import { leerRango } from './rangos.js';

const ETIQUETAS = {
  spa: 'Castellano',
  cat: 'Catalán',
  eng: 'Inglés',
  fra: 'Francés',
  deu: 'Alemán',
  ita: 'Italiano',
  por: 'Portugués',
};

export const etiquetaIdioma = (codigo) => ETIQUETAS[codigo] ?? codigo;

// Every installed code but `osd`, in the engine's order; "Castellano + inglés" first when both are
// there.
export function opcionesIdioma(codigos) {
  const lista = codigos.filter((c) => c !== 'osd').map((c) => ({ valor: c, etiqueta: etiquetaIdioma(c) }));
  if (codigos.includes('spa') && codigos.includes('eng'))
    lista.unshift({ valor: 'spa+eng', etiqueta: 'Castellano + inglés' });
  return lista;
}

// The `paginas` argument for the answered question: null for every page, [current] or the range;
// undefined when the range text is invalid.
export function paginasElegidas(valores, actual, total) {
  if (valores.paginas === 'todas') return null;
  if (valores.paginas === 'actual') return [actual];
  return leerRango(valores.intervalo, total) ?? undefined;
}

export function textoResultado(r) {
  let t = `${r.paginas_procesadas.length} página(s) reconocida(s)`;
  if (r.paginas_omitidas.length) t += `, ${r.paginas_omitidas.length} omitida(s) porque ya tenían texto`;
  return `${t} · ${r.palabras} palabras · confianza media ${Math.round(r.confianza_media)} % · ${r.dudosas.length} palabra(s) dudosa(s).`;
}

// The doubtful word as the search bar's one hit.
export const resultadoDudosa = (d) => ({ pagina: d.pagina, inicio: 0, largo: d.texto.length, cajas: [d.caja], extracto: d.texto });

// What the panel shows of each page while a recognition runs.
export const ESTADOS_PAGINA = {
  espera: 'En espera',
  reconociendo: 'Reconociendo…',
  reconocida: 'Reconocida',
  omitida: 'Ya tenía texto',
};

// The progress of a recognition of document `id` over `paginas` (0-based), before any event.
export const progresoInicial = (id, paginas) => ({
  id,
  paginas: paginas.map((pagina) => ({ pagina, estado: 'espera' })),
  hechas: 0,
  total: paginas.length,
  cancelando: false,
});

// The progress after one "ocr-progreso" event; an event of another document changes nothing.
export function conAvance(progreso, evento) {
  if (!progreso || evento?.id !== progreso.id) return progreso;
  return {
    ...progreso,
    hechas: evento.hechas,
    total: evento.total,
    paginas: progreso.paginas.map((p) => (p.pagina === evento.pagina ? { ...p, estado: evento.estado } : p)),
  };
}
