// The editable element of the paragraph editor: its plain text, its styled runs as spans and the
// selection as character offsets (a line break counts one). Runs are built from DOM nodes; text
// from the PDF never goes through HTML.
import { familiaTramo } from './edicion.js';
import { mismoEstilo } from './tramos.js';

const NBSP = /\u00a0/g;
const esSalto = (n) => n.nodeType === 1 && n.nodeName === 'BR';

function* hojas(el) {
  for (const n of el.childNodes) {
    if (n.nodeType === 3 || esSalto(n)) yield n;
    else if (n.nodeType === 1) yield* hojas(n);
  }
}

const largo = (n) => (n.nodeType === 3 ? n.data.length : 1);

export function textoPlano(el) {
  let t = '';
  for (const n of hojas(el)) t += n.nodeType === 3 ? n.data.replace(NBSP, ' ') : '\n';
  return t;
}

function estiloDe(n, el) {
  for (let p = n.parentNode; p && p !== el; p = p.parentNode) {
    if (p.nodeType === 1 && p.dataset?.estilo != null) return Number(p.dataset.estilo);
  }
  return null;
}

// The element's runs, each piece taking the style of its span, else the last one met.
export function leerTramos(el, estilos) {
  const r = [];
  let actual = 0;
  for (const n of hojas(el)) {
    const i = estiloDe(n, el);
    if (i != null && estilos[i]) actual = i;
    const texto = n.nodeType === 3 ? n.data.replace(NBSP, ' ') : '\n';
    if (!texto) continue;
    const estilo = estilos[actual];
    const ultimo = r[r.length - 1];
    if (ultimo && mismoEstilo(ultimo.estilo, estilo)) ultimo.texto += texto;
    else r.push({ texto, estilo });
  }
  return r;
}

export const tieneTramos = (el) => !!el.querySelector('[data-estilo]');

// Draws the runs as spans; `estilos` is the list their indices point into.
export function dibujarTramos(el, tramos, estilos, esc) {
  while (el.firstChild) el.removeChild(el.firstChild);
  for (const t of tramos) {
    const i = estilos.findIndex((e) => mismoEstilo(e, t.estilo));
    const s = document.createElement('span');
    s.dataset.estilo = String(i);
    const e = t.estilo;
    s.style.fontWeight = e.negrita ? '700' : '400';
    s.style.fontStyle = e.cursiva ? 'italic' : 'normal';
    s.style.textDecoration = e.subrayado ? 'underline' : 'none';
    s.style.color = `rgb(${e.color[0]}, ${e.color[1]}, ${e.color[2]})`;
    s.style.fontSize = `${(e.tam * esc).toFixed(2)}px`;
    s.style.fontFamily = familiaTramo(e.familia || e.fuente);
    s.appendChild(document.createTextNode(t.texto));
    el.appendChild(s);
  }
}

function desplazamiento(el, nodo, off) {
  let total = 0;
  if (nodo.nodeType === 3) {
    for (const n of hojas(el)) {
      if (n === nodo) return total + off;
      total += largo(n);
    }
    return total;
  }
  const hasta = nodo === el || el.contains(nodo) ? nodo.childNodes[off] ?? null : null;
  for (const n of hojas(el)) {
    if (hasta && (n === hasta || hasta.contains?.(n))) return total;
    total += largo(n);
  }
  return total;
}

// [start, end] of the selection inside the element, or null when it is elsewhere.
export function offsetsSeleccion(el) {
  const s = el.ownerDocument.getSelection?.();
  if (!s || s.rangeCount === 0) return null;
  const r = s.getRangeAt(0);
  if (!el.contains(r.startContainer) || !el.contains(r.endContainer)) return null;
  const a = desplazamiento(el, r.startContainer, r.startOffset);
  const b = desplazamiento(el, r.endContainer, r.endOffset);
  return [Math.min(a, b), Math.max(a, b)];
}

function posicion(el, off) {
  let total = 0;
  for (const n of hojas(el)) {
    const l = largo(n);
    if (off <= total + l) {
      if (n.nodeType === 3) return [n, off - total];
      const padre = n.parentNode;
      const i = [...padre.childNodes].indexOf(n);
      return [padre, off - total === 0 ? i : i + 1];
    }
    total += l;
  }
  return [el, el.childNodes.length];
}

export function fijarSeleccion(el, inicio, fin) {
  const s = el.ownerDocument.getSelection?.();
  if (!s) return;
  const r = el.ownerDocument.createRange();
  r.setStart(...posicion(el, inicio));
  r.setEnd(...posicion(el, fin));
  s.removeAllRanges();
  s.addRange(r);
}

export function caretAlFinal(el) {
  const n = textoPlano(el).length;
  fijarSeleccion(el, n, n);
}

// Inserts plain text at the selection (Enter and paste), as a text node.
export function insertarTexto(el, texto) {
  const s = el.ownerDocument.getSelection?.();
  if (!s || s.rangeCount === 0 || !el.contains(s.getRangeAt(0).startContainer)) {
    el.appendChild(el.ownerDocument.createTextNode(texto));
    caretAlFinal(el);
    return;
  }
  const r = s.getRangeAt(0);
  r.deleteContents();
  const n = el.ownerDocument.createTextNode(texto);
  r.insertNode(n);
  const tras = el.ownerDocument.createRange();
  tras.setStart(n, texto.length);
  tras.collapse(true);
  s.removeAllRanges();
  s.addRange(tras);
}
