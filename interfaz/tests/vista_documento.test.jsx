import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { VistaDocumento } from '../src/componentes/VistaDocumento.jsx';
import { agregarPestana } from '../src/acciones/documentos.js';
import { fijarPreferencias } from '../src/estado/preferencias.js';
import { documentoActivo } from '../src/estado/tienda.js';
import { info, reiniciar, servicios } from './ayuda.js';

// happy-dom lays nothing out: the scrolling area gets a fixed client size.
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 800 });
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 1000 });
});

beforeEach(() => {
  reiniciar();
  fijarPreferencias('presentacion', { zoomInicial: '100' });
});
afterEach(cleanup);

function montar(paginas) {
  const urlPagina = vi.fn((id, p, esc, rev) => `plumara://localhost/pagina?doc=${id}&p=${p}&esc=${esc.toFixed(3)}&rev=${rev}`);
  servicios({ urlPagina });
  agregarPestana(info(1, { paginas: Array.from({ length: paginas }, () => ({ ancho: 612, alto: 792 })) }));
  const r = render(<VistaDocumento />);
  return { ...r, urlPagina, area: r.container.querySelector('.area-paginas') };
}

const pedidas = (urlPagina) => [...new Set(urlPagina.mock.calls.map((c) => c[1]))].sort((a, b) => a - b);

describe('VistaDocumento', () => {
  it('solo las páginas cercanas a lo visible piden imagen', async () => {
    const { area, urlPagina } = montar(100);
    expect(area.scrollTop).toBe(24);
    expect(pedidas(urlPagina)).toEqual([0, 1, 2]);
    urlPagina.mockClear();
    await act(() => {
      area.scrollTop = 24 + 50 * 1072;
      fireEvent.scroll(area);
    });
    expect(pedidas(urlPagina)).toEqual([49, 50, 51]);
    expect(documentoActivo().pagina).toBe(50);
    expect(area.querySelectorAll('.pagina[data-ventana]')).toHaveLength(3);
  });

  it('avisa de la posición al cambiar de página o moverse más de 12 puntos', async () => {
    const { area } = montar(10);
    const vistas = [];
    const oir = (e) => vistas.push(e.detail);
    window.addEventListener('plumara:posicion', oir);
    for (const top of [24 + 10, 24 + 20, 1096 + 200]) {
      await act(() => {
        area.scrollTop = top;
        fireEvent.scroll(area);
      });
    }
    window.removeEventListener('plumara:posicion', oir);
    expect(vistas.map((p) => p.pagina)).toEqual([0, 1]);
  });

  it('la rueda con Control amplía y deja quieto el punto bajo el puntero', async () => {
    const { area } = montar(10);
    await act(() => {
      area.scrollTop = 3000;
      fireEvent.scroll(area);
    });
    const a = 300;
    const antes = area.scrollTop + a;
    const pagina = Math.floor((antes - 24) / 1072);
    const fraccion = (antes - 24 - pagina * 1072) / 1056;
    await act(() => {
      const e = new WheelEvent('wheel', { deltaY: -50, cancelable: true });
      Object.defineProperties(e, { ctrlKey: { value: true }, clientY: { value: a } });
      area.dispatchEvent(e);
    });
    const doc = documentoActivo();
    expect(doc.zoom).toBeCloseTo(Math.exp(0.5), 9);
    expect(doc.ajuste).toBe(null);
    const h = 792 * doc.zoom * 96 / 72;
    const top = 24 + pagina * (h + 16);
    expect(area.scrollTop + a).toBeCloseTo(top + fraccion * h, 6);
  });

  it('una imagen que no carga muestra el aviso y la página guarda su tamaño', async () => {
    const Original = globalThis.Image;
    globalThis.Image = class {
      set src(_) {
        setTimeout(() => this.onerror?.(), 0);
      }
    };
    try {
      const { container } = montar(1);
      await vi.waitFor(() => expect(container.textContent).toContain('No se pudo dibujar la página'));
      expect(container.querySelector('.pagina').style.height).toBe('1056px');
    } finally {
      globalThis.Image = Original;
    }
  });
});
