// Rules of the paragraph and new-text editors: frames, handles, spacing, fonts and what "Aplicar"
// sends. Positions are in page PDF space unless named view.
import { textoError } from './texto.js';

export const ASCENSO = 0.8;
export const TOLERANCIA = 0.05;
export const ANCHO_NUEVO = 220;
export const INTERLINEADO_MIN = 1;
export const INTERLINEADO_MAX = 1.7;

export const anchoMinimo = (tam) => Math.max(2 * tam, 12);

// Line pitch in points: a paragraph of one line has none of its own.
export const pasoLinea = (p) => (p.lineas > 1 ? p.interlineado : 1.2 * p.tam);
export const factorInterlineado = (p) => pasoLinea(p) / p.tam;
export const limitarInterlineado = (f) => Math.min(INTERLINEADO_MAX, Math.max(INTERLINEADO_MIN, f));

export const normalizar = (t) => String(t ?? '').replace(/\s+/g, ' ').trim();

// A screen displacement as a view displacement in points, through the view rotation.
export function desplazamientoVista(rot, dx, dy, esc) {
  switch (rot) {
    case 90:
      return [dy / esc, -dx / esc];
    case 180:
      return [-dx / esc, -dy / esc];
    case 270:
      return [-dy / esc, dx / esc];
    default:
      return [dx / esc, dy / esc];
  }
}

// Handles of a paragraph frame: top-left, top-right, bottom-left, bottom-right, left, right.
export const TIRADORES_MARCO = ['ai', 'ad', 'bi', 'bd', 'i', 'd'];

// The frame {izq, der, base} after moving (`tipo` "mover") or dragging a handle by (dx, dy) in
// page space, with minimum width m.
export function arrastrarMarco(marco, tipo, dx, dy, m) {
  let { izq, der, base } = marco;
  if (tipo === 'mover') return { izq: izq + dx, der: der + dx, base: base + dy };
  if (tipo === 'ai' || tipo === 'bi' || tipo === 'i') izq = Math.min(izq + dx, der - m);
  else der = Math.max(der + dx, izq + m);
  if (tipo === 'ai' || tipo === 'ad') base += dy;
  return { izq, der, base };
}

// The cursor of a frame handle, following the frame's turn on the screen.
export function cursorTirador(rotVista, afin, tirador) {
  const giro = Math.round((Math.atan2(afin[1], afin[0]) * 180) / Math.PI);
  const theta = (((rotVista + giro) % 360) + 360) % 360;
  const girado = Math.round(theta / 90) % 2 === 1;
  if (tirador === 'i' || tirador === 'd') return girado ? 'ns-resize' : 'ew-resize';
  const principal = tirador === 'ai' || tirador === 'bd';
  return principal !== girado ? 'nwse-resize' : 'nesw-resize';
}

// Letter spacing in pixels that makes the editor's lines as wide as the page's, limited to
// ±0.12 × the font size in pixels; `medir` gives a text's width in pixels in the editor's font.
export function espaciadoLetras(renglones, alineacion, esc, fs, medir) {
  let A = 0;
  let M = 0;
  let N = 0;
  (renglones ?? []).forEach(([texto, ancho], i) => {
    if (alineacion === 'justificada' && i < renglones.length - 1) return;
    if (String(texto).trim().length < 4) return;
    A += ancho * esc;
    M += medir(texto);
    N += [...texto].length;
  });
  if (N === 0) return 0;
  const limite = 0.12 * fs;
  return Math.min(limite, Math.max(-limite, (A - M) / N));
}

const SERIFAS = ['times', 'serif', 'roman', 'garamond', 'minion', 'cambria', 'book'];

// CSS family of a paragraph's font name (the editor box).
export function familiaParrafo(nombre) {
  const n = String(nombre ?? '').toLowerCase();
  if (n.includes('georgia')) return 'Georgia, serif';
  if (SERIFAS.some((s) => n.includes(s))) return '"Times New Roman", Times, serif';
  if (n.includes('courier') || n.includes('mono')) return 'Courier, monospace';
  return 'Arial, Helvetica, sans-serif';
}

