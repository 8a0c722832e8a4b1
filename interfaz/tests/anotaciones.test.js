import { describe, expect, it } from 'vitest';
import {
  cajaDe,
  claseModo,
  contenidoMarcado,
  demasiadoPequeno,
  nuevaDeArrastre,
  nuevaDeClic,
  predeterminadosDe,
} from '../src/lib/anotaciones.js';
import {
  aHex,
  alternar,
  cambiosPropiedades,
  camposVisibles,
  decidirPropiedades,
  filtrarYOrdenar,
  FILTROS_VACIOS,
  nombreTipo,
  textoFecha,
} from '../src/lib/anotaciones_panel.js';
import { aBase64, cajaSelloArchivo, cajaSelloFirma, cajaSelloTexto, deBase64, defDeGuardado, lineaDinamica } from '../src/lib/anotaciones_marcas_sellos.js';
import { cajaFirmaImagen, normalizarTrazos, recorteTinta, trazosEnPagina } from '../src/lib/anotaciones_marcas.js';

const medidas = ([x0, y0, x1, y1]) => [+(x1 - x0).toFixed(3), +(y1 - y0).toFixed(3)];

describe('geometría de los modos de clic', () => {
  it.each([
    ['nota', 'hola', 'Nota', [100, 200, 120, 220]],
    ['insertar', '', 'Insercion', [95, 192, 105, 202]],
    ['cuadro', 'abc', 'CuadroTexto', [100, 200, 160, 216]],
    ['cuadro', 'x'.repeat(100), 'CuadroTexto', [100, 200, 460, 216]],
    ['maquina', 'una\ndos\ntres', 'Maquina', [100, 200, 184, 248]],
  ])('%s «%s»', (modo, texto, tipo, caja) => {
    const n = nuevaDeClic(modo, 0, 100, 200, texto, [1, 0, 0]);
    expect(n.tipo).toBe(tipo);
    expect(n.caja).toEqual(caja);
  });

  it('la máquina de escribir va en negro azulado; el cuadro en el color del modo', () => {
    expect(nuevaDeClic('maquina', 0, 0, 0, 'a', [1, 0, 0]).color).toEqual([0.08, 0.08, 0.1]);
    expect(nuevaDeClic('cuadro', 0, 0, 0, 'a', [1, 0, 0])).toMatchObject({ color: [1, 0, 0], geometria: { Texto: { texto: 'a', tamano: 11 } } });
  });
});

describe('geometría de los arrastres', () => {
  it.each([
    ['dibujo', [[10, 10], [20, 15], [30, 12]], 'Dibujo', [8, 8, 32, 17]],
    ['linea', [[10, 10], [60, 12]], 'Linea', [4, 4, 66, 18]],
    ['flecha', [[60, 12], [10, 10]], 'Flecha', [4, 4, 66, 18]],
    ['rectangulo', [[50, 40], [10, 10]], 'Rectangulo', [10, 10, 50, 40]],
    ['elipse', [[10, 10], [50, 40]], 'Elipse', [10, 10, 50, 40]],
  ])('%s', (modo, P, tipo, caja) => {
    const n = nuevaDeArrastre(modo, 2, P, [0, 0, 1]);
    expect(n).toMatchObject({ pagina: 2, tipo, caja, color: [0, 0, 1], contenido: '' });
  });

  it('el segmento va del primer punto al último; el dibujo guarda todos los puntos', () => {
    expect(nuevaDeArrastre('flecha', 0, [[60, 12], [10, 10]], null).geometria).toEqual({ Segmento: { inicio: [60, 12], fin: [10, 10] } });
    const P = [[1, 1], [5, 9], [9, 2]];
    expect(nuevaDeArrastre('dibujo', 0, P, null).geometria).toEqual({ Trazos: [P] });
  });

  it.each([
    ['a la derecha', [100, 100], [200, 150], [200, 139, 270, 161], [188, 150]],
    ['a la izquierda', [300, 100], [200, 150], [130, 139, 200, 161], [212, 150]],
  ])('llamada %s: caja junto al final, codo a 12 del borde cercano', (_, A, E, caja, codo) => {
    const n = nuevaDeArrastre('llamada', 0, [A, E], null, 'nota');
    expect(n.caja).toEqual(caja);
    const [a, k, K] = n.geometria.Texto.llamada;
    expect(a).toEqual(A);
    expect(k).toEqual(codo);
    expect(K).toEqual([E[0], 150]);
  });

  it('el alto de la llamada crece con el texto y sus líneas', () => {
    // 50 characters: w = 240, ⌈300 / 232⌉ = 2 lines, plus one line feed.
    const texto = `${'a'.repeat(25)}\n${'b'.repeat(24)}`;
    expect(medidas(nuevaDeArrastre('llamada', 0, [[0, 0], [10, 0]], null, texto).caja)).toEqual([240, 54]);
  });

  it.each([
    [[[0, 0], [50, 2]], false],
    [[[0, 0], [3, 3]], true],
    [[[0, 0], [2, 10]], false],
    [[[5, 5]], true],
  ])('%j demasiado pequeño: %s', (P, si) => expect(demasiadoPequeno(cajaDe(P))).toBe(si));

  it('la línea es una marca mientras está abierta la herramienta de rellenar', () => {
    expect(claseModo('linea', 'rellenar')).toBe('clic');
    expect(claseModo('linea', 'comentar')).toBe('arrastre');
    expect(claseModo('resaltar', null)).toBe('marcado');
  });
});

