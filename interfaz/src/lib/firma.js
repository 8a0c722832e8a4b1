// Digital signatures in the page: certificate lines, appearances and their engine requests, and
// the summaries of validation results.
import { datosDeDireccion } from './anotaciones_marcas_sellos.js';

const DIA_MS = 86400000;

export const MOTIVOS = [
  'Soy el autor de este documento',
  'Apruebo este documento',
  'He revisado este documento',
  'Acepto los términos',
];

export const TIPOS_FIRMA = [
  [0, 'Aprobación'],
  [1, 'Certificar · no se permiten cambios'],
  [2, 'Certificar · permitir rellenar formularios y firmar'],
  [3, 'Certificar · permitir además comentarios'],
];

export const LUGAR_MUESTRA = 'Valencia';

// The preview texts without a chosen certificate.
export function textosMuestra(identidad = {}) {
  const nombre = String(identidad.nombre ?? '').trim() || 'Nombre Apellido';
  const org = String(identidad.organizacion ?? '').trim();
  return {
    nombre,
    dn: `cn=${nombre}${org ? `, o=${org}` : ''}, c=ES`,
    motivo: MOTIVOS[0],
    ubicacion: LUGAR_MUESTRA,
  };
}

// Whole days until `caduca` (seconds since 1970), or null when unknown.
export function diasHasta(caduca, ahora = Date.now()) {
  if (caduca == null) return null;
  return Math.floor((caduca * 1000 - ahora) / DIA_MS);
}

export const caducaPronto = (c, ahora = Date.now()) => {
  const d = diasHasta(c.caduca, ahora);
  return d != null && d < 30;
};

export function lineaCertificado(c, ahora = Date.now()) {
  const de = c.origen === 'llavero' ? 'almacén de certificados' : 'archivo .p12';
  const dias = diasHasta(c.caduca, ahora);
  return `Emisor: ${c.emisor} · ${de}${dias != null ? ` · caduca en ${dias} días` : ''}`;
}

export function lineaFormato(ltv, sello) {
  return ltv ? 'PAdES B-LT' : sello ? 'PAdES B-T' : 'PAdES B-B';
}

// The local time zone's offset east of UTC, in minutes, at `fecha`.
export const zonaMinutos = (fecha = new Date()) => -fecha.getTimezoneOffset() || 0;

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';
export function nuevoIdApariencia(ahora = Date.now(), azar = Math.random) {
  let cola = '';
  for (let i = 0; i < 4; i++) cola += BASE36[Math.floor(azar() * 36) % 36];
  return `ap-${ahora.toString(36)}${cola}`;
}

export function aparienciaNueva() {
  return {
    id: nuevoIdApariencia(),
    nombre: '',
    grafico: 'nombre',
    mostrar: { nombre: true, fecha: true, motivo: true, ubicacion: true, dn: false, version: false },
    etiquetas: true,
    direccion: 'auto',
  };
}

const BANDERAS = ['nombre', 'fecha', 'motivo', 'ubicacion', 'dn', 'version'];

// An appearance in its stored shape: six `mostrar` flags and `etiquetas` beside them. Older
// preferences kept `etiquetas` inside `mostrar`; both are read.
export function normalizarApariencia(ap) {
  const m = ap?.mostrar ?? {};
  const nueva = { ...ap, mostrar: Object.fromEntries(BANDERAS.map((b) => [b, !!m[b]])) };
  nueva.etiquetas = ap?.etiquetas ?? m.etiquetas ?? true;
  if (!['ninguno', 'nombre', 'firma', 'imagen'].includes(nueva.grafico)) nueva.grafico = 'nombre';
  if (!['auto', 'ltr', 'rtl'].includes(nueva.direccion)) nueva.direccion = 'auto';
  return nueva;
}

// "{} (copia)", else "{} (copia N)" with the first free N from 2.
export function nombreCopia(nombre, nombres) {
  const ocupados = new Set(nombres);
  let candidato = `${nombre} (copia)`;
  for (let n = 2; ocupados.has(candidato); n++) candidato = `${nombre} (copia ${n})`;
  return candidato;
}

export const MAX_ARCHIVO = 3145728;

// Null when an imported graphic or logo is acceptable, else the notice to show.
export function rechazoArchivo(archivo) {
  const nombre = String(archivo?.name ?? '').toLowerCase();
  const tipo = String(archivo?.type ?? '').toLowerCase();
  const porNombre = ['.png', '.jpg', '.jpeg', '.pdf'].some((e) => nombre.endsWith(e));
  const porTipo = ['image/png', 'image/jpeg', 'application/pdf'].includes(tipo);
  if (!porNombre && !porTipo) return 'Elige un archivo PNG, JPEG o PDF.';
  if ((archivo?.size ?? 0) > MAX_ARCHIVO) return 'El archivo es demasiado grande (máximo 3 MB).';
  return null;
}

