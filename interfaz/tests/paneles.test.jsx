import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { PanelAdjuntos } from '../src/componentes/PanelAdjuntos.jsx';
import { PanelMarcadores } from '../src/componentes/PanelMarcadores.jsx';
import { agregarPestana } from '../src/acciones/documentos.js';
import { refrescarDocumento } from '../src/acciones/cambios.js';
import { leerEstado } from '../src/estado/tienda.js';
import {
  cambiarMarcador,
  insertarMarcador,
  marcadorActual,
  nombreArchivoSeguro,
  quitarMarcador,
  tamanoAdjunto,
} from '../src/lib/paneles.js';
import { info, reiniciar, responder, servicios } from './ayuda.js';

beforeEach(reiniciar);
afterEach(cleanup);

const m = (titulo, pagina, y = null, hijos = []) => ({ titulo, pagina, y, abierto: true, hijos });
const paginas = [{ alto: 792 }, { alto: 792 }, { alto: 792 }];

describe('marcador actual', () => {
  const lista = [m('A', 0), m('B', 1, 700, [m('B1', 1, 300), m('sin página', null)]), m('fuera', 9)];
  it.each([
    ['al principio', { pagina: 0, y: 0 }, [0]],
    ['y 700 en 792 empieza en 88', { pagina: 1, y: 88 }, [1]],
    ['justo antes', { pagina: 1, y: 87.9 }, [0]],
    ['el hijo más abajo', { pagina: 1, y: 500 }, [1, 0]],
    ['la página 2 sin marcador propio', { pagina: 2, y: 0 }, [1, 0]],
  ])('%s', (_, pos, ruta) => expect(marcadorActual(lista, paginas, pos)).toEqual(ruta));

  it('con claves iguales gana el primero; sin ninguno antes, null', () => {
    expect(marcadorActual([m('x', 1), m('y', 1)], paginas, { pagina: 1, y: 0 })).toEqual([0]);
    expect(marcadorActual([m('x', 1)], paginas, { pagina: 0, y: 0 })).toBeNull();
  });
});

describe('edición del árbol sobre una copia', () => {
  const lista = [m('A', 0, null, [m('A1', 0), m('A2', 1)]), m('B', 2)];
  const antes = JSON.stringify(lista);
  it.each([
    ['insertar tras A1', () => insertarMarcador(lista, [0, 0], m('N', 1)), ['A', ['A1', 'N', 'A2'], 'B']],
    ['insertar sin selección va al final', () => insertarMarcador(lista, null, m('N', 1)), ['A', ['A1', 'A2'], 'B', 'N']],
    ['renombrar A2', () => cambiarMarcador(lista, [0, 1], { titulo: 'Z' }), ['A', ['A1', 'Z'], 'B']],
    ['quitar A con sus hijos', () => quitarMarcador(lista, [0]), ['B']],
  ])('%s', (_, hacer, forma) => {
    const plano = (l) => l.flatMap((x) => (x.hijos.length ? [x.titulo, plano(x.hijos)] : [x.titulo]));
    expect(plano(hacer())).toEqual(forma);
    expect(JSON.stringify(lista)).toBe(antes);
  });
});

describe('tamaño y nombre de un adjunto', () => {
  it.each([
    [1048576, '1024 KB'],
    [512, '1 KB'],
    [1048577, '1,0 MB'],
    [2621440, '2,5 MB'],
  ])('%i bytes = %s', (b, t) => expect(tamanoAdjunto(b)).toBe(t));

  it.each([
    ['factura.xml', 'factura.xml'],
    ['../../etc/passwd', 'passwd'],
    ['C:\\x\\informe.txt', 'informe.txt'],
    ['a\u0000b\nc.txt', 'abc.txt'],
    ['..', 'adjunto'],
    ['', 'adjunto'],
  ])('%j se propone como %j', (n, t) => expect(nombreArchivoSeguro(n)).toBe(t));
});

describe('paneles que cargan datos', () => {
  it('una respuesta de una revisión anterior que llega tarde se descarta', async () => {
    let soltarVieja;
    servicios({
      adjuntos: vi.fn((id) =>
        leerEstado().docs[0].info.revision === 1
          ? new Promise((r) => (soltarVieja = () => r([{ nombre: 'viejo.txt', descripcion: null, tamano: 10 }])))
          : Promise.resolve([{ nombre: 'nuevo.txt', descripcion: 'nota', tamano: 2048 }]),
      ),
    });
    agregarPestana(info(1));
    render(<PanelAdjuntos />);
    await act(async () => refrescarDocumento(info(1, { revision: 2 })));
    await act(async () => soltarVieja());
    await vi.waitFor(() => screen.getByText('nuevo.txt'));
    expect(screen.queryByText('viejo.txt')).toBeNull();
    expect(screen.getByText('2 KB · nota')).toBeTruthy();
  });

  it('un error se muestra en el cuerpo del panel', async () => {
    servicios({ marcadores: vi.fn(async () => Promise.reject('el PDF está dañado')) });
    agregarPestana(info(1));
    render(<PanelMarcadores />);
    await vi.waitFor(() => expect(document.querySelector('.error-panel').textContent).toBe('el PDF está dañado'));
  });

  it('«+» crea el marcador tras el seleccionado y lo manda con todo el árbol', async () => {
    const lista = [m('Uno', 0), m('Dos', 1)];
    const s = servicios({
      marcadores: vi.fn(async () => [lista, true]),
      fijarMarcadores: vi.fn(async (id) => info(id, { revision: 2 })),
    });
    agregarPestana(info(1, { paginas: [...paginas] }));
    render(<PanelMarcadores />);
    await vi.waitFor(() => screen.getByText('Uno'));
    fireEvent.click(screen.getByText('Uno'));
    const { vistas, quitar } = responder([['aceptar', { titulo: '  Nuevo  ' }]]);
    await act(async () => fireEvent.click(document.querySelector('button[title="Nuevo marcador en la página actual"]')));
    await vi.waitFor(() => expect(s.fijarMarcadores).toHaveBeenCalled());
    expect(vistas[0].texto).toBe('Apuntará a la página 1.');
    expect(s.fijarMarcadores.mock.calls[0][1].map((x) => x.titulo)).toEqual(['Uno', 'Nuevo', 'Dos']);
    quitar();
  });

  it('sin edición, «+» está desactivado y el vacío no ofrece crear', async () => {
    servicios({ marcadores: vi.fn(async () => [[], false]) });
    agregarPestana(info(1));
    render(<PanelMarcadores />);
    await vi.waitFor(() => screen.getByText('Este documento no tiene marcadores.'));
    expect(document.querySelector('button[title="Este documento no admite editar marcadores"]').disabled).toBe(true);
    expect(screen.queryByText('Crear uno en la página actual')).toBeNull();
  });
});
