// Pure rules of the Edit tool: the page-to-view matrix, frames and handles, spacing, fonts,
// number fields and what "Aplicar" sends.
import { describe, expect, it } from 'vitest';
import { aPdf, aPdfPlano, aVista, afinDeMotor, cajaAPdf, cajaAVista, desplazarMarco, proyectar } from '../src/lib/afin.js';
import {
  anchoMinimo,
  arrastrarMarco,
  avisoParrafo,
  avisoTextoNuevo,
  cursorTirador,
  decidirParrafo,
  desplazamientoVista,
  espaciadoLetras,
  familiaParrafo,
  familiaTramo,
  interlineadoRico,
  leerDecimal,
  limitarInterlineado,
  mostrarDecimal,
} from '../src/lib/edicion.js';

// As the engine sends them (origin first): a letter page upright, and turned by /Rotate 90.
const CARTA = afinDeMotor([0, 792, 1, 0, 0, -1]);
const GIRADA = afinDeMotor([0, 0, 0, 1, 1, 0]);
const RECORTADA = afinDeMotor([-50, 700, 1, 0, 0, -1]);

describe('afin', () => {
  it('lleva el origen al final y rechaza lo que no es una matriz', () => {
    expect(CARTA).toEqual([1, 0, 0, -1, 0, 792]);
    expect(afinDeMotor([1, 2, 3])).toBeNull();
    expect(afinDeMotor(null)).toBeNull();
    expect(afinDeMotor([0, 0, 0, null, 1, 0])).toBeNull();
  });

  it.each([
    ['/Rotate 0', CARTA, [100, 700], [100, 92]],
    ['/Rotate 90', GIRADA, [100, 700], [700, 100]],
    ['caja recortada', RECORTADA, [60, 600], [10, 100]],
  ])('%s: punto a la vista y de vuelta', (_, afin, pdf, vista) => {
    expect(aVista(afin, ...pdf)).toEqual(vista);
    expect(aPdf(afin, ...vista)).toEqual(pdf);
    expect(aPdfPlano(afin, ...vista)).toEqual(pdf);
  });

  it('la inversa divide por la escala de los ejes; la plana no', () => {
    const doble = [2, 0, 0, -2, 0, 1584];
    expect(aPdf(doble, ...aVista(doble, 30, 40))).toEqual([30, 40]);
    expect(aPdfPlano(doble, ...aVista(doble, 30, 40))).toEqual([120, 160]);
  });

  it.each([
    ['/Rotate 0', CARTA, [72, 700, 300, 720], [72, 72, 300, 92]],
    ['/Rotate 90', GIRADA, [72, 700, 300, 720], [700, 72, 720, 300]],
  ])('%s: una caja se convierte esquina a esquina y se ordena', (_, afin, pdf, vista) => {
    expect(cajaAVista(afin, pdf)).toEqual(vista);
    expect(cajaAPdf(afin, vista)).toEqual(pdf);
  });

  // Dragging 10 pixels to the right on the screen at scale 2, per view turn, moves an upright
  // page's content by these points in PDF space.
  it.each([
    [0, [5, 0]],
    [90, [0, 5]],
    [180, [-5, 0]],
    [270, [0, -5]],
  ])('vista girada %i: arrastrar a la derecha mueve en el PDF', (rot, esperado) => {
    const [vx, vy] = desplazamientoVista(rot, 10, 0, 2);
    const [dx, dy] = desplazarMarco(CARTA, vx, vy);
    expect([dx + 0, dy + 0]).toEqual(esperado);
    expect(proyectar(CARTA, vx, vy).map((v) => v + 0)).toEqual(esperado);
  });

  it('en una página /Rotate 90 bajar en la vista es avanzar en x del PDF', () => {
    expect(desplazarMarco(GIRADA, 0, 10)).toEqual([10, 0]);
    expect(desplazarMarco(GIRADA, 10, 0)).toEqual([0, 10]);
  });
});

