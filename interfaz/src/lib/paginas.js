// Pure helpers of the page actions: target pages, counted nouns and the values sent.

// The selected pages in the organise tool, else the current page; ascending.
export function paginasObjetivo(doc, herramienta) {
  if (herramienta === 'organizar' && doc.paginasSel?.length) return [...doc.paginasSel].sort((a, b) => a - b);
  return [doc.pagina];
}

// "1 página", "3 páginas".
export const contar = (n, nombre) => `${n} ${nombre}${n === 1 ? '' : 's'}`;

// 0-based indices as the user counts them: "2, 5".
export const listaPaginas = (paginas) => paginas.map((p) => p + 1).join(', ');

// The proposed name of the extracted pages: "Informe.PDF" gives "Informe_paginas.pdf".
export const nombreExtraidas = (nombre) => `${nombre.replace(/\.pdf$/i, '')}_paginas.pdf`;

// A number field's text as a number, or null when it holds none.
export function numero(valor) {
  if (typeof valor === 'number') return Number.isFinite(valor) ? valor : null;
  if (typeof valor !== 'string' || valor.trim() === '') return null;
  const n = Number(valor.replace(',', '.'));
  return Number.isFinite(n) ? n : null;
}

// The `n` of a split: pages per part for `cada` (at least 1), bytes for `tamano` (MB typed).
export function nDivision(modo, valor) {
  if (modo === 'cada') return Math.max(1, numero(valor));
  if (modo === 'tamano') return Math.round(numero(valor) * 1024 * 1024);
  return null;
}

// The label ranges for labels from page `desde` (1-based): pages before it keep 1, 2, 3 …
export function rangosEtiquetas(desde, estilo, prefijo, inicio) {
  const d = desde - 1;
  const elegido = { desde: d, estilo: estilo || null, prefijo, inicio };
  return d > 0 ? [{ desde: 0, estilo: 'D', prefijo: '', inicio: 1 }, elegido] : [elegido];
}

// The first entry of the organise tool's selection list.
export function describirSeleccion(sel, total) {
  const s = [...sel].sort((a, b) => a - b);
  let texto;
  if (s.length === 1) texto = `Página ${s[0] + 1}`;
  else if (s.length > 1 && s[s.length - 1] - s[0] === s.length - 1) texto = `Páginas ${s[0] + 1}–${s[s.length - 1] + 1}`;
  else texto = `${s.length} páginas`;
  return `${texto} (${s.length} de ${total})`;
}

// `todas`, `impares` (pages 1, 3, 5 … as counted from 1) or `pares`.
export function seleccionarPaginas(tipo, total) {
  const todas = Array.from({ length: total }, (_, i) => i);
  if (tipo === 'impares') return todas.filter((i) => i % 2 === 0);
  if (tipo === 'pares') return todas.filter((i) => i % 2 === 1);
  return todas;
}