describe('texto de un marcado', () => {
  it.each([
    [['U', 'n', 'o', '\r', '\n', 'd', 'o', 's'], 'Uno dos'],
    [['a', '\r', 'b', '\n', 'c', ' '], 'a b c'],
    [[' ', 'x', '\n'], 'x'],
  ])('%j', (chars, texto) => expect(contenidoMarcado(chars)).toBe(texto));
});

describe('predeterminados de tipo', () => {
  const mapa = { Linea: { color: [1, 0, 0], opacidad: 0.5, grosor: 3 }, Nota: { opacidad: 1 } };
  it.each([
    ['Linea', false, { color: [1, 0, 0], opacidad: 0.5, grosor: 3 }],
    ['Linea', true, { opacidad: 0.5, grosor: 3 }],
    ['Nota', false, { opacidad: 1 }],
    ['Sello', false, null],
  ])('%s sin color %s', (tipo, sin, r) => expect(predeterminadosDe(mapa, tipo, sin)).toEqual(r));
});

describe('comentarios: nombres, colores, fechas', () => {
  it.each([
    [{ tipo: 'Tachado', intencion: 'Replace' }, 'Reemplazar texto'],
    [{ tipo: 'Ondulado' }, 'Subrayado ondulado'],
    [{ tipo: 'Maquina' }, 'Texto'],
    [{ tipo: 'Raro' }, 'Raro'],
  ])('nombreTipo %j', (a, t) => expect(nombreTipo(a)).toBe(t));

  it.each([
    [[0.95, 0.82, 0.35], '#f2d159'],
    [[1.5, -1, 0.5], '#ff0080'],
    [[0, 0, 0], '#000000'],
  ])('aHex %j', (c, hex) => expect(aHex(c)).toBe(hex));

  it.each([
    ['D:20241005134501Z', '05/10/2024 13:45'],
    ['D:2024100513', '05/10/2024 13:00'],
    ['D:20241005', '05/10/2024'],
    ['20241005', ''],
    [null, ''],
  ])('fecha %s', (pdf, t) => expect(textoFecha(pdf)).toBe(t));
});

describe('filtrarYOrdenar', () => {
  const a = (id, pagina, y, extra = {}) => ({
    id, pagina, caja: [0, y, 10, y + 10], tipo: 'Nota', autor: 'Ana', contenido: '', asunto: null,
    color: [1, 0, 0], estado: null, fecha: null, respuestas: [], ...extra,
  });
  const lista = [
    a('c', 1, 50, { autor: 'Óscar', tipo: 'Resaltado', fecha: 'D:2024' }),
    a('b', 0, 300, { autor: 'ana', estado: 'Accepted', contenido: 'Revisar tabla' }),
    a('a', 0, 100, { autor: 'Zoe', estado: 'None', respuestas: [{ autor: 'Luis', contenido: 'hecho' }] }),
  ];
  const ids = (l) => l.map((x) => x.id);
  it.each([
    ['por página y borde superior', {}, '', ['a', 'b', 'c']],
    ['por autor con colación española', { orden: 'autor' }, '', ['b', 'c', 'a']],
    ['estado Ninguno cuenta null y None', { estado: 'Ninguno' }, '', ['a', 'c']],
    ['estado Aceptado', { estado: 'Accepted' }, '', ['b']],
    ['tipo por su nombre', { tipo: 'Resaltado' }, '', ['c']],
    ['color en hex', { color: '#ff0000' }, '', ['a', 'b', 'c']],
    ['búsqueda en respuestas', {}, '  LUIS ', ['a']],
    ['búsqueda en el contenido', {}, 'tabla', ['b']],
  ])('%s', (_, f, q, esperado) => expect(ids(filtrarYOrdenar(lista, { ...FILTROS_VACIOS, ...f }, q))).toEqual(esperado));
});