describe('marco del párrafo', () => {
  const m = { izq: 100, der: 300, base: 700 };
  it.each([
    ['mover', 10, -5, { izq: 110, der: 310, base: 695 }],
    ['i', 50, 9, { izq: 150, der: 300, base: 700 }],
    ['i', 500, 0, { izq: 280, der: 300, base: 700 }],
    ['bi', 500, 3, { izq: 280, der: 300, base: 700 }],
    ['ai', -20, 4, { izq: 80, der: 300, base: 704 }],
    ['d', -500, 0, { izq: 100, der: 120, base: 700 }],
    ['ad', 10, -4, { izq: 100, der: 310, base: 696 }],
    ['bd', 10, -4, { izq: 100, der: 310, base: 700 }],
  ])('%s por (%d, %d)', (tipo, dx, dy, esperado) => {
    expect(arrastrarMarco(m, tipo, dx, dy, anchoMinimo(10))).toEqual(esperado);
  });

  it.each([
    [3, 12],
    [6, 12],
    [10, 20],
  ])('ancho mínimo con tamaño %d: %d', (tam, minimo) => expect(anchoMinimo(tam)).toBe(minimo));

  it.each([
    [0, CARTA, { i: 'ew-resize', ai: 'nwse-resize', ad: 'nesw-resize' }],
    [90, CARTA, { i: 'ns-resize', ai: 'nesw-resize', ad: 'nwse-resize' }],
    [0, GIRADA, { i: 'ns-resize', ai: 'nesw-resize', bd: 'nesw-resize' }],
    [90, GIRADA, { i: 'ew-resize', ai: 'nwse-resize', bi: 'nesw-resize' }],
    [180, CARTA, { d: 'ew-resize', bd: 'nwse-resize' }],
  ])('cursores con la vista a %i grados', (rot, afin, esperados) => {
    for (const [t, c] of Object.entries(esperados)) expect(cursorTirador(rot, afin, t), t).toBe(c);
  });
});

describe('espaciado de letras', () => {
  const medir = (t) => t.length * 5;
  it.each([
    ['sin líneas que medir', [['ab', 50]], 'izquierda', 0],
    ['una línea más ancha en la página', [['abcdefghij', 60]], 'izquierda', 1],
    ['limitado a 0,12 del tamaño', [['abcdefghij', 200]], 'izquierda', 0.12 * 20],
    ['y por debajo', [['abcdefghij', 0]], 'izquierda', -0.12 * 20],
    ['justificado: solo la última línea', [['abcdefghij', 500], ['abcdefghij', 60]], 'justificada', 1],
  ])('%s', (_, renglones, alineacion, esperado) => {
    expect(espaciadoLetras(renglones, alineacion, 1, 20, medir)).toBeCloseTo(esperado);
  });
});

describe('familias para mostrar', () => {
  it.each([
    ['ABCDEF+Georgia-Bold', 'Georgia, serif', 'Georgia, serif'],
    ['Times-Roman', '"Times New Roman", Times, serif', '"Times New Roman", Times, serif'],
    ['Source Serif 4', '"Times New Roman", Times, serif', '"Times New Roman", Times, serif'],
    ['PT Sans Book', '"Times New Roman", Times, serif', 'Arial, Helvetica, sans-serif'],
    ['CourierNew', 'Courier, monospace', '"Courier New", Courier, monospace'],
    ['DejaVu Sans Mono', 'Courier, monospace', '"Courier New", Courier, monospace'],
    ['Liberation Serif Mono', '"Times New Roman", Times, serif', '"Courier New", Courier, monospace'],
    ['Helvetica', 'Arial, Helvetica, sans-serif', 'Arial, Helvetica, sans-serif'],
  ])('%s', (nombre, parrafo, tramo) => {
    expect(familiaParrafo(nombre)).toBe(parrafo);
    expect(familiaTramo(nombre)).toBe(tramo);
  });
});

describe('campos numéricos', () => {
  it.each([
    [1.2, 2, '1,2'],
    [1.25, 2, '1,25'],
    [12, 1, '12'],
    [12.04, 1, '12'],
    [-0.01, 1, '0'],
    [72.55, 1, '72,5'],
  ])('%d con %d decimales se muestra %s', (v, d, t) => expect(mostrarDecimal(v, d)).toBe(t));

  it.each([
    ['1,5', 1.2, 1.5],
    ['1.5', 1.2, 1.5],
    ['1,203', 1.2, null],
    ['abc', 1, null],
    ['', 1, null],
    ['1,5e3', 1, null],
    ['-3', 0, -3],
  ])('«%s» sobre %d confirma %s', (t, valor, esperado) => expect(leerDecimal(t, valor)).toBe(esperado));

  it.each([
    [2, 1.7],
    [0.8, 1],
    [1.35, 1.35],
  ])('interlineado %d se guarda como %d', (v, e) => expect(limitarInterlineado(v)).toBe(e));
});

