// Styled runs (equality, split, join, offsets in the editable element) and the object rules of
// the Edit tool (handles, crop, destinations, panel text, page-object cache).
import { describe, expect, it, vi } from 'vitest';
import { aplicarEstilo, distintos, estiloEn, mismoEstilo, partir, unir } from '../src/lib/tramos.js';
import { dibujarTramos, fijarSeleccion, insertarTexto, leerTramos, offsetsSeleccion, textoPlano } from '../src/lib/tramos_dom.js';
import {
  arrastrarTirador,
  cacheObjetos,
  destinoDeValores,
  etiquetaDestino,
  limitarDentro,
  lineaImagen,
} from '../src/lib/objetos.js';

const E = (extra = {}) => ({
  negrita: false,
  cursiva: false,
  subrayado: false,
  color: [0, 0, 0, 255],
  tam: 10,
  modelo: 3,
  familia: null,
  fuente: 'Arial',
  ...extra,
});
const N = E({ negrita: true });

describe('estilos de tramo', () => {
  it.each([
    ['iguales', E(), E(), true],
    ['tamaño dentro de 0,05', E(), E({ tam: 10.05 }), true],
    ['tamaño fuera', E(), E({ tam: 10.06 }), false],
    ['opacidad distinta', E(), E({ color: [0, 0, 0, 128] }), false],
    ['familia ausente cuenta como ninguna', E(), { ...E(), familia: undefined }, true],
    ['otro modelo', E(), E({ modelo: 4 }), false],
    ['el nombre mostrado no cuenta', E(), E({ fuente: 'Otra' }), true],
    ['negrita', E(), N, false],
  ])('%s', (_, a, b, igual) => expect(mismoEstilo(a, b)).toBe(igual));

  it('distintos conserva el primer uso', () => {
    expect(distintos([E(), N, E({ tam: 10.01 }), N])).toEqual([E(), N]);
  });
});

describe('partir, unir y aplicar', () => {
  const tramos = [
    { texto: 'Hola ', estilo: E() },
    { texto: 'mundo', estilo: N },
  ];
  it('partir corta dentro de un tramo y no en sus bordes', () => {
    expect(partir(tramos, 2).map((t) => t.texto)).toEqual(['Ho', 'la ', 'mundo']);
    expect(partir(tramos, 5).map((t) => t.texto)).toEqual(['Hola ', 'mundo']);
  });
  it('unir junta vecinos iguales y quita los vacíos', () => {
    expect(unir([{ texto: 'a', estilo: E() }, { texto: '', estilo: N }, { texto: 'b', estilo: E({ tam: 10.02 }) }])).toEqual([
      { texto: 'ab', estilo: E() },
    ]);
  });
  it.each([
    ['una palabra en negrita', 0, 4, [['Hola', true], [' ', false], ['mundo', true]]],
    ['sin selección: todo el párrafo', 3, 3, [['Hola mundo', true]]],
    ['selección al revés: todo', 7, 2, [['Hola mundo', true]]],
    ['a través de dos tramos', 3, 7, [['Hol', false], ['a mundo', true]]],
  ])('%s', (_, a, b, esperado) => {
    const r = aplicarEstilo(tramos, a, b, (s) => ({ ...s, negrita: true }));
    expect(r.map((t) => [t.texto, t.estilo.negrita])).toEqual(esperado);
  });
  it('el cambio no toca los estilos originales', () => {
    aplicarEstilo(tramos, 0, 10, (s) => {
      s.color[0] = 255;
      return s;
    });
    expect(tramos[0].estilo.color).toEqual([0, 0, 0, 255]);
  });
  it.each([
    [0, false],
    [5, true],
    [10, true],
  ])('el estilo en %i', (pos, negrita) => expect(estiloEn(tramos, pos).negrita).toBe(negrita));
});

describe('el elemento editable', () => {
  const crear = () => {
    const el = document.createElement('div');
    el.contentEditable = 'true';
    document.body.appendChild(el);
    return el;
  };

  it('dibuja los tramos como nodos de texto, sin interpretar HTML, y los lee de vuelta', () => {
    const el = crear();
    const tramos = [
      { texto: '<b>a&b</b> ', estilo: E() },
      { texto: 'x\u00a0y', estilo: N },
    ];
    dibujarTramos(el, tramos, [E(), N], 2);
    expect(el.querySelector('b')).toBeNull();
    expect(el.querySelectorAll('span')).toHaveLength(2);
    expect(el.querySelector('span').style.fontSize).toBe('20px');
    expect(leerTramos(el, [E(), N])).toEqual([
      { texto: '<b>a&b</b> ', estilo: E() },
      { texto: 'x y', estilo: N },
    ]);
  });

  it('un texto fuera de los tramos toma el último estilo visto; un salto cuenta uno', () => {
    const el = crear();
    dibujarTramos(el, [{ texto: 'ab', estilo: N }], [E(), N], 1);
    el.appendChild(document.createElement('br'));
    el.appendChild(document.createTextNode('cd'));
    expect(textoPlano(el)).toBe('ab\ncd');
    expect(leerTramos(el, [E(), N])).toEqual([{ texto: 'ab\ncd', estilo: N }]);
    const suelto = crear();
    suelto.textContent = 'plano';
    expect(leerTramos(suelto, [E(), N])).toEqual([{ texto: 'plano', estilo: E() }]);
  });

  it('la selección se cuenta en caracteres a través de tramos y saltos', () => {
    const el = crear();
    dibujarTramos(el, [{ texto: 'Hola ', estilo: E() }, { texto: 'mundo', estilo: N }], [E(), N], 1);
    el.appendChild(document.createElement('br'));
    el.appendChild(document.createTextNode('fin'));
    for (const [a, b] of [[0, 0], [2, 8], [5, 5], [10, 12], [0, 14]]) {
      fijarSeleccion(el, a, b);
      expect(offsetsSeleccion(el)).toEqual([a, b]);
    }
  });

  it('insertar texto sustituye la selección', () => {
    const el = crear();
    el.textContent = 'Hola mundo';
    fijarSeleccion(el, 5, 10);
    insertarTexto(el, 'gente\n');
    expect(textoPlano(el)).toBe('Hola gente\n');
    expect(offsetsSeleccion(el)).toEqual([11, 11]);
  });
});

