import { describe, expect, it } from 'vitest';
import { informeVarios, lineaInforme, tamanoLegible } from '../src/lib/optimizar.js';

const inf = (antes, despues, reducidas = 0, omitidas = 0) => ({
  tamano_antes: antes,
  tamano_despues: despues,
  imagenes_reducidas: reducidas,
  imagenes_omitidas: omitidas,
});

describe('tamanoLegible', () => {
  it.each([
    [300, '1 KB'],
    [0, '1 KB'],
    [1535, '1 KB'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [1048576, '1,00 MB'],
    [2000000, '1,91 MB'],
  ])('%i bytes', (bytes, texto) => expect(tamanoLegible(bytes)).toBe(texto));
});

describe('lineaInforme', () => {
  it.each([
    [inf(2000000, 500000, 3), 'Antes: 1,91 MB · Después: 488 KB (\u221275 %) · Imágenes reducidas: 3'],
    [inf(100000, 105000), 'Antes: 98 KB · Después: 103 KB (+5 %) · Imágenes reducidas: 0'],
    [inf(300, 300, 0, 2), 'Antes: 1 KB · Después: 1 KB (\u22120 %) · Imágenes reducidas: 0 · sin tocar: 2'],
    [inf(0, 0), 'Antes: 1 KB · Después: 1 KB (\u22120 %) · Imágenes reducidas: 0'],
  ])('%o', (informe, texto) => expect(lineaInforme(informe)).toBe(texto));

  it('varios archivos: el nombre tras la última barra, partes unidas con « | »', () => {
    expect(
      informeVarios([
        { origen: '/tmp/a/uno.pdf', informe: inf(2048, 1024) },
        { origen: 'C:\\docs\\dos.pdf', informe: inf(2048, 2048) },
      ]),
    ).toBe(
      'uno.pdf: Antes: 2 KB · Después: 1 KB (\u221250 %) · Imágenes reducidas: 0 | ' +
        'dos.pdf: Antes: 2 KB · Después: 2 KB (\u22120 %) · Imágenes reducidas: 0',
    );
  });
});
