// Document properties: dates for display and which values to send.

// "D:20240315140000+01'00'" gives "15/03/2024 14:00"; without an hour, the date alone.
export function fechaPdf(texto) {
  const m = /D:(\d{4})(\d{2})(\d{2})(?:(\d{2})(\d{2})?)?/.exec(texto ?? '');
  if (!m) return '—';
  const [, a, mes, d, h, min] = m;
  return `${d}/${mes}/${a}${h ? ` ${h}:${min ?? '00'}` : ''}`;
}

export const CAMPOS_PROPIEDADES = [
  ['titulo', 'Título', 'titulo'],
  ['autor', 'Autor', 'autor'],
  ['asunto', 'Asunto', 'asunto'],
  ['palabras', 'Palabras clave', 'palabras_clave'],
];

const vacio = (v) => v == null || String(v).trim() === '';

// The four texts to send, or null when none differs from what was read. A blank field goes as
// the empty text, which removes the entry; blank and absent count as equal.
export function propiedadesCambiadas(leidas, valores) {
  let cambia = false;
  const args = {};
  for (const [campo, , clave] of CAMPOS_PROPIEDADES) {
    const v = valores[campo] ?? '';
    const antes = leidas[clave];
    if (vacio(v) ? !vacio(antes) : v !== antes) cambia = true;
    args[campo] = vacio(v) ? '' : v;
  }
  return cambia ? args : null;
}

/** @param {import('../servicios/propiedades.js').Propiedades} p */
export function textoPropiedades(p) {
  const o = (v) => (vacio(v) ? '—' : v);
  return (
    `PDF ${p.version_pdf} · ${p.paginas} páginas · ${p.cifrado ? 'cifrado' : 'sin cifrar'} · ` +
    `Creado: ${fechaPdf(p.creacion)} · Modificado: ${fechaPdf(p.modificacion)} · ` +
    `Aplicación: ${o(p.creador)} · Productor: ${o(p.productor)}`
  );
}
