import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/preact';
import {
  buscarActualizaciones,
  comprobarEnSilencio,
  fraccion,
  ofrecerActualizacion,
  preguntaOferta,
  programarActualizaciones,
} from '../src/acciones/actualizar.js';
import { accionApp } from '../src/acciones/acciones.js';
import { AvisoActualizacion } from '../src/componentes/AvisoActualizacion.jsx';
import { fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { fijarServicios } from '../src/servicios.js';
import { info, reiniciar, responder as responderEnAyuda, servicios } from './ayuda.js';

// Each test's answerer ends with it.
const respondedores = [];
function responder(respuestas) {
  const r = responderEnAyuda(respuestas);
  respondedores.push(r.quitar);
  return r;
}

beforeEach(reiniciar);
afterEach(() => {
  cleanup();
  respondedores.splice(0).forEach((quitar) => quitar());
});

const NUEVA = { tienda: false, version: '1.27.0', build: '2400', notas: null, actual: '1.26.1128', build_actual: '2339' };

function progreso(datos) {
  window.dispatchEvent(new CustomEvent('plumara:evento', { detail: { nombre: 'actualizacion-progreso', datos } }));
}

function conModificados(n) {
  fijarEstado({ docs: [0, 1, 2].map((i) => ({ info: info(i + 1, { modificado: i < n }) })) });
}

describe('la oferta', () => {
  it.each([
    [0, '', 'Actualizar y reiniciar', true],
    [1, ' Antes guarda el documento con cambios: si no, los cambios se perderán.', 'Actualizar sin guardar', false],
    [2, ' Antes guarda los 2 documentos con cambios: si no, los cambios se perderán.', 'Actualizar sin guardar', false],
  ])('con %i documentos modificados', async (n, final, segundo, principal) => {
    servicios({ actualizacionBuscar: vi.fn(async () => NUEVA), actualizacionInstalar: vi.fn() });
    conModificados(n);
    await comprobarEnSilencio();
    const { vistas } = responder([[null, {}]]);
    await ofrecerActualizacion();
    const p = vistas[0];
    expect(p.titulo).toBe('Actualizar Plumara');
    expect(p.logotipo).toBe(true);
    expect(p.texto).toBe(
      'Hay una versión nueva de Plumara: 1.27.0 (build 2400). Tienes la 1.26.1128 (build 2339).\n\n' +
        `Se descargará e instalará, y Plumara se volverá a abrir.${final}`,
    );
    expect(p.botones.map((b) => [b.etiqueta, !!b.principal])).toEqual([
      ['Más tarde', false],
      [segundo, principal],
    ]);
  });

  it('lleva las notas tras una línea en blanco, y sin build la versión va sola', () => {
    const p = preguntaOferta({ version: '2.0.0', build: '', notas: 'Novedades' }, 0);
    expect(p.texto).toBe(
      'Hay una versión nueva de Plumara: 2.0.0. Tienes la 1.26.1128 (build 2339).\n\nNovedades\n\n' +
        'Se descargará e instalará, y Plumara se volverá a abrir.',
    );
  });
});

describe('la instalación', () => {
  const escuchas = () => {
    const anadir = vi.spyOn(window, 'addEventListener');
    const quitar = vi.spyOn(window, 'removeEventListener');
    return () => {
      const de = (spy) => spy.mock.calls.filter(([t]) => t === 'plumara:evento').map(([, f]) => f);
      return { anadidas: de(anadir), quitadas: de(quitar) };
    };
  };

  it('sigue el progreso y deja de escuchar cuando la orden vuelve', async () => {
    let terminar;
    const s = servicios({
      actualizacionBuscar: vi.fn(async () => NUEVA),
      actualizacionInstalar: vi.fn(() => new Promise((r) => (terminar = r))),
    });
    await comprobarEnSilencio();
    const cuentas = escuchas();
    responder([['actualizar', {}]]);
    const hecho = ofrecerActualizacion();
    await vi.waitFor(() => expect(s.actualizacionInstalar).toHaveBeenCalled());
    render(<AvisoActualizacion />);
    expect(leerEstado().actualizacion.progreso).toBe(0);
    expect(screen.getByRole('status').textContent).toBe('Descargando Plumara 1.27.0 (build 2400)…');

    const vistos = [];
    for (const datos of [
      { descargado: 10, total: null },
      { descargado: 10, total: 0 },
      { descargado: 25, total: 100 },
      { descargado: 150, total: 100 },
    ]) {
      await act(() => progreso(datos));
      vistos.push([screen.getByRole('status').textContent, screen.getByRole('progressbar').firstChild.style.width]);
    }
    expect(vistos).toEqual([
      ['Descargando Plumara 1.27.0 (build 2400)…', '0%'],
      ['Descargando Plumara 1.27.0 (build 2400)…', '0%'],
      ['Descargando Plumara 1.27.0 (build 2400)… 25 %', '25%'],
      ['Descargando Plumara 1.27.0 (build 2400)… 100 %', '100%'],
    ]);
    // A manual check during the download offers nothing more.
    const { vistas } = responder([]);
    await buscarActualizaciones();
    expect(vistas).toEqual([]);

    terminar(null);
    await hecho;
    expect(leerEstado().actualizacion.progreso).toBeNull();
    const { anadidas, quitadas } = cuentas();
    expect(anadidas).toHaveLength(1);
    expect(quitadas).toEqual(anadidas);
  });

  it('un fallo se avisa 8 segundos, vuelve a comprobar y deja de escuchar', async () => {
    const s = servicios({
      actualizacionBuscar: vi.fn(async () => NUEVA),
      actualizacionInstalar: vi.fn(async () => {
        throw 'No se ha podido instalar la actualización: la firma de la actualización no es válida';
      }),
    });
    await comprobarEnSilencio();
    const cuentas = escuchas();
    responder([['actualizar', {}]]);
    vi.useFakeTimers();
    await ofrecerActualizacion();
    expect(leerEstado().avisos.map((a) => [a.texto, a.tipo])).toEqual([
      ['No se ha podido instalar la actualización: la firma de la actualización no es válida', 'error'],
    ]);
    expect(s.actualizacionBuscar).toHaveBeenCalledTimes(2);
    expect(leerEstado().actualizacion.progreso).toBeNull();
    vi.advanceTimersByTime(7999);
    expect(leerEstado().avisos).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(leerEstado().avisos).toHaveLength(0);
    const { anadidas, quitadas } = cuentas();
    expect(anadidas).toHaveLength(1);
    expect(quitadas).toEqual(anadidas);
    // Progress after the end changes nothing.
    progreso({ descargado: 5, total: 10 });
    expect(leerEstado().actualizacion.progreso).toBeNull();
  });

  it('un fallo sin texto da el mensaje general; «Más tarde» no instala', async () => {
    const s = servicios({
      actualizacionBuscar: vi.fn(async () => NUEVA),
      actualizacionInstalar: vi.fn(async () => {
        throw new Error('x');
      }),
    });
    await comprobarEnSilencio();
    const primera = responder([['despues', {}]]);
    await ofrecerActualizacion();
    primera.quitar();
    expect(s.actualizacionInstalar).not.toHaveBeenCalled();
    responder([['actualizar', {}]]);
    await ofrecerActualizacion();
    expect(leerEstado().avisos.at(-1).texto).toBe('No se ha podido instalar la actualización.');
  });

  it.each([
    [{ descargado: 5, total: null }, 0],
    [{ descargado: 5, total: 0 }, 0],
    [{ descargado: 5, total: 20 }, 0.25],
    [{ descargado: 30, total: 20 }, 1],
  ])('fracción de %j', (p, f) => expect(fraccion(p)).toBe(f));
});

describe('la comprobación', () => {
  it('a los 4 segundos y luego cada día, sin ruido, hasta que se para', async () => {
    const s = servicios({ actualizacionBuscar: vi.fn(async () => Promise.reject('sin red')) });
    vi.useFakeTimers();
    const parar = programarActualizaciones();
    await vi.advanceTimersByTimeAsync(3999);
    expect(s.actualizacionBuscar).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(s.actualizacionBuscar).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(86_400_000);
    expect(s.actualizacionBuscar).toHaveBeenCalledTimes(2);
    expect(leerEstado().dialogo).toBeNull();
    expect(leerEstado().avisos).toEqual([]);
    parar();
    await vi.advanceTimersByTimeAsync(3 * 86_400_000);
    expect(s.actualizacionBuscar).toHaveBeenCalledTimes(2);
  });

  it('fuera de la aplicación no se programa nada y la búsqueda manual lo avisa', async () => {
    const s = servicios({ actualizacionBuscar: vi.fn(async () => NUEVA) });
    fijarServicios(s, false);
    vi.useFakeTimers();
    programarActualizaciones();
    await vi.advanceTimersByTimeAsync(5 * 86_400_000);
    await buscarActualizaciones();
    expect(s.actualizacionBuscar).not.toHaveBeenCalled();
    expect(leerEstado().avisos.map((a) => [a.texto, a.tipo])).toEqual([
      ['Las actualizaciones solo se comprueban en la aplicación de escritorio.', 'pendiente'],
    ]);
  });

  it('el aviso oculto vuelve con la siguiente comprobación; una respuesta null lo quita', async () => {
    const respuestas = [NUEVA, NUEVA, null];
    servicios({ actualizacionBuscar: vi.fn(async () => respuestas.shift()) });
    await comprobarEnSilencio();
    render(<AvisoActualizacion />);
    expect(screen.getByRole('status').textContent).toBe('Hay una versión nueva de Plumara: 1.27.0 (build 2400)Actualizar');
    await act(() => screen.getByTitle('Ocultar').click());
    expect(screen.queryByRole('status')).toBeNull();
    await act(() => comprobarEnSilencio());
    expect(screen.getByRole('status')).toBeTruthy();
    await act(() => comprobarEnSilencio());
    expect(screen.queryByRole('status')).toBeNull();
    expect(leerEstado().actualizacion).toBeNull();
  });

  it('un fallo en silencio deja la actualización conocida', async () => {
    const respuestas = [async () => NUEVA, async () => Promise.reject('sin red')];
    servicios({ actualizacionBuscar: vi.fn(() => respuestas.shift()()) });
    await comprobarEnSilencio();
    await comprobarEnSilencio();
    expect(leerEstado().actualizacion).toMatchObject({ version: '1.27.0', build: '2400', oculta: false });
  });
});

describe('Buscar actualizaciones (menú Ayuda)', () => {
  it.each([
    [
      'al día',
      async () => null,
      { titulo: 'Plumara está al día', texto: 'Tienes la última versión, 1.26.1128 (build 2339).', logotipo: true },
    ],
    [
      'sin conexión',
      async () => Promise.reject('no se ha podido consultar el servidor de actualizaciones: timeout'),
      {
        titulo: 'Buscar actualizaciones',
        texto: 'No se ha podido comprobar si hay una versión nueva. Revisa la conexión a Internet e inténtalo más tarde.',
      },
    ],
    ['una versión nueva', async () => NUEVA, { titulo: 'Actualizar Plumara' }],
  ])('%s', async (_, respuesta, esperada) => {
    servicios({ actualizacionBuscar: vi.fn(respuesta) });
    const ocupados = [];
    const { vistas } = responder([[null, {}]]);
    const quitar = (await import('../src/estado/tienda.js')).suscribir((e) => ocupados.push(e.ocupado));
    await accionApp('buscarActualizaciones');
    quitar();
    expect(vistas).toHaveLength(1);
    expect(vistas[0]).toMatchObject(esperada);
    expect(ocupados[0]).toBe('Buscando actualizaciones…');
    expect(leerEstado().ocupado).toBeNull();
  });

  it('vuelve a mostrar el aviso oculto antes de ofrecer', async () => {
    servicios({ actualizacionBuscar: vi.fn(async () => NUEVA) });
    await comprobarEnSilencio();
    fijarEstado({ actualizacion: { ...leerEstado().actualizacion, oculta: true } });
    responder([[null, {}]]);
    await buscarActualizaciones();
    expect(leerEstado().actualizacion.oculta).toBe(false);
  });
});
