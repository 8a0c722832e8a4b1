// Comments as the panel, the context menu and the properties dialog show them.

export const NOMBRE_TIPO = {
  Nota: 'Nota',
  Resaltado: 'Resaltado',
  Subrayado: 'Subrayado',
  Tachado: 'Tachado',
  Ondulado: 'Subrayado ondulado',
  Insercion: 'Insertar texto',
  CuadroTexto: 'Cuadro de texto',
  Llamada: 'Llamada',
  Maquina: 'Texto',
  Dibujo: 'Dibujo',
  Linea: 'Línea',
  Flecha: 'Flecha',
  Rectangulo: 'Rectángulo',
  Elipse: 'Elipse',
  Poligono: 'Polígono',
  Nube: 'Nube',
  Polilinea: 'Polilínea',
  Sello: 'Sello',
};

export const ESTADOS = [
  ['Accepted', 'Aceptado'],
  ['Rejected', 'Rechazado'],
  ['Cancelled', 'Cancelado'],
  ['Completed', 'Completado'],
  ['None', 'Ninguno'],
];
export const etiquetaEstado = (e) => ESTADOS.find(([v]) => v === e)?.[1] ?? e;
export const claseEstado = (e) => (e === 'Accepted' || e === 'Completed' ? 'ok' : 'warn');

export const EXTREMOS = [
  ['Ninguno', 'Ninguno'],
  ['FlechaAbierta', 'Flecha abierta'],
  ['FlechaCerrada', 'Flecha cerrada'],
  ['Circulo', 'Círculo'],
  ['Cuadrado', 'Cuadrado'],
  ['Rombo', 'Rombo'],
  ['Tope', 'Tope'],
  ['Barra', 'Barra inclinada'],
  ['FlechaAbiertaInv', 'Flecha abierta inversa'],
  ['FlechaCerradaInv', 'Flecha cerrada inversa'],
];

export const FILTROS_VACIOS = Object.freeze({ tipo: '', autor: '', color: '', estado: '', orden: 'pagina' });

export const nombreTipo = (a) => (a?.intencion === 'Replace' ? 'Reemplazar texto' : NOMBRE_TIPO[a?.tipo] ?? a?.tipo);

export function aHex(color) {
  if (!Array.isArray(color)) return '#000000';
  const dos = (v) => {
    const n = Math.round(Math.min(1, Math.max(0, Number(v) || 0)) * 255);
    return n.toString(16).padStart(2, '0');
  };
  return `#${dos(color[0])}${dos(color[1])}${dos(color[2])}`;
}

// "D:YYYYMMDDHHmm…" as "DD/MM/YYYY HH:mm"; '' when it does not match.
export function textoFecha(pdf) {
  const m = /^D:(\d{4})(\d{2})(\d{2})(?:(\d{2})(\d{2})?)?/.exec(String(pdf ?? ''));
  if (!m) return '';
  const dia = `${m[3]}/${m[2]}/${m[1]}`;
  return m[4] ? `${dia} ${m[4]}:${m[5] ?? '00'}` : dia;
}

export function iniciales(autor) {
  const palabras = String(autor ?? '').trim().split(/\s+/).filter(Boolean).slice(0, 2);
  return palabras.length ? palabras.map((p) => [...p][0].toUpperCase()).join('') : '?';
}

export const sinEstado = (a) => a.estado == null || a.estado === 'None';

export function seleccionados(e) {
  if (e.anotacionesSel?.length) return e.anotacionesSel;
  return e.anotacionActiva != null ? [e.anotacionActiva] : [];
}

// The selection after toggling id: {anotacionesSel, anotacionActiva}.
export function alternar(e, id) {
  const actual = seleccionados(e);
  const lista = actual.includes(id) ? actual.filter((x) => x !== id) : [...actual, id];
  return { anotacionesSel: lista, anotacionActiva: lista.length ? lista[lista.length - 1] : null };
}

export function filtrosPuestos(f) {
  return ['tipo', 'autor', 'color', 'estado'].filter((k) => f[k]).length;
}

const colador = new Intl.Collator('es');

function clave(a, orden) {
  switch (orden) {
    case 'autor':
      return String(a.autor ?? '').toLowerCase();
    case 'fecha':
      return a.fecha ?? '';
    case 'tipo':
      return nombreTipo(a);
    case 'color':
      return aHex(a.color);
    default:
      return a.pagina * 100000 + (a.caja?.[1] ?? 0);
  }
}

function coincide(a, f, q) {
  if (f.tipo && nombreTipo(a) !== f.tipo) return false;
  if (f.autor && a.autor !== f.autor) return false;
  if (f.color && aHex(a.color) !== f.color) return false;
  if (f.estado && (f.estado === 'Ninguno' ? !sinEstado(a) : a.estado !== f.estado)) return false;
  if (!q) return true;
  const partes = [a.contenido, a.autor, a.asunto, nombreTipo(a), ...(a.respuestas ?? []).map((r) => `${r.autor} ${r.contenido}`)];
  return partes.map((p) => p ?? '').join(' ').toLowerCase().includes(q);
}

