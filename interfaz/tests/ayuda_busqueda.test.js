import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  buscarEn,
  fragmento,
  preparar,
  raiz,
  reescribir,
  resaltar,
  terminos,
} from '../web/ayuda/ayuda.js';

const entrada = (u, a, t, h, x, extra = {}) => preparar({ u, a, t, h, s: 'Cat', x, c: '', ...extra });

// A small index: each case below depends on one of these texts.
const INDICE = [
  entrada('combinar-archivos/', '', 'Combinar archivos en un PDF', '', 'Une varios PDF en uno.', { c: 'combinar unir juntar' }),
  entrada('combinar-archivos/', 'pasos', 'Combinar archivos en un PDF', 'Combinar varios PDF', 'Pulsa Combinar.'),
  entrada('combinar-archivos/', 'notas', 'Combinar archivos en un PDF', 'Ten en cuenta', 'Los archivos se combinan tal cual.'),
  entrada('firma-digital/', '', 'Firmar con certificado digital', '', 'La firma digital con tu certificado.'),
  entrada('firma-digital/', 'firmar', 'Firmar con certificado digital', 'Firmar un documento', 'Elige el certificado y firma.'),
  entrada('rellenar-y-firmar/', 'validez', 'Rellenar y firmar', 'Firma dibujada', 'Una rúbrica dibujada es una imagen.'),
  entrada('ver-y-navegar/', 'zoom', 'Ver y navegar', 'Ampliar y reducir', 'Usa el zoom de la página.'),
  entrada('atajos/', 'edicion', 'Atajos de teclado', 'Edición', 'Deshacer y rehacer.'),
];

const alts = (q) => terminos(q).map((t) => t.alternativas);

describe('terminos', () => {
  it('«firmas» se reduce a «firma» y trae el grupo de «firmar»', () => {
    expect(raiz('firmas')).toBe('firma');
    expect(alts('firmas')).toEqual([['firma', 'firm', 'rubrica']]);
  });

  it('una frase es un término con todo su grupo, y sale del resto de la consulta', () => {
    const [frase, ...resto] = terminos('Firma electrónica rápida');
    expect(frase.frase).toBe(true);
    expect(frase.alternativas).toEqual(expect.arrayContaining(['firma electronica', 'firma digital', 'certificado digital']));
    expect(frase.alternativas[0]).toBe('firma electronica');
    expect(resto.map((t) => t.alternativas[0])).toEqual(['rapida']);
  });

  it.each([
    ['de', [['de']]],
    ['de firma', [['firma', 'firm', 'rubrica']]],
    ['cómo juntar pdf', [['junt', 'combin', 'unir', 'fusion', 'agrup', 'merge'], ['pdf']]],
    ['¡¿', []],
  ])('«%s»', (q, esperado) => expect(alts(q)).toEqual(esperado));
});

describe('buscarEn', () => {
  it('«cómo juntar pdf» encuentra combinar por el sinónimo', () => {
    const { resultados } = buscarEn(INDICE, 'cómo juntar pdf');
    expect(resultados[0].u).toBe('combinar-archivos/');
  });

  it('«firmas» encuentra firmar, firmado y rúbrica', () => {
    const us = buscarEn(INDICE, 'firmas').resultados.map((e) => `${e.u}${e.a}`);
    expect(us).toEqual(expect.arrayContaining(['firma-digital/', 'firma-digital/firmar', 'rellenar-y-firmar/validez']));
  });

  it('como mucho dos por tema y ocho en total', () => {
    const muchos = Array.from({ length: 12 }, (_, i) => entrada(`t${i % 5}/`, `s${i}`, 'Tema', `Zoom ${i}`, 'zoom'));
    const { resultados } = buscarEn(muchos, 'zoom');
    expect(resultados).toHaveLength(8);
    const porTema = resultados.reduce((m, e) => m.set(e.u, (m.get(e.u) ?? 0) + 1), new Map());
    expect(Math.max(...porTema.values())).toBe(2);
    expect(buscarEn(INDICE, 'combinar').resultados.filter((e) => e.u === 'combinar-archivos/')).toHaveLength(2);
  });

  it('sin ninguna entrada completa se queda con las que tienen la mitad de los términos', () => {
    expect(buscarEn(INDICE, 'zoom inexistente').resultados.map((e) => e.a)).toEqual(['zoom']);
    expect(buscarEn(INDICE, 'zoom inexistente otra').resultados).toEqual([]);
    expect(buscarEn(INDICE, 'inexistente').resultados).toEqual([]);
  });

  it('el título puntúa más que el texto; a igual puntuación, el orden del índice', () => {
    const { resultados } = buscarEn(INDICE, 'zoom');
    expect(resultados.map((e) => e.a)).toEqual(['zoom']);
    const iguales = [entrada('a/', 'x', 'T', 'Hoja', ''), entrada('b/', 'y', 'T', 'Hoja', '')];
    expect(buscarEn(iguales, 'hoja').resultados.map((e) => e.u)).toEqual(['a/', 'b/']);
  });

  it('sin índice o sin términos no hay resultados', () => {
    expect(buscarEn(null, 'zoom').resultados).toEqual([]);
    expect(buscarEn(INDICE, '!!').resultados).toEqual([]);
  });
});