describe('tiradores', () => {
  const caja = [100, 100, 200, 150];
  it.each([
    ['lado izquierdo', 'i', 10, 99, {}, [110, 100, 200, 150]],
    ['izquierdo más allá del derecho', 'i', 500, 0, {}, [196, 100, 200, 150]],
    ['inferior hacia arriba', 'b', 0, -500, {}, [100, 100, 200, 104]],
    ['esquina de imagen: proporción por el ancho', 'bd', 100, 10, { proporcion: true }, [100, 100, 300, 200]],
    ['esquina de imagen: proporción por el alto', 'bd', 10, 50, { proporcion: true }, [100, 100, 300, 200]],
    ['esquina superior izquierda anclada abajo a la derecha', 'ai', -100, 0, { proporcion: true }, [0, 50, 200, 150]],
    ['con Mayús, libre', 'bd', 100, 10, { proporcion: true, libre: true }, [100, 100, 300, 160]],
    ['un lado de imagen no guarda proporción', 'd', 100, 0, { proporcion: true }, [100, 100, 300, 150]],
    ['recorte: mínimo 2', 'ad', -500, 500, { m: 2 }, [100, 148, 102, 150]],
  ])('%s', (_, t, dx, dy, opciones, esperado) => {
    expect(arrastrarTirador(caja, t, dx, dy, opciones)).toEqual(esperado);
  });
  it('el recorte no sale de la imagen', () => {
    expect(limitarDentro(arrastrarTirador(caja, 'ai', -50, -50, { m: 2 }), caja)).toEqual(caja);
  });
});

describe('destinos', () => {
  it.each([
    [{ Url: 'https://ejemplo.es' }, 'https://ejemplo.es'],
    [{ Pagina: { pagina: 1, arriba: null } }, 'Página 2'],
    [{ Otro: 'Lanzar' }, 'Lanzar'],
  ])('etiqueta %#', (d, t) => expect(etiquetaDestino(d)).toBe(t));

  it.each([
    [{ accion: 'web', url: '  ejemplo.es ' }, { destino: { Url: 'ejemplo.es' } }],
    [{ accion: 'web', url: 'https://' }, { error: 'Escribe la dirección del enlace.' }],
    [{ accion: 'web', url: '   ' }, { error: 'Escribe la dirección del enlace.' }],
    [{ accion: 'pagina', pagina: '2' }, { destino: { Pagina: { pagina: 1, arriba: null } } }],
    [{ accion: 'pagina', pagina: '2,6' }, { destino: { Pagina: { pagina: 2, arriba: null } } }],
    [{ accion: 'pagina', pagina: '0' }, { error: 'La página debe estar entre 1 y 3.' }],
    [{ accion: 'pagina', pagina: '4' }, { error: 'La página debe estar entre 1 y 3.' }],
    [{ accion: 'pagina', pagina: '' }, { error: 'La página debe estar entre 1 y 3.' }],
  ])('respuesta %#', (valores, esperado) => expect(destinoDeValores(valores, 3)).toEqual(esperado));
});

describe('panel y caché', () => {
  it.each([
    [
      { caja: [0, 0, 72.5, 36], ancho_px: 300, alto_px: 150, filtro: 'DCTDecode', mascara: true },
      '300 × 150 px · 72,5 × 36 pt · 298 ppp · DCT · con transparencia',
    ],
    [{ caja: [10, 10, 10.5, 20], ancho_px: 2, alto_px: 2, filtro: null, mascara: false }, '2 × 2 px · 0,5 × 10 pt · 144 ppp'],
  ])('línea de la imagen %#', (img, t) => expect(lineaImagen(img)).toBe(t));

  it('la caché pide una vez por clave, olvida los fallos y se vacía pasadas 60 entradas', async () => {
    const c = cacheObjetos(60);
    const cargar = vi.fn(async () => 'ok');
    await c.obtener('1:1:0', cargar);
    await c.obtener('1:1:0', cargar);
    expect(cargar).toHaveBeenCalledTimes(1);
    await expect(c.obtener('1:1:1', () => Promise.reject('mal'))).rejects.toBe('mal');
    expect(c.tamano).toBe(1);
    for (let i = 0; i < 60; i++) await c.obtener(`2:1:${i}`, cargar);
    expect(c.tamano).toBe(61);
    await c.obtener('3:1:0', cargar);
    expect(c.tamano).toBe(1);
  });
});
