import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  buscarTexto,
  cerrarBusqueda,
  obtenerTexto,
  siguienteResultado,
  textoSeleccion,
  trozosDeSeleccion,
} from '../src/acciones/texto.js';
import { agregarPestana } from '../src/acciones/documentos.js';
import { refrescarDocumento } from '../src/acciones/cambios.js';
import { instalarPuente } from '../src/acciones/vista.js';
import { actualizarDocumento, fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { info, reiniciar, servicios } from './ayuda.js';

beforeEach(reiniciar);

const hit = (pagina, x = 0) => ({ pagina, inicio: 0, largo: 1, cajas: [[x, 0, x + 5, 5]], extracto: '' });

describe('buscarTexto', () => {
  it('un texto en blanco vacía los resultados sin preguntar al motor', async () => {
    const s = servicios({ buscar: vi.fn() });
    agregarPestana(info(1));
    await buscarTexto('   ');
    expect(s.buscar).not.toHaveBeenCalled();
    expect(leerEstado().busqueda).toMatchObject({ consulta: '   ', abierta: true, resultados: [], buscando: false });
  });

  it('ignora una respuesta que llega después de una búsqueda más nueva', async () => {
    const pendientes = {};
    servicios({ buscar: vi.fn((id, q) => new Promise((r) => (pendientes[q] = r))) });
    agregarPestana(info(1));
    const vieja = buscarTexto('ca');
    const nueva = buscarTexto('cas');
    pendientes.cas([hit(0)]);
    await nueva;
    pendientes.ca([hit(0), hit(1), hit(2)]);
    await vieja;
    expect(leerEstado().busqueda.resultados).toHaveLength(1);
    expect(leerEstado().busqueda.buscando).toBe(false);
  });

  it('empieza en el primer resultado desde la página actual y lo centra; luego da la vuelta', async () => {
    servicios({ buscar: vi.fn().mockResolvedValue([hit(0), hit(3, 7), hit(5)]) });
    const centrar = vi.fn();
    const quitar = instalarPuente({ centrar });
    agregarPestana(info(1, { paginas: Array(6).fill({ ancho: 10, alto: 10 }) }));
    actualizarDocumento(1, { pagina: 2 });
    await buscarTexto('acción');
    expect(leerEstado().busqueda.actual).toBe(1);
    expect(centrar).toHaveBeenLastCalledWith(3, [7, 0, 12, 5]);
    siguienteResultado(1);
    siguienteResultado(1);
    expect(leerEstado().busqueda.actual).toBe(0);
    siguienteResultado(-1);
    expect(leerEstado().busqueda.actual).toBe(2);
    cerrarBusqueda();
    expect(leerEstado().busqueda).toMatchObject({ abierta: false, resultados: [], consulta: 'acción' });
    quitar();
  });

  it('un error deja los resultados anteriores y se muestra', async () => {
    const buscar = vi.fn().mockResolvedValueOnce([hit(0)]).mockRejectedValueOnce('documento cerrado');
    servicios({ buscar });
    agregarPestana(info(1));
    await buscarTexto('a');
    await buscarTexto('b');
    expect(leerEstado().busqueda.resultados).toHaveLength(1);
    expect(leerEstado().avisos[0]).toMatchObject({ tipo: 'error', texto: 'documento cerrado' });
  });

  it('la respuesta de otra pestaña no se muestra: al cambiar de pestaña se busca en la nueva', async () => {
    const pendientes = {};
    const buscar = vi.fn((id) => new Promise((r) => (pendientes[id] = r)));
    servicios({ buscar });
    const centrar = vi.fn();
    const quitar = instalarPuente({ centrar });
    agregarPestana(info(1, { paginas: Array(6).fill({ ancho: 10, alto: 10 }) }));
    agregarPestana(info(2, { paginas: Array(6).fill({ ancho: 10, alto: 10 }) }));
    fijarEstado({ activo: 1 });
    const vieja = buscarTexto('mapa');
    fijarEstado({ activo: 2 });
    expect(buscar.mock.calls.map((c) => c[0])).toEqual([1, 2]);
    pendientes[1]([hit(4), hit(5)]);
    await vieja;
    expect(centrar).not.toHaveBeenCalled();
    pendientes[2]([hit(1)]);
    await Promise.resolve();
    await Promise.resolve();
    expect(leerEstado().busqueda).toMatchObject({ resultados: [hit(1)], actual: 0, buscando: false });
    expect(centrar).toHaveBeenCalledWith(1, [0, 0, 5, 5]);
    quitar();
  });

  it('cerrar la barra descarta la respuesta que aún no llegó', async () => {
    let responder;
    servicios({ buscar: vi.fn(() => new Promise((r) => (responder = r))) });
    const centrar = vi.fn();
    const quitar = instalarPuente({ centrar });
    agregarPestana(info(1));
    const b = buscarTexto('x');
    cerrarBusqueda();
    responder([hit(0)]);
    await b;
    expect(leerEstado().busqueda).toMatchObject({ abierta: false, resultados: [], buscando: false, consulta: 'x' });
    expect(centrar).not.toHaveBeenCalled();
    quitar();
  });

  it('un cambio del documento repite la búsqueda abierta', async () => {
    const buscar = vi.fn().mockResolvedValue([]);
    servicios({ buscar });
    agregarPestana(info(1));
    await buscarTexto('x');
    refrescarDocumento(info(1, { revision: 2 }));
    expect(buscar).toHaveBeenCalledTimes(2);
  });
});

describe('textoSeleccion', () => {
  it('toma el texto cargado de cada página de la selección', async () => {
    const textos = [{ chars: [...'uno'], cajas: [] }, { chars: [...'dos'], cajas: [] }];
    servicios({ textoPagina: vi.fn((id, p) => Promise.resolve(textos[p])) });
    agregarPestana(info(1, { paginas: [{ ancho: 1, alto: 1 }, { ancho: 1, alto: 1 }] }));
    actualizarDocumento(1, { seleccion: { pagina: 0, a: 1, paginaB: 1, b: 1 } });
    expect(textoSeleccion()).toBe(null);
    await obtenerTexto(leerEstado().docs[0].info, 0);
    await obtenerTexto(leerEstado().docs[0].info, 1);
    expect(textoSeleccion()).toBe('no\ndo');
  });
});

describe('trozosDeSeleccion', () => {
  const caja = (i) => [i, 0, i + 1, 1];
  const texto = (s) => ({ chars: [...s], cajas: [...s].map((_, i) => caja(i)) });

  it('da las cajas y caracteres de cada página, carga los que faltan y salta la que falla', async () => {
    const textos = [texto('abcd'), null, texto('xyz'), texto('uv')];
    const textoPagina = vi.fn((id, p) => (textos[p] ? Promise.resolve(textos[p]) : Promise.reject('sin texto')));
    servicios({ textoPagina });
    // Texts stay cached by document and revision: a document of its own.
    agregarPestana(info(7, { paginas: Array(4).fill({ ancho: 1, alto: 1 }) }));
    const doc = leerEstado().docs[0].info;
    await obtenerTexto(doc, 0);
    textoPagina.mockClear();
    // Dragged backwards, from page 3 to the third character of page 0.
    const trozos = await trozosDeSeleccion(doc, { pagina: 3, a: 0, paginaB: 0, b: 2 });
    expect(trozos).toEqual([
      { pagina: 0, cajas: [caja(2), caja(3)], chars: ['c', 'd'] },
      { pagina: 2, cajas: [caja(0), caja(1), caja(2)], chars: ['x', 'y', 'z'] },
      { pagina: 3, cajas: [caja(0)], chars: ['u'] },
    ]);
    expect(textoPagina.mock.calls.map(([, p]) => p)).toEqual([1, 2, 3]);
  });

  it('sin selección no pide nada', async () => {
    const s = servicios({ textoPagina: vi.fn() });
    agregarPestana(info(1));
    expect(await trozosDeSeleccion(leerEstado().docs[0].info, null)).toEqual([]);
    expect(s.textoPagina).not.toHaveBeenCalled();
  });
});
