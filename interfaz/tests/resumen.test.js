import { describe, expect, it } from 'vitest';
import { esCambioParcial, resumenTrasCambio, revisionPagina } from '../src/lib/resumen.js';
import { info } from './ayuda.js';

const P = (ancho, alto, etiqueta = null) => ({ ancho, alto, etiqueta });
const base = info(1, { revision: 3, paginas: [P(612, 792, 'i'), P(612, 792, 'ii'), P(612, 792, '1')] });
const cambio = (extra = {}) => ({
  id: 1,
  base: 3,
  revision: 4,
  total: 3,
  cambiadas: [{ pagina: 2, ancho: 792, alto: 612 }],
  modificado: true,
  deshacer: 'Girar páginas',
  rehacer: null,
  protegido: false,
  restringido: false,
  ...extra,
});

describe('resumenTrasCambio', () => {
  it('cambia solo las páginas dadas, conserva nombre y etiquetas y toma los campos que mueve el cambio', () => {
    const r = resumenTrasCambio(base, cambio());
    const en = (p, revision) => ({ ...p, revision });
    expect(r).toEqual({
      ...base,
      revision: 4,
      modificado: true,
      deshacer: 'Girar páginas',
      paginas: [en(P(612, 792, 'i'), 3), en(P(612, 792, 'ii'), 3), en(P(792, 612, '1'), 4)],
    });
    expect(base.paginas[2]).toEqual(P(612, 792, '1'));
    // The images of the pages that did not change keep their addresses, through later changes too.
    expect([0, 1, 2].map((i) => revisionPagina(r, i))).toEqual([3, 3, 4]);
    const otra = resumenTrasCambio(r, cambio({ base: 4, revision: 5, cambiadas: [{ pagina: 0, ancho: 792, alto: 612 }] }));
    expect([0, 1, 2].map((i) => revisionPagina(otra, i))).toEqual([5, 3, 4]);
    // A whole summary may have changed any page: every image is asked for again.
    expect([0, 1, 2].map((i) => revisionPagina({ ...base, revision: 6 }, i))).toEqual([6, 6, 6]);
  });

  it.each([
    ['otra revisión de partida', { base: 2 }],
    ['otro número de páginas', { total: 4 }],
    ['otro documento', { id: 2 }],
    ['una página que no existe', { cambiadas: [{ pagina: 3, ancho: 1, alto: 1 }] }],
  ])('%s: null, hay que pedir el resumen entero', (_, extra) => {
    expect(resumenTrasCambio(base, cambio(extra))).toBe(null);
  });

  it('sin resumen en la tienda: null', () => expect(resumenTrasCambio(undefined, cambio())).toBe(null));

  it.each([
    [cambio(), true],
    [base, false],
    [null, false],
  ])('esCambioParcial %#', (r, esperado) => expect(esCambioParcial(r)).toBe(esperado));
});
