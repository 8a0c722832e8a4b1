import { describe, expect, it } from 'vitest';
import {
  PREFERENCIAS_INICIALES,
  aPuntos,
  cargarPreferencias,
  colorHex,
  formatoMedida,
} from '../src/estado/preferencias.js';

function almacen(valores) {
  return { getItem: (k) => (k in valores ? valores[k] : null) };
}

describe('cargarPreferencias', () => {
  it.each([
    ['sin nada guardado', {}, { 'general.tema': 'sistema', 'identidad.nombre': '' }],
    ['solo general.tema oscuro; plumara.tema se ignora',
      { 'plumara.prefs': '{"general":{"tema":"oscuro"}}', 'plumara.tema': '"claro"' },
      { 'general.tema': 'oscuro', 'general.teclasUnaTecla': false, 'documentos.maxRecientes': 30 }],
    ['sin preferencias, plumara.tema da general.tema', { 'plumara.tema': '"oscuro"' }, { 'general.tema': 'oscuro' }],
    ['plumara.autor llena un nombre vacío', { 'plumara.autor': '"Ana"' }, { 'identidad.nombre': 'Ana' }],
    ['plumara.autor no pisa un nombre guardado',
      { 'plumara.prefs': '{"identidad":{"nombre":"Eva"}}', 'plumara.autor': '"Ana"' },
      { 'identidad.nombre': 'Eva', 'identidad.correo': '' }],
    ['una lista guardada sustituye a la de fábrica',
      { 'plumara.prefs': '{"firmas":{"apariencias":[{"id":"x"}]}}' },
      { 'firmas.apariencias': [{ id: 'x' }], 'firmas.aparienciaUltima': 'estandar' }],
    ['se conservan ajustes desconocidos de una sección conocida',
      { 'plumara.prefs': '{"general":{"nuevo":1}}' }, { 'general.nuevo': 1, 'general.tema': 'sistema' }],
    ['un texto ilegible deja todo de fábrica',
      { 'plumara.prefs': '{"general":{"tema":"oscuro"}}', 'plumara.autor': '{roto' },
      { 'general.tema': 'sistema', 'identidad.nombre': '' }],
  ])('%s', (_, guardado, esperado) => {
    const p = cargarPreferencias(almacen(guardado));
    for (const [ruta, valor] of Object.entries(esperado)) {
      const [s, k] = ruta.split('.');
      expect(p[s][k]).toEqual(valor);
    }
  });

  it('descarta secciones desconocidas y no comparte objetos con los valores de fábrica', () => {
    const p = cargarPreferencias(almacen({ 'plumara.prefs': '{"rara":{"a":1}}' }));
    expect(p.rara).toBeUndefined();
    p.firmas.apariencias[0].nombre = 'otra';
    expect(PREFERENCIAS_INICIALES.firmas.apariencias[0].nombre).toBe('Estándar');
  });
});

describe('medidas', () => {
  it.each([
    [72, 'mm', '25,4 mm'],
    [72, 'cm', '2,5 cm'],
    [72, 'in', '1,00 in'],
    [72, 'pt', '72 pt'],
    [595.28, 'mm', '210,0 mm'],
  ])('%d puntos en %s', (puntos, unidad, texto) => {
    expect(formatoMedida(puntos, unidad)).toBe(texto);
  });

  it.each([
    [25.4, 'mm', 72],
    [2.54, 'cm', 72],
    [1, 'in', 72],
    [10, 'pt', 10],
  ])('%d %s a puntos', (v, u, pt) => expect(aPuntos(v, u)).toBeCloseTo(pt, 9));

  it.each([
    ['#ff0080', [1, 0, 128 / 255]],
    ['#F2D98B', [242 / 255, 217 / 255, 139 / 255]],
  ])('colorHex %s', (t, rgb) => expect(colorHex(t)).toEqual(rgb));
});
