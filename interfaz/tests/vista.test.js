import { describe, expect, it } from 'vitest';
import {
  debeAvisarPosicion,
  desplazamientoIrA,
  disponer,
  escalaRender,
  limitarCaja,
  muescasRueda,
  paginaActual,
  paginaAPantalla,
  pasoZoom,
  posicionVista,
  punteroAPagina,
  ventanaPaginas,
  zoomAjuste,
  zoomMuescas,
} from '../src/lib/vista.js';

const carta = { ancho: 612, alto: 792 };
const paginas = (n, p = carta) => Array.from({ length: n }, () => p);

describe('escalaRender', () => {
  it.each([
    [1, 2, 2.828],
    [0.75, 2, 2],
    [8, 2, 12],
    [0.1, 1, 0.149],
    [1, undefined, 1.414],
    [0.001, 1, 0.1],
  ])('zoom %d con densidad %s', (zoom, dpr, esperado) => {
    expect(escalaRender(zoom * 96 / 72, dpr)).toBeCloseTo(esperado, 3);
  });

  it('cambios pequeños de zoom reutilizan la misma escala', () => {
    expect(escalaRender(1.02 * 96 / 72, 1)).toBe(escalaRender(1.05 * 96 / 72, 1));
  });
});

describe('pasoZoom', () => {
  it.each([
    [1.2, 1, 1.25],
    [8, 1, 8],
    [0.1, -1, 0.1],
    [0.34, -1, 0.33],
    [1, 1, 1.25],
    [1, -1, 0.75],
    [1.0005, 1, 1.25],
    [9, -1, 8],
  ])('desde %d en sentido %i', (z, d, r) => expect(pasoZoom(z, d)).toBe(r));
});

describe('la rueda con Control', () => {
  // WebKitGTK reports about 93 pixels a notch of a mouse wheel, with wheelDeltaY ±120.
  it.each([
    ['una muesca de ratón hacia arriba', { deltaMode: 0, deltaY: -93.3, wheelDeltaY: 120 }, 1, 1.25],
    ['una muesca de ratón hacia abajo', { deltaMode: 0, deltaY: 93.3, wheelDeltaY: -120 }, 1, 0.75],
    ['dos muescas juntas', { deltaMode: 0, deltaY: -186.6, wheelDeltaY: 240 }, 0.88, 1.25],
    ['tres líneas', { deltaMode: 1, deltaY: -3 }, 1, 1.25],
    ['una página', { deltaMode: 2, deltaY: 1 }, 2, 1.5],
    ['una línea sola da un paso', { deltaMode: 1, deltaY: -1 }, 1, 1.25],
    ['en el tope no pasa de 8', { deltaMode: 0, deltaY: -93.3, wheelDeltaY: 120 }, 8, 8],
  ])('%s', (_, e, z, r) => expect(zoomMuescas(z, muescasRueda(e))).toBe(r));

  it('los píxeles de un panel táctil siguen la fórmula continua', () => {
    expect(muescasRueda({ deltaMode: 0, deltaY: -7, wheelDeltaY: 8 })).toBe(null);
    expect(muescasRueda({ deltaMode: 0, deltaY: -50 })).toBe(null);
  });
});

describe('zoomAjuste', () => {
  const area = { W: 1064, H: 832 };
  const pw = 612 * 96 / 72;
  const ph = 792 * 96 / 72;
  it.each([
    ['real', 0, null, 1],
    ['pagina', 0, null, Math.min((1064 - 48) / pw, (832 - 32) / ph)],
    ['ancho', 0, null, (1064 - 64) / pw],
    ['ancho', 90, null, (1064 - 64) / ph],
    ['visible', 0, null, (1064 - 24) / (pw * 0.84)],
    ['visible', 0, [0, 0, 612, 792], (1064 - 24) / pw],
    ['visible', 0, [100, 0, 300, 792], (1064 - 24) / (200 * 96 / 72)],
    ['visible', 270, [0, 100, 612, 300], (1064 - 24) / (200 * 96 / 72)],
    ['visible', 0, [0, 0, 1, 1], 8],
  ])('%s girada %i caja %j', (regla, rot, caja, esperado) => {
    expect(zoomAjuste(regla, area, carta, rot, caja)).toBeCloseTo(esperado, 9);
  });

  it('una caja de contenido se limita a la página', () => {
    expect(limitarCaja([-5, 10, 700, 900], carta)).toEqual([0, 10, 612, 792]);
    expect(limitarCaja(null, carta)).toEqual([0, 0, 612, 792]);
  });
});

