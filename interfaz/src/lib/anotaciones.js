// Annotation modes and the geometry of new annotations, in view points of the page (y down).

export const MODOS_CLIC = ['nota', 'insertar', 'cuadro', 'maquina', 'sello', 'cruz', 'check', 'punto', 'circulo', 'firma'];
export const MODOS_ARRASTRE = ['rectangulo', 'elipse', 'linea', 'flecha', 'dibujo', 'goma', 'llamada', 'campo', 'certificado', 'censura'];
export const MODOS_MARCADO = ['resaltar', 'subrayar', 'tachar', 'reemplazar'];
export const MODOS_MARCA = ['cruz', 'check', 'punto', 'circulo', 'linea'];

// `linea` is a mark while the tool "Rellenar y firmar" is open, else a line annotation.
export function claseModo(modo, herramienta) {
  if (modo === 'linea' && herramienta === 'rellenar') return 'clic';
  if (MODOS_MARCADO.includes(modo)) return 'marcado';
  if (MODOS_CLIC.includes(modo)) return 'clic';
  if (MODOS_ARRASTRE.includes(modo)) return 'arrastre';
  return null;
}

export const PISTAS = {
  nota: 'Haz clic donde quieras poner la nota.',
  resaltar: 'Selecciona el texto que quieres resaltar.',
  subrayar: 'Selecciona el texto que quieres subrayar.',
  tachar: 'Selecciona el texto que quieres tachar.',
  insertar: 'Haz clic donde quieres indicar el texto que falta.',
  cuadro: 'Haz clic donde quieres el cuadro de texto.',
  maquina: 'Haz clic donde quieres escribir.',
  dibujo: 'Dibuja con el ratón sobre la página.',
  rectangulo: 'Arrastra para dibujar el rectángulo.',
  elipse: 'Arrastra para dibujar la elipse.',
  linea: 'Arrastra para trazar la línea.',
  flecha: 'Arrastra para trazar la flecha.',
  reemplazar: 'Selecciona el texto que quieres sustituir.',
  llamada: 'Arrastra desde el punto señalado hasta donde quieres el cuadro de la llamada.',
  goma: 'Pasa la goma por encima del dibujo que quieres borrar.',
  sello: 'Haz clic donde quieres poner el sello.',
  cruz: 'Haz clic donde quieres la marca.',
  check: 'Haz clic donde quieres la marca.',
  punto: 'Haz clic donde quieres el punto.',
  circulo: 'Haz clic donde quieres el círculo.',
  campo: 'Arrastra sobre la página para dibujar el campo.',
};

// The comment toolbar: groups of [title, mode, icon].
export const GRUPOS_BARRA = [
  [
    ['Agregar nota', 'nota', 'comment'],
    ['Resaltar texto', 'resaltar', 'highlight'],
    ['Subrayar texto', 'subrayar', 'underline'],
    ['Tachar texto', 'tachar', 'strike'],
    ['Reemplazar texto', 'reemplazar', 'replace'],
    ['Insertar texto', 'insertar', 'caretins'],
  ],
  [
    ['Agregar cuadro de texto', 'cuadro', 'textbox'],
    ['Llamada', 'llamada', 'callout'],
  ],
  [
    ['Dibujar', 'dibujo', 'draw'],
    ['Goma de borrar (dibujo)', 'goma', 'inkerase'],
    ['Línea', 'linea', 'line'],
    ['Flecha', 'flecha', 'arrow'],
    ['Rectángulo', 'rectangulo', 'shapes'],
    ['Elipse', 'elipse', 'circle'],
  ],
];

export const MUESTRAS = [
  ['#f2d98b', [0.95, 0.82, 0.35]],
  ['#a59e8c', [0.65, 0.62, 0.55]],
  ['#73a6f2', [0.45, 0.65, 0.95]],
  ['#ed8c80', [0.93, 0.55, 0.5]],
];

export const mismoColor = (a, b) =>
  Array.isArray(a) && Array.isArray(b) && a.length === 3 && a.every((v, i) => Math.abs(v - b[i]) < 1e-6);

// What a drag collects: every point ("trazo"), the press and the current point ("linea"), or a box.
export function tipoArrastre(modo) {
  if (modo === 'dibujo' || modo === 'goma') return 'trazo';
  if (modo === 'linea' || modo === 'flecha' || modo === 'llamada') return 'linea';
  return 'caja';
}

export function cajaDe(puntos) {
  const xs = puntos.map((p) => p[0]);
  const ys = puntos.map((p) => p[1]);
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
}

