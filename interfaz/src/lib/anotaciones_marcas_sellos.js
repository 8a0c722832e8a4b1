// Stamps: the palette's categories, definitions, sizes in view points and the dynamic line.

export const VERDE = [0.13, 0.45, 0.24];
export const ROJO = [0.72, 0.13, 0.11];
export const AZUL = [0.14, 0.24, 0.55];
export const COLOR_PROPIO = '#24418c';

const t = (titulo, color, dinamico = false) => ({ tipo: 'texto', titulo, color, dinamico });

export const CATEGORIAS = [
  {
    id: 'estandar',
    nombre: 'Estándar',
    sellos: [
      t('APROBADO', VERDE),
      t('REVISADO', AZUL),
      t('CONFIDENCIAL', ROJO),
      t('BORRADOR', AZUL),
      t('FINAL', VERDE),
      t('RECIBIDO', AZUL),
      t('PAGADO', VERDE),
      t('NO APROBADO', ROJO),
      t('COPIA', AZUL),
      t('URGENTE', ROJO),
      t('ANULADO', ROJO),
      t('PARA COMENTARIOS', AZUL),
    ],
  },
  {
    id: 'dinamicos',
    nombre: 'Dinámicos',
    sellos: [
      t('APROBADO', VERDE, true),
      t('REVISADO', AZUL, true),
      t('RECIBIDO', AZUL, true),
      t('CONFIDENCIAL', ROJO, true),
      t('PAGADO', VERDE, true),
      t('NO APROBADO', ROJO, true),
    ],
  },
  {
    id: 'firma',
    nombre: 'Firma',
    sellos: [
      { tipo: 'firma', cual: 'firma' },
      { tipo: 'firma', cual: 'iniciales' },
      t('FIRME AQUÍ', AZUL),
      t('INICIALES AQUÍ', AZUL),
      t('TESTIGO', AZUL),
    ],
  },
];
export const PESTANAS = [...CATEGORIAS.map((c) => [c.id, c.nombre]), ['propios', 'Personalizados']];

// "PARA COMENTARIOS" → "Para comentarios".
export const enFrase = (s) => {
  const [primera, ...resto] = [...String(s)];
  return primera ? primera + resto.join('').toLowerCase() : '';
};

const dos = (n) => String(n).padStart(2, '0');
export const fechaHora = (d) =>
  `${dos(d.getDate())}/${dos(d.getMonth() + 1)}/${d.getFullYear()} ${dos(d.getHours())}:${dos(d.getMinutes())}`;

export function lineaDinamica({ nombre, autor, organizacion }, fecha = new Date()) {
  const quien = String(nombre ?? '').trim() || autor || 'Usuario';
  const org = String(organizacion ?? '').trim();
  return `${quien}${org ? `, ${org}` : ''} · ${fechaHora(fecha)}`;
}

const caja = (x, y, w, h) => [x - w / 2, y - h / 2, x + w / 2, y + h / 2];

// A text stamp's box around (x, y); L is the dynamic line or ''.
export function cajaSelloTexto(titulo, L, x, y) {
  const w = Math.max(90, 11 * [...titulo].length + 28, 5.4 * [...L].length + 24);
  return caja(x, y, w, L ? 52 : 40);
}

export function cajaSelloFirma(cual, proporcion, x, y) {
  const w = cual === 'iniciales' ? 80 : 170;
  return caja(x, y, w, w / Math.max(0.5, proporcion) + 14);
}

export function cajaSelloArchivo(proporcion, x, y) {
  const w = Math.min(220, Math.max(90, 60 * proporcion));
  return caja(x, y, w, w / Math.max(0.1, proporcion));
}

export const idSello = (ahora = Date.now()) => `s${ahora.toString(36)}`;

// A saved stamp as a definition.
export function defDeGuardado(g) {
  if (g.tipo === 'texto') {
    const hex = /^#[0-9a-f]{6}$/i.test(g.color ?? '') ? g.color : COLOR_PROPIO;
    return {
      tipo: 'texto',
      titulo: String(g.texto || g.nombre || '').toUpperCase(),
      color: [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255),
    };
  }
  return { tipo: g.tipo, nombre: g.nombre, datos: g.datos ?? '', proporcion: g.proporcion ?? 2 };
}

// Bytes as base64, 32 KiB at a time (String.fromCharCode takes a bounded number of arguments).
export function aBase64(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes ?? []);
  let binario = '';
  for (let i = 0; i < b.length; i += 32768) binario += String.fromCharCode(...b.subarray(i, i + 32768));
  return btoa(binario);
}

export function deBase64(texto) {
  const binario = atob(String(texto ?? ''));
  const b = new Uint8Array(binario.length);
  for (let i = 0; i < binario.length; i++) b[i] = binario.charCodeAt(i);
  return b;
}

// The base64 part of a data address.
export const datosDeDireccion = (url) => deBase64(String(url ?? '').split(',')[1] ?? '');

export const sinExtension = (nombre) => String(nombre).replace(/\.[^./\\]*$/, '');
