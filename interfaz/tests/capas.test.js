import { describe, expect, it } from 'vitest';
import { argsFondo, cfgBates, cfgEncabezado, cfgMarca, margenesDesdeMm } from '../src/lib/capas.js';

describe('margenesDesdeMm', () => {
  it.each([
    [12, [34.016, 34.016, 51.024, 51.024]],
    ['0', [0, 0, 0, 0]],
    [25.4, [72, 72, 108, 108]],
  ])('%s mm', (mm, esperado) => {
    margenesDesdeMm(mm).forEach((v, i) => expect(v).toBeCloseTo(esperado[i], 2));
  });
});

describe('cfgBates', () => {
  const base = { prefijo: 'DOC-', sufijo: '', inicio: '1', digitos: '4', tamano: '9', margen: '12' };
  it.each([
    ['abajo2', ['', '', ''], ['', '', '<<bates>>']],
    ['abajo1', ['', '', ''], ['', '<<bates>>', '']],
    ['abajo0', ['', '', ''], ['<<bates>>', '', '']],
    ['arriba2', ['', '', '<<bates>>'], ['', '', '']],
  ])('%s', (pos, arriba, abajo) => {
    const cfg = cfgBates({ ...base, pos });
    expect(cfg.arriba).toEqual(arriba);
    expect(cfg.abajo).toEqual(abajo);
    expect(cfg.bates).toEqual({ prefijo: 'DOC-', sufijo: '', inicio: 1, digitos: 4 });
    expect(cfg.tamano).toBe(9);
    expect(cfg.paginas).toBeNull();
  });
});

describe('cfgEncabezado', () => {
  it('lleva los seis textos como se escribieron, gris normal y sin Bates', () => {
    const cfg = cfgEncabezado({
      a0: 'Izq', a1: '', a2: 'Der', b0: '', b1: 'Página <<n>> de <<N>>', b2: ' ', tamano: 10, margen: 12,
    });
    expect(Object.keys(cfg)).toEqual(['arriba', 'abajo', 'tamano', 'color', 'negrita', 'margenes', 'paginas', 'bates']);
    expect(cfg.arriba).toEqual(['Izq', '', 'Der']);
    expect(cfg.abajo).toEqual(['', 'Página <<n>> de <<N>>', ' ']);
    expect(cfg.color).toEqual([0.2, 0.2, 0.2]);
    expect(cfg.negrita).toBe(false);
    expect(cfg.bates).toBeNull();
    expect(cfg.margenes[0]).toBeCloseTo(34.02, 2);
  });
});

describe('cfgMarca y argsFondo', () => {
  it('los valores por defecto de la marca de agua', () => {
    const cfg = cfgMarca({ texto: 'BORRADOR', tamano: 0, rotacion: 45, opacidad: 25, color: '#808080', negrita: true, delante: false });
    expect(Object.keys(cfg)).toEqual(['texto', 'tamano', 'color', 'opacidad', 'rotacion', 'delante', 'negrita', 'paginas']);
    expect(cfg.opacidad).toBe(0.25);
    cfg.color.forEach((c) => expect(c).toBeCloseTo(0.502, 3));
    expect(cfg).toMatchObject({ texto: 'BORRADOR', tamano: 0, rotacion: 45, delante: false, negrita: true, paginas: null });
  });
  it('el fondo', () => {
    const a = argsFondo({ color: '#f5f1e6', opacidad: '100' });
    expect(a.color.map((c) => Math.round(c * 255))).toEqual([245, 241, 230]);
    expect(a.opacidad).toBe(1);
    expect(a.paginas).toBeNull();
  });
});