export const crecer = ([x0, y0, x1, y1], d) => [x0 - d, y0 - d, x1 + d, y1 + d];

// A drag narrower than 4 and lower than 4 points draws nothing.
export const demasiadoPequeno = ([x0, y0, x1, y1]) => x1 - x0 < 4 && y1 - y0 < 4;

const lineas = (texto) => String(texto).split('\n').length;

// The request of a click mode at (x, y) with the dialog's text.
export function nuevaDeClic(modo, pagina, x, y, texto, color) {
  switch (modo) {
    case 'nota':
      return { pagina, tipo: 'Nota', caja: [x, y, x + 20, y + 20], geometria: 'Rectangulo', color, contenido: texto };
    case 'insertar':
      return { pagina, tipo: 'Insercion', caja: [x - 5, y - 8, x + 5, y + 2], geometria: 'Rectangulo', color, contenido: texto };
    case 'cuadro':
    case 'maquina': {
      const w = Math.min(360, Math.max(60, 6 * texto.length + 12));
      const h = 16 * Math.max(1, lineas(texto));
      return {
        pagina,
        tipo: modo === 'cuadro' ? 'CuadroTexto' : 'Maquina',
        caja: [x, y, x + w, y + h],
        geometria: { Texto: { texto, tamano: 11 } },
        color: modo === 'cuadro' ? color : [0.08, 0.08, 0.1],
        contenido: texto,
      };
    }
    default:
      return null;
  }
}

// A callout from the pointed spot A to the release point E: the box beside E on the side away
// from A, and the leader A → knee → K, K being the middle of the box's near edge.
export function llamada(A, E, texto) {
  const n = texto.length;
  const w = Math.min(240, Math.max(70, 6 * n + 14));
  const h = 16 * Math.max(1, Math.ceil((6 * n) / (w - 8)) + lineas(texto) - 1) + 6;
  const derecha = E[0] >= A[0];
  const caja = derecha ? [E[0], E[1] - h / 2, E[0] + w, E[1] + h / 2] : [E[0] - w, E[1] - h / 2, E[0], E[1] + h / 2];
  const K = [derecha ? caja[0] : caja[2], (caja[1] + caja[3]) / 2];
  return { caja, llamada: [A, [derecha ? K[0] - 12 : K[0] + 12, K[1]], K] };
}

// The request of a drag mode with its points (not for the eraser, fields, certificates or
// redaction); `texto` is the callout's.
export function nuevaDeArrastre(modo, pagina, P, color, texto = '') {
  const B = cajaDe(P);
  const primero = P[0];
  const ultimo = P[P.length - 1];
  switch (modo) {
    case 'llamada': {
      const l = llamada(primero, ultimo, texto);
      return {
        pagina,
        tipo: 'Llamada',
        caja: l.caja,
        geometria: { Texto: { texto, tamano: 11, llamada: l.llamada } },
        color,
        contenido: texto,
      };
    }
    case 'dibujo':
      return { pagina, tipo: 'Dibujo', caja: crecer(B, 2), geometria: { Trazos: [P] }, color, contenido: '' };
    case 'linea':
    case 'flecha':
      return {
        pagina,
        tipo: modo === 'linea' ? 'Linea' : 'Flecha',
        caja: crecer(B, 6),
        geometria: { Segmento: { inicio: primero, fin: ultimo } },
        color,
        contenido: '',
      };
    case 'rectangulo':
    case 'elipse':
      return { pagina, tipo: modo === 'rectangulo' ? 'Rectangulo' : 'Elipse', caja: B, geometria: 'Rectangulo', color, contenido: '' };
    default:
      return null;
  }
}

export const TIPO_MARCADO = { resaltar: 'Resaltado', subrayar: 'Subrayado', tachar: 'Tachado' };

// The characters of a marked range as one line of text.
export const contenidoMarcado = (chars) => chars.join('').replace(/\r\n|\r|\n/g, ' ').trim();

// Type defaults: the entry of a type, without its colour when asked or when it has none.
export function predeterminadosDe(mapa, tipo, sinColor = false) {
  const d = mapa?.[tipo];
  if (!d || typeof d !== 'object') return null;
  const { color, ...resto } = d;
  return sinColor || color == null ? resto : { ...resto, color };
}

// "#rrggbb" as [r, g, b] from 0 to 1; null when it is not one.
export function deHex(texto) {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(String(texto ?? '').trim());
  return m ? [m[1], m[2], m[3]].map((h) => parseInt(h, 16) / 255) : null;
}