// The appearance request the engine draws. `firmaPng` gives the saved handwritten signature as
// PNG bytes (or null when there is none); it is only asked for the graphic `firma`.
export function peticionApariencia(ap, firmaPng, zona = zonaMinutos()) {
  const a = normalizarApariencia(ap);
  let grafico = a.grafico;
  let imagen = null;
  if (grafico === 'firma') {
    const bytes = firmaPng();
    if (bytes) {
      grafico = 'imagen';
      imagen = [...bytes];
    } else grafico = 'nombre';
  } else if (grafico === 'imagen') {
    if (a.imagen) imagen = [...datosDeDireccion(a.imagen)];
    else grafico = 'ninguno';
  }
  return {
    grafico,
    imagen,
    mostrar_nombre: a.mostrar.nombre,
    mostrar_fecha: a.mostrar.fecha,
    mostrar_motivo: a.mostrar.motivo,
    mostrar_ubicacion: a.mostrar.ubicacion,
    mostrar_dn: a.mostrar.dn,
    mostrar_version: a.mostrar.version,
    etiquetas: a.etiquetas,
    logotipo: a.logotipo ? [...datosDeDireccion(a.logotipo)] : null,
    direccion: a.direccion,
    zona_minutos: zona,
  };
}

// Where each point of a stroke signature goes on its canvas, and the canvas size.
export function lienzoTrazos(firma) {
  const n = Math.round(120 * (firma.proporcion || 3));
  return {
    ancho: n + 16,
    alto: 136,
    trazos: (firma.trazos ?? []).map((t) => t.map(([x, y]) => [8 + x * n, 8 + y * 120])),
  };
}

// Validation results.

export const ESTADOS_FIRMA = {
  Valida: ['Válida', 'ok'],
  ValidaConAvisos: ['Válida con avisos', 'ok'],
  Desconocida: ['Identidad desconocida', 'warn'],
  NoValida: ['No válida', 'err'],
};

export const etiquetaEstado = (estado) => ESTADOS_FIRMA[estado] ?? [String(estado), ''];
export const claseInsignia = (estado) => (estado === 'NoValida' ? 'err' : estado === 'Desconocida' ? 'warn' : 'ok');
export const ICONO_CLASE = { ok: 'check', warn: 'help', err: 'x' };
export const TEXTO_INSIGNIA = { ok: 'Firma válida', warn: 'Validez desconocida', err: 'La firma tiene problemas' };

export function resumenFirmas(lista) {
  if (!lista?.length) return null;
  if (lista.some((f) => f.estado === 'NoValida')) return { clase: 'err', texto: 'Al menos una firma tiene problemas.' };
  if (lista.some((f) => f.estado === 'Desconocida'))
    return {
      clase: 'warn',
      texto: 'Validez desconocida: al menos una firma necesita validación (su certificado no es de confianza).',
    };
  return { clase: 'ok', texto: 'Firmado y todas las firmas son válidas.' };
}

// "documento sin cambios desde la firma" holds only when no signature reports a change and every
// signed range is intact: a byte altered inside one is a change too.
export const sinCambiosDesdeFirma = (lista) =>
  !!lista?.length && lista.every((f) => f.integridad && !f.cambios?.length);

export const claveValidacion = (revision, raices = []) => [String(revision), ...raices].join('|');

// "D:20261214093005…" → "14/12/2026 09:30"; anything else unchanged.
export function fechaFirma(texto) {
  const m = /^D:(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})/.exec(String(texto ?? ''));
  if (!m) return texto;
  return `${Number(m[3])}/${Number(m[2])}/${m[1]} ${m[4]}:${m[5]}`;
}

export function lineaFirma(f) {
  return [f.tipo, f.fecha ? fechaFirma(f.fecha) : null, f.sello ? `sello de tiempo ${f.sello}` : null]
    .filter((x) => x)
    .join(' · ');
}

// The detail lines of one signature: [text, style] with style null, 'error' or 'aviso'.
export function detallesFirma(f) {
  const cadena = f.cadena?.length ? f.cadena.join(' → ') : '—';
  return [
    [`Emisor: ${f.emisor ?? '—'}`, null],
    [
      `Cadena: ${cadena} ${f.cadena_confiable ? '(de confianza)' : '(sin raíz de confianza: añádela en Preferencias › Firmas)'}`,
      null,
    ],
    [
      `Integridad: ${f.integridad ? 'correcta' : 'ALTERADA'} · firma criptográfica: ${f.firma_valida ? 'correcta' : 'incorrecta'} · ${
        f.cubre_documento ? 'cubre todo el documento' : 'hay revisiones posteriores'
      }`,
      null,
    ],
    [`LTV: ${f.ltv ? 'sí' : 'no'}`, null],
    ...(f.cambios ?? []).map((c) => [`Cambio: ${c}`, null]),
    ...(f.errores ?? []).map((e) => [e, 'error']),
    ...(f.avisos ?? []).map((a) => [a, 'aviso']),
  ];
}

// "página {}" of the first box, or "invisible", with " · obligatorio".
export const lineaCampoSinFirmar = (campo) =>
  (campo.cajas?.length ? `página ${campo.cajas[0].pagina + 1}` : 'invisible') + (campo.obligatorio ? ' · obligatorio' : '');
