import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { VistaOrganizar } from '../src/componentes/VistaOrganizar.jsx';
import { agregarPestana } from '../src/acciones/documentos.js';
import { actualizarDocumento, documentoActivo, fijarEstado } from '../src/estado/tienda.js';
import { clicSeleccion, destinoSobre, movimiento, paginasArrastradas, tamanoMiniatura } from '../src/lib/paginas_organizar.js';
import { info, reiniciar, servicios } from './ayuda.js';

beforeEach(reiniciar);
afterEach(cleanup);

describe('mover páginas arrastradas', () => {
  it.each([
    ['2 y 3 a la zona final', [2, 3], 5, { paginas: [2, 3], destino: 5, posiciones: [3, 4] }],
    ['0 a la mitad izquierda de 3', [0], destinoSobre(3, false), { paginas: [0], destino: 3, posiciones: [2] }],
    ['4 a la mitad izquierda de 0', [4], destinoSobre(0, false), { paginas: [4], destino: 0, posiciones: [0] }],
    ['1 y 2 sobre la mitad derecha de 1', [1, 2], destinoSobre(1, true), null],
    ['0 delante de sí misma', [0], 0, null],
    ['la última a la zona final', [4], 5, null],
    ['0 y 4 a la mitad derecha de 2', [0, 4], destinoSobre(2, true), { paginas: [0, 4], destino: 3, posiciones: [2, 3] }],
  ])('%s', (_, d, e, esperado) => expect(movimiento(d, e)).toEqual(esperado));

  it.each([
    [[1, 3], 3, [1, 3]],
    [[3, 1], 1, [1, 3]],
    [[1, 3], 2, [2]],
  ])('con la selección %j, arrastrar %i lleva %j', (sel, t, esperado) => expect(paginasArrastradas(sel, t)).toEqual(esperado));
});

describe('clicSeleccion', () => {
  it.each([
    ['Mayús desde el ancla 5 hasta 2', [5], 5, 2, { shift: true }, { sel: [2, 3, 4, 5], ancla: 5 }],
    ['Ctrl sobre la única seleccionada la mantiene', [3], 3, 3, { ctrl: true }, { sel: [3], ancla: 3 }],
    ['Ctrl añade y mueve el ancla', [1, 4], 1, 2, { ctrl: true }, { sel: [1, 2, 4], ancla: 2 }],
    ['Ctrl quita', [1, 2, 4], 1, 2, { ctrl: true }, { sel: [1, 4], ancla: 2 }],
    ['un clic simple elige solo esa', [1, 2], 1, 6, {}, { sel: [6], ancla: 6 }],
  ])('%s', (_, sel, ancla, t, teclas, esperado) => expect(clicSeleccion(sel, ancla, t, teclas)).toEqual(esperado));
});

describe('tamanoMiniatura', () => {
  it.each([
    [{ ancho: 842, alto: 595 }, 150, { ancho: 150, alto: 106 }],
    [{ ancho: 595, alto: 842 }, 150, { ancho: 106, alto: 150 }],
    [{ ancho: 500, alto: 500 }, 80, { ancho: 80, alto: 80 }],
  ])('%j a %i', (p, s, esperado) => expect(tamanoMiniatura(p, s)).toEqual(esperado));
});

describe('VistaOrganizar', () => {
  const cinco = () => info(1, { paginas: Array.from({ length: 5 }, () => ({ ancho: 595, alto: 842, etiqueta: null })) });

  function montar(s) {
    agregarPestana(cinco());
    fijarEstado({ herramienta: 'organizar' });
    render(<VistaOrganizar />);
    return s;
  }
  const mini = (i) => document.querySelector(`.miniatura[data-pagina="${i}"]`);
  const arrastrar = async (desde, sobre, clientX = 0) => {
    fireEvent.dragStart(mini(desde), { dataTransfer: { setData() {}, effectAllowed: '' } });
    await act(async () => {});
    fireEvent.dragOver(sobre, { clientX });
    fireEvent.drop(sobre);
    await act(async () => {});
  };

  it('soltar 2 y 3 en la zona final mueve con destino 5 y la selección las sigue', async () => {
    const s = montar(servicios({
      urlPagina: () => 'data:,',
      mover: vi.fn(async (id) => ({ ...cinco(), id, revision: 2 })),
    }));
    actualizarDocumento(1, { paginasSel: [2, 3] });
    await act(async () => {});
    await arrastrar(2, document.querySelector('.zona-final'));
    expect(s.mover).toHaveBeenCalledWith(1, [2, 3], 5);
    await vi.waitFor(() => expect(documentoActivo().paginasSel).toEqual([3, 4]));
  });

  it('soltar en su sitio no llama al motor', async () => {
    const s = montar(servicios({ urlPagina: () => 'data:,' }));
    await arrastrar(0, mini(0));
    expect(s.mover).not.toHaveBeenCalled();
  });

  it('un movimiento fallido deja el orden y la selección', async () => {
    const s = montar(servicios({ urlPagina: () => 'data:,', mover: vi.fn(async () => Promise.reject('no se pudo')) }));
    await arrastrar(0, document.querySelector('.zona-final'));
    expect(s.mover).toHaveBeenCalledWith(1, [0], 5);
    await act(async () => {});
    expect(documentoActivo().paginasSel).toEqual([0]);
  });

  it('una miniatura pide su imagen cuando se acerca a la vista, a 2 × ancho / ancho de página y con la revisión', async () => {
    const observadores = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(fn, opciones) {
          this.fn = fn;
          this.opciones = opciones;
          this.vigilados = new Set();
          observadores.push(this);
        }
        observe(el) {
          this.vigilados.add(el);
        }
        unobserve(el) {
          this.vigilados.delete(el);
        }
        disconnect() {
          this.vigilados.clear();
        }
      },
    );
    const url = vi.fn(() => 'data:,');
    montar(servicios({ urlPagina: url }));
    expect(url).not.toHaveBeenCalled();
    const obs = observadores.at(-1);
    expect(obs.vigilados.size).toBe(5);
    await act(async () => obs.fn([{ isIntersecting: true, target: mini(3) }]));
    expect(url.mock.calls).toEqual([[1, 3, (2 * 106) / 595, 1]]);
    expect(obs.vigilados.has(mini(3))).toBe(false);
    vi.unstubAllGlobals();
  });

  it('Supr elimina las seleccionadas; Ctrl+A las selecciona todas', async () => {
    const s = montar(servicios({ urlPagina: () => 'data:,', confirmar: vi.fn(async () => false) }));
    fireEvent.keyDown(window, { key: 'a', ctrlKey: true });
    expect(documentoActivo().paginasSel).toEqual([0, 1, 2, 3, 4]);
    fireEvent.keyDown(window, { key: 'Delete' });
    await act(async () => {});
    expect(s.confirmar).toHaveBeenCalledWith('¿Eliminar 5 páginas (1, 2, 3, 4, 5)?', 'Eliminar páginas');
  });
});