export function filtrarYOrdenar(lista, filtros, consulta = '') {
  const q = String(consulta).trim().toLowerCase();
  const orden = filtros.orden || 'pagina';
  return lista
    .filter((a) => coincide(a, filtros, q))
    .map((a) => [clave(a, orden), a])
    .sort(([ka, a], [kb, b]) => {
      const c = typeof ka === 'number' && typeof kb === 'number' ? ka - kb : colador.compare(String(ka), String(kb));
      return c || a.pagina - b.pagina || (a.caja?.[1] ?? 0) - (b.caja?.[1] ?? 0);
    })
    .map(([, a]) => a);
}

// Where a menu of n entries opens at the pointer inside a window of the given size.
export const posicionMenu = (x, y, n, ancho, alto) => [Math.min(x, ancho - 240), Math.min(y, alto - 30 * n - 16)];

// Which fields the properties dialog shows for a set of types.
const CON_GROSOR = ['Rectangulo', 'Elipse', 'Poligono', 'Nube', 'Polilinea', 'CuadroTexto', 'Llamada', 'Linea', 'Flecha', 'Dibujo'];
const CON_NUBE = ['Rectangulo', 'Elipse', 'Poligono', 'Nube', 'CuadroTexto', 'Llamada'];
const CON_RELLENO = ['Rectangulo', 'Elipse', 'Poligono', 'Nube', 'CuadroTexto', 'Llamada', 'Linea', 'Flecha'];
const CON_TAMANO = ['CuadroTexto', 'Llamada', 'Maquina'];

export function camposVisibles(tipos) {
  const T = [...new Set(tipos)];
  const todos = (conjunto) => T.length > 0 && T.every((t) => conjunto.includes(t));
  const L = todos(['Linea', 'Flecha']);
  const grosor = todos(CON_GROSOR);
  return {
    grosor,
    estilo: (grosor && !T.includes('Dibujo') && !T.includes('Polilinea')) || todos(['Dibujo', 'Linea', 'Flecha', 'Polilinea']),
    nube: todos(CON_NUBE),
    relleno: todos(CON_RELLENO),
    lineas: L,
    extremos: L,
    punta: !L && todos(['Llamada']),
    tamano: todos(CON_TAMANO),
    predeterminado: T.length === 1,
  };
}

export const tamanoDe = (a) => (a?.geometria && typeof a.geometria === 'object' && a.geometria.Texto?.tamano) || 11;
const numero = (v) => Number(String(v ?? '').trim().replace(',', '.'));
const hayNumero = (v) => String(v ?? '').trim() !== '' && Number.isFinite(numero(v));

// The properties dialog's answer as `cambios` against the first annotation F; `varios` when
// several are edited (and `otroColor` when any of them has another colour than F).
export function cambiosPropiedades(F, v, vis, { varios = false, otroColor = false } = {}) {
  const c = {};
  const hex = aHex(F.color);
  const color = String(v.color ?? hex).toLowerCase();
  if (color !== hex || (varios && otroColor)) c.color = deHexa(color);
  if (hayNumero(v.opacidad) && Math.round(numero(v.opacidad)) !== Math.round((F.opacidad ?? 1) * 100))
    c.opacidad = numero(v.opacidad) / 100;
  if (vis.grosor && hayNumero(v.grosor) && numero(v.grosor) !== F.grosor) c.grosor = numero(v.grosor);
  if (vis.estilo && v.estilo != null && v.estilo !== F.estilo) c.estilo = v.estilo;
  if (vis.relleno) {
    if (v.sinRelleno) {
      if (F.relleno) c.sin_relleno = true;
    } else if (!F.relleno || String(v.relleno).toLowerCase() !== aHex(F.relleno)) c.relleno = deHexa(v.relleno);
  }
  const [e0, e1] = F.extremos ?? ['Ninguno', 'Ninguno'];
  if (vis.extremos && (v.extremoInicial !== e0 || v.extremoFinal !== e1)) c.extremos = [v.extremoInicial, v.extremoFinal];
  else if (vis.punta && v.extremoInicial !== e0) c.extremos = [v.extremoInicial, 'Ninguno'];
  if (vis.tamano && hayNumero(v.tamano) && numero(v.tamano) !== tamanoDe(F)) c.tamano = numero(v.tamano);
  if (String(v.autor ?? '').trim() !== (F.autor ?? '')) c.autor = String(v.autor ?? '').trim();
  if ((v.asunto ?? '') !== (F.asunto ?? '')) c.asunto = v.asunto ?? '';
  return c;
}

function deHexa(texto) {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(String(texto ?? ''));
  return m ? [m[1], m[2], m[3]].map((h) => parseInt(h, 16) / 255) : [0, 0, 0];
}

// What the dialog does with its changes: send them, refuse them (locked), or nothing.
export function decidirPropiedades(cambios, bloqueada, marcado) {
  const c = { ...cambios };
  if (marcado !== bloqueada) c.bloqueada = marcado;
  const hay = Object.keys(c).length > 0;
  if (bloqueada && c.bloqueada !== false) return hay ? { bloqueo: true } : { nada: true };
  return hay ? { cambios: c } : { nada: true };
}