describe('aplicar un párrafo', () => {
  const parrafo = {
    indice: 1,
    texto: 'Hola  mundo',
    tam: 10,
    lineas: 1,
    interlineado: 0,
    marco: { izq: 72, der: 300, base: 700, alineacion: 'izquierda' },
  };
  const ed = (extra) => ({ pagina: 0, indice: 1, texto: parrafo.texto, parrafo, ...extra });

  it.each([
    ['sin cambios', ed(), false, { accion: 'cerrar' }],
    ['solo espacios distintos', ed({ texto: ' Hola mundo \n' }), false, { accion: 'cerrar' }],
    ['un marco movido menos de 0,05', ed({ caja: { izq: 72.04, der: 300, base: 700.04 } }), false, { accion: 'cerrar' }],
    ['la misma alineación', ed({ alineacion: 'izquierda' }), false, { accion: 'cerrar' }],
    ['vacío', ed({ texto: '  \n ' }), false, { accion: 'vacio' }],
    ['texto nuevo', ed({ texto: 'Adiós   mundo' }), false, { accion: 'plano', texto: 'Adiós mundo', caja: null, alineacion: null }],
    [
      'marco movido',
      ed({ caja: { izq: 80, der: 300, base: 700 } }),
      false,
      { accion: 'plano', texto: 'Hola mundo', caja: { izq: 80, der: 300, base: 700 }, alineacion: null },
    ],
    ['otra alineación', ed({ alineacion: 'centrada' }), false, { accion: 'plano', texto: 'Hola mundo', caja: null, alineacion: 'centrada' }],
    ['con tramos cambiados', ed(), true, { accion: 'rico', texto: 'Hola mundo', caja: null, alineacion: null }],
  ])('%s', (_, editando, conRico, esperado) => expect(decidirParrafo(editando, conRico)).toEqual(esperado));

  const estilo = (tam) => ({ negrita: false, cursiva: false, subrayado: false, color: [0, 0, 0, 255], tam, modelo: 0 });
  it.each([
    ['tamaño 10 → 14 en una línea: 1,2 × 14', [14, 10], null, 16.8],
    ['mismo tamaño: nada', [10.04], null, null],
    ['el factor del usuario manda', [10], 1.5, 15],
  ])('%s', (_, tams, factor, esperado) => {
    const r = interlineadoRico(parrafo, factor, tams.map((t) => ({ texto: 'a', estilo: estilo(t) })));
    if (esperado == null) expect(r).toBeNull();
    else expect(r).toBeCloseTo(esperado);
  });

  it('con varias líneas usa el paso del párrafo', () => {
    const p = { ...parrafo, lineas: 3, interlineado: 13 };
    expect(interlineadoRico(p, null, [{ texto: 'a', estilo: estilo(20) }])).toBeCloseTo(26);
  });

  const informe = { fuente_original: 'Arial', fuente_usada: 'Liberation Sans', motivo: 'faltan glifos', lineas_antes: 2, lineas_despues: 3 };
  it.each([
    [{ ...informe, sustituida: false, avisos: [] }, 'Texto cambiado con la fuente original (2 → 3 líneas).', 'ok', 3500],
    [{ ...informe, sustituida: false, avisos: ['a', 'b'] }, 'Texto cambiado (2 → 3 líneas). Aviso: a; b.', 'info', 7000],
    [
      { ...informe, sustituida: true, avisos: ['a'] },
      'Texto cambiado. La fuente «Arial» no servía (faltan glifos); se ha usado Liberation Sans. Aviso: a.',
      'info',
      9000,
    ],
  ])('aviso %#', (r, texto, tipo, ms) => expect(avisoParrafo(r)).toEqual([texto, tipo, ms]));

  it.each([
    [{ sustituida: false, lineas: 1, fuente: 'Source Sans 3 Regular' }, 'Texto agregado (1 línea, Source Sans 3 Regular).', 'ok'],
    [{ sustituida: false, lineas: 2, fuente: 'X' }, 'Texto agregado (2 líneas, X).', 'ok'],
    [{ sustituida: true, lineas: 1, fuente: 'DejaVu Sans Book' }, 'Texto agregado con DejaVu Sans Book (no se encontró «Nada»).', 'info'],
  ])('aviso de texto nuevo %#', (r, texto, tipo) => expect(avisoTextoNuevo(r, 'Nada')).toEqual([texto, tipo]));
});