// CSS family of a styled run or of new text.
export function familiaTramo(nombre) {
  const n = String(nombre ?? '').toLowerCase();
  if (n.includes('georgia')) return 'Georgia, serif';
  if (n.includes('mono') || n.includes('courier')) return '"Courier New", Courier, monospace';
  if (SERIFAS.some((s) => n.includes(s)) && !n.includes('sans')) return '"Times New Roman", Times, serif';
  return 'Arial, Helvetica, sans-serif';
}

export const ALINEACION_CSS = { centrada: 'center', derecha: 'right', justificada: 'justify' };
export const alineacionCss = (a) => ALINEACION_CSS[a] ?? 'left';

// What "Aplicar" does with an open paragraph: {accion: "cerrar" | "vacio" | "rico" | "plano",
// texto, caja, alineacion}. `conRico` tells whether styled runs go.
export function decidirParrafo(editando, conRico) {
  const p = editando.parrafo;
  const m = p.marco;
  const texto = normalizar(editando.texto);
  const c = editando.caja;
  const movido =
    !!c && (!m || ['izq', 'der', 'base'].some((k) => Math.abs(c[k] - m[k]) > TOLERANCIA));
  const caja = movido ? c : null;
  const alineacion =
    editando.alineacion && editando.alineacion !== m?.alineacion ? editando.alineacion : null;
  if (!conRico && !caja && !alineacion && texto === normalizar(p.texto)) return { accion: 'cerrar' };
  if (!texto) return { accion: 'vacio' };
  return { accion: conRico ? 'rico' : 'plano', texto, caja, alineacion };
}

// The line pitch sent with styled runs: the user's factor, else the paragraph's own when the
// largest size changed, else none.
export function interlineadoRico(parrafo, factor, tramos) {
  const D = Math.max(...tramos.map((t) => t.estilo.tam));
  if (factor != null) return factor * D;
  if (Math.abs(D - parrafo.tam) > TOLERANCIA) return factorInterlineado(parrafo) * D;
  return null;
}

// The notice after a paragraph change: [text, kind, milliseconds].
export function avisoParrafo(r) {
  const A = r.avisos?.length ? ` Aviso: ${r.avisos.join('; ')}.` : '';
  if (r.sustituida)
    return [
      `Texto cambiado. La fuente «${r.fuente_original}» no servía (${r.motivo}); se ha usado ${r.fuente_usada}.${A}`,
      'info',
      9000,
    ];
  if (A) return [`Texto cambiado (${r.lineas_antes} → ${r.lineas_despues} líneas).${A}`, 'info', 7000];
  return [`Texto cambiado con la fuente original (${r.lineas_antes} → ${r.lineas_despues} líneas).`, 'ok', 3500];
}

export function avisoTextoNuevo(r, familia) {
  if (r.sustituida) return [`Texto agregado con ${r.fuente} (no se encontró «${familia}»).`, 'info'];
  return [`Texto agregado (${r.lineas} ${r.lineas === 1 ? 'línea' : 'líneas'}, ${r.fuente}).`, 'ok'];
}

export const esPermisos = (e) => textoError(e) === 'PERMISOS';

// Number fields: a decimal comma and no trailing zeros.
export function mostrarDecimal(v, decimales = 1) {
  if (!Number.isFinite(v)) return '';
  let t = v.toFixed(decimales);
  if (t.includes('.')) t = t.replace(/0+$/, '').replace(/\.$/, '');
  if (t === '-0') t = '0';
  return t.replace('.', ',');
}

// A typed value (comma or point) that differs from `valor` enough to commit, else null.
export function leerDecimal(texto, valor) {
  const t = String(texto).trim().replace(',', '.');
  if (!/^[-+]?(\d+\.?\d*|\.\d+)$/.test(t)) return null;
  const n = Number(t);
  if (!Number.isFinite(n) || (Number.isFinite(valor) && Math.abs(n - valor) <= 0.004)) return null;
  return n;
}
