import { beforeEach, describe, expect, it, vi } from 'vitest';
import { buscarTexto, cerrarBusqueda, siguienteResultado, textoSeleccion, obtenerTexto } from '../src/acciones/texto.js';
import { agregarPestana } from '../src/acciones/documentos.js';
import { refrescarDocumento } from '../src/acciones/cambios.js';
import { instalarPuente } from '../src/acciones/vista.js';
import { actualizarDocumento, leerEstado } from '../src/estado/tienda.js';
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
