import { describe, expect, it } from 'vitest';
import { aparienciaDe, fusionarCajas, textoInforme, zonasDePaginas } from '../src/lib/censura.js';
import { leerRango } from '../src/lib/rangos.js';

describe('fusionarCajas', () => {
  it.each([
    ['dos líneas dan dos cajas', [[0, 0, 5, 10], [5, 0, 10, 10], [0, 20, 5, 30]], [[0, 0, 10, 10], [0, 20, 5, 30]]],
    ['un carácter de ancho cero no añade caja', [[0, 0, 5, 10], [7, 0, 7, 10], [5, 0, 9, 10]], [[0, 0, 9, 10]]],
    ['un hueco de 1,5 alturas abre otra caja', [[0, 0, 5, 10], [20, 0, 25, 10]], [[0, 0, 5, 10], [20, 0, 25, 10]]],
    // Compared with the last merged box only: the third joins the second, not the first.
    ['solo cuenta la última caja', [[0, 0, 5, 10], [0, 20, 5, 30], [6, 1, 9, 11]], [[0, 0, 5, 10], [0, 20, 5, 30], [6, 1, 9, 11]]],
  ])('%s', (_, cajas, esperado) => expect(fusionarCajas(cajas)).toEqual(esperado));
});

describe('censurar páginas', () => {
  it('«2, 4-5» marca tres páginas enteras', () => {
    const tamanos = Array.from({ length: 6 }, () => ({ ancho: 612, alto: 792 }));
    expect(zonasDePaginas(leerRango('2, 4-5', 6), tamanos)).toEqual([
      { pagina: 1, cajas: [[0, 0, 612, 792]], texto: 'Página 2' },
      { pagina: 3, cajas: [[0, 0, 612, 792]], texto: 'Página 4' },
      { pagina: 4, cajas: [[0, 0, 612, 792]], texto: 'Página 5' },
    ]);
  });
});

describe('aparienciaDe', () => {
  it.each([
    [{ relleno: '#ff0000', texto: '   ', tamano: 9 }, { relleno: [1, 0, 0], texto: null, tamano: 9 }],
    [{ relleno: '#000000', texto: ' Oculto ', tamano: 12 }, { relleno: [0, 0, 0], texto: 'Oculto', tamano: 12 }],
    [{}, { relleno: [0, 0, 0], texto: null, tamano: 9 }],
  ])('%j', (prefs, esperado) => expect(aparienciaDe(prefs)).toEqual(esperado));
});

describe('textoInforme', () => {
  const base = {
    glifos_eliminados: 9,
    operadores_eliminados_enteros: 1,
    imagenes_modificadas: 2,
    imagenes_eliminadas: 3,
    trazados_eliminados: 4,
    anotaciones_eliminadas: 5,
    avisos: [],
  };
  it.each([
    [base, 'Caracteres eliminados: 9 · operaciones de texto quitadas: 1 · imágenes modificadas: 2, eliminadas: 3 · trazados eliminados: 4 · comentarios eliminados: 5. Guarda el documento para que sea definitivo.'],
    [{ ...base, avisos: ['a', 'b'] }, 'Caracteres eliminados: 9 · operaciones de texto quitadas: 1 · imágenes modificadas: 2, eliminadas: 3 · trazados eliminados: 4 · comentarios eliminados: 5. Avisos: a · b Guarda el documento para que sea definitivo.'],
  ])('%#', (informe, esperado) => expect(textoInforme(informe)).toBe(esperado));
});