describe('disposición', () => {
  it('apila las páginas con margen y hueco, y gira el tamaño mostrado', () => {
    const d = disponer([carta, { ancho: 100, alto: 50 }], 0.75, 90);
    expect(d.esc).toBe(1);
    expect(d.tops).toEqual([24, 24 + 612 + 16]);
    expect(d.anchos).toEqual([792, 50]);
    expect(d.altos).toEqual([612, 100]);
  });

  it.each([
    ['documento de una página', 1, 0, 800, [0, 0]],
    ['arriba del todo', 100, 24, 800, [0, 1]],
    ['en medio', 100, 24 + 50 * 1072, 800, [49, 51]],
    ['al final', 100, 24 + 99 * 1072, 800, [98, 99]],
  ])('ventana: %s', (_, n, T, V, esperado) => {
    const d = disponer(paginas(n), 1);
    expect(ventanaPaginas(d, T, V)).toEqual(esperado);
  });

  it('la ventana de 500 páginas sigue acotada', () => {
    const d = disponer(paginas(500), 1);
    for (const T of [0, 100000, 400000, d.total]) {
      const [a, b] = ventanaPaginas(d, T, 900);
      expect(b - a + 1).toBeLessThanOrEqual(5);
    }
  });

  it('página actual y posición', () => {
    const d = disponer(paginas(3), 1);
    expect(paginaActual(d, 0, 800)).toBe(0);
    expect(paginaActual(d, 24 + 1072 - 240, 800)).toBe(1);
    const pos = posicionVista(d, 24 + 200, 1000);
    expect(pos).toEqual({ pagina: 0, y: 225 });
  });

  it.each([
    [{ pagina: 0, y: 10 }, { pagina: 0, y: 21 }, false],
    [{ pagina: 0, y: 10 }, { pagina: 0, y: 23 }, true],
    [{ pagina: 0, y: 10 }, { pagina: 1, y: 10 }, true],
    [{ pagina: -1, y: 0 }, { pagina: 0, y: 0 }, true],
  ])('aviso de posición de %j a %j', (ultima, nueva, avisa) => {
    expect(debeAvisarPosicion(nueva, ultima)).toBe(avisa);
  });

  it.each([
    [0, 700, 0, 24 + (792 - 700) - 12],
    [1, null, 0, 24 + 808 - 12],
    [1, 700, 90, 24 + 628 - 12],
    [0, 792, 0, 24 - 12],
  ])('irA página %i y %s con giro %i', (i, y, rot, top) => {
    const d = disponer(paginas(2), 0.75, rot);
    expect(desplazamientoIrA(d, i, y, 792, rot)).toBe(top);
  });
});

describe('mapas del puntero', () => {
  // Page 100 × 200 pixels unrotated; the same page point seen under each view rotation.
  const Ws = 100;
  const Hs = 200;
  it.each([
    [0, [10, 30], [10, 30]],
    [90, [170, 10], [10, 30]],
    [180, [90, 170], [10, 30]],
    [270, [30, 90], [10, 30]],
  ])('giro %i', (rot, pantalla, pagina) => {
    expect(punteroAPagina(pantalla[0], pantalla[1], Ws, Hs, rot)).toEqual(pagina);
    expect(paginaAPantalla(pagina[0], pagina[1], Ws, Hs, rot)).toEqual(pantalla);
  });
});