describe('selección de comentarios', () => {
  it.each([
    [{ anotacionActiva: 'a', anotacionesSel: [] }, 'b', ['a', 'b'], 'b'],
    [{ anotacionActiva: 'b', anotacionesSel: ['a', 'b'] }, 'b', ['a'], 'a'],
    [{ anotacionActiva: null, anotacionesSel: [] }, 'x', ['x'], 'x'],
    [{ anotacionActiva: 'x', anotacionesSel: [] }, 'x', [], null],
  ])('%j ± %s', (e, id, sel, activa) => expect(alternar(e, id)).toEqual({ anotacionesSel: sel, anotacionActiva: activa }));
});

describe('diálogo de propiedades', () => {
  it.each([
    [['Linea', 'Flecha'], { grosor: true, estilo: true, nube: false, relleno: true, extremos: true, punta: false, tamano: false, predeterminado: false }],
    [['Llamada'], { grosor: true, estilo: true, nube: true, relleno: true, extremos: false, punta: true, tamano: true, predeterminado: true }],
    [['Dibujo'], { grosor: true, estilo: true, nube: false, relleno: false, extremos: false, punta: false, tamano: false, predeterminado: true }],
    [['Dibujo', 'Rectangulo'], { grosor: true, estilo: false, nube: false, relleno: false, extremos: false, punta: false, tamano: false, predeterminado: false }],
    [['Nota'], { grosor: false, estilo: false, nube: false, relleno: false, extremos: false, punta: false, tamano: false, predeterminado: true }],
    [['Maquina', 'CuadroTexto'], { grosor: false, estilo: false, nube: false, relleno: false, extremos: false, punta: false, tamano: true, predeterminado: false }],
  ])('campos de %j', (tipos, vis) => expect(camposVisibles(tipos)).toMatchObject(vis));

  const F = {
    tipo: 'Linea', color: [1, 0, 0], opacidad: 0.8, grosor: 2, estilo: 'Continuo', relleno: null,
    extremos: ['Ninguno', 'FlechaAbierta'], autor: 'Ana', asunto: null, geometria: { Segmento: {} },
  };
  const iguales = {
    color: '#ff0000', opacidad: '80', grosor: '2', estilo: 'Continuo', relleno: '#ffffff', sinRelleno: true,
    extremoInicial: 'Ninguno', extremoFinal: 'FlechaAbierta', autor: ' Ana ', asunto: '',
  };
  const vis = camposVisibles(['Linea']);
  it.each([
    ['nada cambia', {}, {}],
    ['color', { color: '#00FF00' }, { color: [0, 1, 0] }],
    ['opacidad con coma', { opacidad: '62,5' }, { opacidad: 0.625 }],
    ['opacidad que redondea igual', { opacidad: '80.2' }, {}],
    ['grosor', { grosor: '3,5' }, { grosor: 3.5 }],
    ['relleno al quitar «Sin relleno»', { sinRelleno: false, relleno: '#112233' }, { relleno: [17 / 255, 34 / 255, 51 / 255] }],
    ['extremos', { extremoFinal: 'Circulo' }, { extremos: ['Ninguno', 'Circulo'] }],
    ['asunto sin recortar', { asunto: ' x' }, { asunto: ' x' }],
    ['autor recortado', { autor: ' Luis ' }, { autor: 'Luis' }],
  ])('%s', (_, v, c) => expect(cambiosPropiedades(F, { ...iguales, ...v }, vis)).toEqual(c));

  it('con varios y otro color entre ellos se envía el color aunque F no cambie', () => {
    expect(cambiosPropiedades(F, iguales, vis, { varios: true, otroColor: true })).toEqual({ color: [1, 0, 0] });
  });

  it('«Sin relleno» marcado quita el relleno que F tenía', () => {
    expect(cambiosPropiedades({ ...F, relleno: [1, 1, 1] }, iguales, vis)).toEqual({ sin_relleno: true });
  });

  it.each([
    ['bloqueado con un cambio: aviso, nada enviado', { color: [0, 1, 0] }, true, true, { bloqueo: true }],
    ['bloqueado sin cambios: nada', {}, true, true, { nada: true }],
    ['desbloquear con otros cambios los envía juntos', { color: [0, 1, 0] }, true, false, { cambios: { color: [0, 1, 0], bloqueada: false } }],
    ['bloquear uno libre', {}, false, true, { cambios: { bloqueada: true } }],
    ['libre sin cambios', {}, false, false, { nada: true }],
  ])('%s', (_, c, bloqueada, marcado, r) => expect(decidirPropiedades(c, bloqueada, marcado)).toEqual(r));
});

