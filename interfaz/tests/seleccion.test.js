import { describe, expect, it } from 'vitest';
import {
  caracterEn,
  extenderEn,
  primerResultado,
  rangoEnPagina,
  rectangulosLinea,
  textoDeSeleccion,
} from '../src/lib/seleccion.js';

// Two lines of characters 10 wide and 10 high; line 1 at y 0–10, line 2 at y 20–30.
const linea = (texto, y, x = 0) => [...texto].map((_, i) => [x + i * 10, y, x + i * 10 + 10, y + 10]);

describe('caracterEn', () => {
  const cajas = [...linea('ab', 0), [0, 0, 0, 0], ...linea('cd', 20)];
  it.each([
    [5, 5, 0],
    [15, 5, 1],
    [5, 25, 3],
    [100, 5, 1],
    [5, 14, 0],
    [5, 16, 3],
    [-50, 15, 0],
  ])('(%d, %d)', (x, y, i) => expect(caracterEn(cajas, x, y)).toBe(i));

  it('sin cajas con extensión da -1', () => expect(caracterEn([[0, 0, 0, 0]], 1, 1)).toBe(-1));

  it('la distancia vertical cuenta cuatro veces la horizontal', () => {
    const c = [[0, 0, 10, 10], [40, 13, 50, 23]];
    expect(caracterEn(c, 20, 11.5)).toBe(0);
    expect(caracterEn(c, 30, 11.5)).toBe(1);
  });
});

describe('rectangulosLinea', () => {
  it('une por líneas y salta cajas vacías', () => {
    const cajas = [...linea('abc', 0), [0, 0, 0, 0], ...linea('de', 20)];
    expect(rectangulosLinea(cajas)).toEqual([[0, 0, 30, 10], [0, 20, 20, 30]]);
  });

  it('separa palabras lejanas de una misma línea', () => {
    expect(rectangulosLinea([...linea('a', 0), ...linea('b', 0, 100)])).toEqual([[0, 0, 10, 10], [100, 0, 110, 10]]);
  });
});

describe('rangoEnPagina', () => {
  it.each([
    [{ pagina: 1, a: 5, b: 2 }, 1, 10, [2, 5]],
    [{ pagina: 1, a: 5, paginaB: 3, b: 2 }, 1, 10, [5, 9]],
    [{ pagina: 1, a: 5, paginaB: 3, b: 2 }, 2, 8, [0, 7]],
    [{ pagina: 1, a: 5, paginaB: 3, b: 2 }, 3, 10, [0, 2]],
    [{ pagina: 3, a: 2, paginaB: 1, b: 5 }, 1, 10, [5, 9]],
    [{ pagina: 1, a: 5, paginaB: 3, b: 2 }, 0, 10, null],
    [{ pagina: 1, a: 5, paginaB: 3, b: 2 }, 4, 10, null],
  ])('%j en la página %i', (sel, t, n, r) => expect(rangoEnPagina(sel, t, n)).toEqual(r));
});

describe('extenderEn', () => {
  const chars = [...'dijo «hola» y\r\nse fue'];
  it.each([
    ['doble clic dentro de «hola»', chars.indexOf('l'), false, 'hola'],
    ['doble clic en una palabra al principio', 1, false, 'dijo'],
    ['triple clic toma la línea', chars.indexOf('l'), true, 'dijo «hola» y'],
    ['triple clic en la segunda línea', chars.length - 1, true, 'se fue'],
  ])('%s', (_, a, linea, texto) => {
    const [i, j] = extenderEn(chars, a, linea);
    expect(chars.slice(i, j + 1).join('')).toBe(texto);
  });
});

describe('textoDeSeleccion', () => {
  const textos = {
    2: { chars: [...'fin\r\nde 2'] },
    3: { chars: [...'inicio\u0002 de 3\rmás'] },
  };
  it.each([
    ['dos páginas, en cualquier sentido', { pagina: 2, a: 5, paginaB: 3, b: 9 }, 'de 2\ninicio de'],
    ['al revés', { pagina: 3, a: 9, paginaB: 2, b: 5 }, 'de 2\ninicio de'],
    ['saltos CR LF y CR', { pagina: 2, a: 0, paginaB: 3, b: 17 }, 'fin\nde 2\ninicio de 3\nmás'],
  ])('%s', (_, sel, texto) => expect(textoDeSeleccion(sel, (p) => textos[p])).toBe(texto));

  it('si falta el texto de una página no copia nada', () => {
    expect(textoDeSeleccion({ pagina: 1, a: 0, paginaB: 2, b: 1 }, (p) => textos[p])).toBe(null);
  });
});

describe('primerResultado', () => {
  const r = [{ pagina: 0 }, { pagina: 2 }, { pagina: 5 }];
  it.each([
    [0, 0],
    [1, 1],
    [5, 2],
    [9, 0],
  ])('página actual %i', (p, i) => expect(primerResultado(r, p)).toBe(i));
});