describe('resaltar y fragmento', () => {
  it('marca las palabras que empiezan por una alternativa y escapa lo demás', () => {
    const t = terminos('firma');
    expect(resaltar('<b>Firmado</b> & "rúbrica"', t)).toBe(
      '&lt;b&gt;<mark>Firmado</mark>&lt;/b&gt; &amp; &quot;<mark>rúbrica</mark>&quot;',
    );
    expect(resaltar('<img src=x onerror=alert(1)>', terminos('img'))).not.toContain('<img');
  });

  it('las frases resaltan sus palabras de más de tres letras', () => {
    expect(resaltar('La firma es digital de verdad', terminos('firma digital'))).toBe(
      'La <mark>firma</mark> es <mark>digital</mark> de verdad',
    );
  });

  it('recorta alrededor de la primera coincidencia en límites de palabra', () => {
    const antes = 'palabra '.repeat(20);
    const despues = ' relleno'.repeat(40);
    const f = fragmento(`${antes}zoom${despues}`, terminos('zoom'));
    expect(f.startsWith('…')).toBe(true);
    expect(f.endsWith('…')).toBe(true);
    expect(f).toContain('<mark>zoom</mark>');
    const sinMarcas = f.replace(/<\/?mark>/g, '').replace(/…/g, '');
    expect(sinMarcas.startsWith('palabra')).toBe(true);
    expect(sinMarcas.length).toBeLessThanOrEqual(200);
    expect(sinMarcas.endsWith(' ')).toBe(false);
  });

  it('sin coincidencia da los primeros 150 caracteres cortados en una palabra', () => {
    const texto = 'abcdefghij '.repeat(20);
    const f = fragmento(texto, terminos('zzz'));
    expect(f.endsWith('…')).toBe(true);
    expect(f.length - 1).toBeLessThanOrEqual(150);
    expect(f.slice(0, -1).endsWith('abcdefghij')).toBe(true);
    expect(fragmento('corto', terminos('zzz'))).toBe('corto');
  });
});

describe('reescribir', () => {
  const carpeta = 'plumara-app://localhost/web/ayuda/';
  const base = `${carpeta}comprimir/index.html`;
  it.each([
    ['/web/ayuda/comprimir/', false, `${carpeta}comprimir/index.html`],
    ['../ocr/?x=1#consejos', false, `${carpeta}ocr/index.html?x=1#consejos`],
    ['#uno', false, `${base}#uno`],
    ['/web/ayuda/#temas', false, `${carpeta}index.html#temas`],
    ['/', false, null],
    ['/legal/', false, null],
    ['https://ejemplo.com/ayuda/', false, null],
    ['/web/css/plumara.css', false, null],
    ['/', true, `${carpeta}index.html`],
    ['https://ejemplo.com/', true, `${carpeta}index.html`],
  ])('%s (logo %s)', (href, logo, esperado) => expect(reescribir(href, base, carpeta, logo)).toBe(esperado));
});