describe('sellos', () => {
  const fecha = new Date(2026, 0, 2, 3, 4);
  it.each([
    ['PARA COMENTARIOS', '', [204, 40]],
    ['PAGADO', lineaDinamica({ nombre: '', autor: '' }, fecha), [164.4, 52]],
    ['OK', '', [90, 40]],
  ])('texto %s', (titulo, L, m) => expect(medidas(cajaSelloTexto(titulo, L, 300, 300))).toEqual(m));

  it('la línea dinámica: nombre, organización, fecha y hora', () => {
    expect(lineaDinamica({ nombre: '', autor: '' }, fecha)).toBe('Usuario · 02/01/2026 03:04');
    expect(lineaDinamica({ nombre: ' Ana ', organizacion: 'ACME' }, fecha)).toBe('Ana, ACME · 02/01/2026 03:04');
    expect(lineaDinamica({ nombre: '', autor: 'Luis', organizacion: '  ' }, fecha)).toBe('Luis · 02/01/2026 03:04');
  });

  it.each([
    ['iniciales de trazos con proporción 2', () => cajaSelloFirma('iniciales', 2, 0, 0), [80, 54]],
    ['firma con proporción 0.25 (acotada a 0.5)', () => cajaSelloFirma('firma', 0.25, 0, 0), [170, 354]],
    ['PDF de proporción 0.05', () => cajaSelloArchivo(0.05, 0, 0), [90, 900]],
    ['imagen muy ancha', () => cajaSelloArchivo(10, 0, 0), [220, 22]],
  ])('%s', (_, f, m) => expect(medidas(f())).toEqual(m));

  it('un sello guardado como definición', () => {
    expect(defDeGuardado({ tipo: 'texto', nombre: 'Visto', texto: '', color: '#ff0000' })).toEqual({ tipo: 'texto', titulo: 'VISTO', color: [1, 0, 0] });
    expect(defDeGuardado({ tipo: 'texto', texto: 'x', color: 'rojo' }).color).toEqual([0x24 / 255, 0x41 / 255, 0x8c / 255]);
    expect(defDeGuardado({ tipo: 'pdf', nombre: 'p' })).toEqual({ tipo: 'pdf', nombre: 'p', datos: '', proporcion: 2 });
  });

  it('base64 por trozos ida y vuelta, más allá de un trozo', () => {
    const bytes = Uint8Array.from({ length: 70000 }, (_, i) => (i * 7) % 256);
    const texto = aBase64(bytes);
    expect(texto.length).toBe(Math.ceil(70000 / 3) * 4);
    expect(Buffer.from(deBase64(texto)).equals(Buffer.from(bytes))).toBe(true);
    expect(texto).toBe(Buffer.from(bytes).toString('base64'));
  });
});

describe('firmas', () => {
  it('una línea horizontal tiene alto 1 y proporción grande', () => {
    const f = normalizarTrazos([[[10, 50], [210, 50]]]);
    expect(f.proporcion).toBe(200);
    expect(f.trazos).toEqual([[[0, 0], [1, 0]]]);
  });

  it('un solo punto no es firma; dos en un trazo sí; los trazos vacíos se quitan', () => {
    expect(normalizarTrazos([[[1, 1]]])).toBeNull();
    expect(normalizarTrazos([[], [[0, 0], [4, 2]]])).toEqual({ tipo: 'trazos', proporcion: 2, trazos: [[[0, 0], [1, 1]]] });
  });

  it('iniciales de proporción 0.25 miden 56 × 112', () => {
    const t = trazosEnPagina({ proporcion: 0.25, trazos: [[[0, 0], [1, 1]]] }, 'iniciales', 100, 100);
    expect(t).toEqual([[[72, 44], [128, 156]]]);
  });

  it('una firma de imagen sin tamaño natural se toma como 3 × 1', () => {
    expect(medidas(cajaFirmaImagen('firma', 0, 0, 0, 0))).toEqual([150, 50]);
    expect(medidas(cajaFirmaImagen('iniciales', 100, 50, 0, 0))).toEqual([56, 28]);
  });

  it('el recorte de una firma escrita deja fuera la guía y toma la tinta con 4 de margen', () => {
    const w = 20;
    const h = 12;
    const px = new Uint8ClampedArray(w * h * 4);
    const pintar = (x, y, rgba) => px.set(rgba, 4 * (y * w + x));
    for (let x = 0; x < w; x++) pintar(x, 10, [216, 213, 204, 255]);
    pintar(6, 3, [29, 42, 92, 255]);
    pintar(9, 5, [29, 42, 92, 200]);
    pintar(15, 1, [29, 42, 92, 30]);
    expect(recorteTinta(px, w, h)).toEqual([2, -1, 12, 11]);
    expect(px[4 * (10 * w + 3) + 3]).toBe(0);
    const vacio = new Uint8ClampedArray(w * h * 4);
    for (let x = 0; x < w; x++) vacio.set([220, 210, 0, 255], 4 * (10 * w + x));
    expect(recorteTinta(vacio, w, h)).toBeNull();
  });
});
