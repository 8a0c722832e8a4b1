import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { accionApp } from '../src/acciones/acciones.js';
import { agregarPestana } from '../src/acciones/documentos.js';
import { Impresion } from '../src/componentes/DialogoImprimir.jsx';
import { fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { SIN_PERMISO, crearComposicion } from '../src/lib/composicion.js';
import {
  INTERVALO_NO_VALIDO,
  copiasDe,
  envioDe,
  estadoInicial,
  opcionesDe,
  rejilla,
  textoImpresora,
} from '../src/lib/impresion.js';
import { leerRango } from '../src/lib/rangos.js';
import { info, reiniciar, responder, servicios } from './ayuda.js';

beforeEach(reiniciar);
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const pestana = (paginas, extra = {}) => ({
  info: info(1, { paginas: Array.from({ length: paginas }, () => ({ ancho: 612, alto: 792, etiqueta: null })) }),
  pagina: 0,
  paginasSel: [0],
  ...extra,
});

describe('intervalos y rejillas', () => {
  it.each([
    ['1-3, 5, 8-', 10, [0, 1, 2, 4, 7, 8, 9]],
    ['2;2', 10, [1, 1]],
    ['0-2', 10, null],
    ['5-3', 10, null],
    ['12', 10, null],
  ])('«%s»', (texto, total, esperado) => expect(leerRango(texto, total)).toEqual(esperado));

  it.each([
    [2, [2, 1]],
    [4, [2, 2]],
    [6, [3, 2]],
    [9, [3, 3]],
    [16, [4, 4]],
    [3, [1, 1]],
  ])('%i por hoja', (n, r) => expect(rejilla(n)).toEqual(r));

  it.each([
    ['7', 7],
    ['0', 1],
    ['-4', 1],
    ['abc', 1],
    ['', 1],
    ['2.9', 2],
    ['5000', 999],
  ])('copias «%s»', (t, n) => expect(copiasDe(t)).toBe(n));
});

describe('opciones y envío', () => {
  const doc = pestana(10, { pagina: 6, paginasSel: [5, 1, 3] });
  it.each([
    [{}, null],
    [{ rango: 'actual' }, [6]],
    [{ rango: 'seleccion' }, [1, 3, 5]],
    [{ rango: 'intervalo', intervalo: '2-3' }, [1, 2]],
    [{ rango: 'intervalo', intervalo: '5-3' }, undefined],
  ])('páginas de %j', (cambio, paginas) => {
    const o = opcionesDe({ ...estadoInicial(10), ...cambio }, doc);
    if (paginas === undefined) expect(o).toBeUndefined();
    else expect(o.paginas).toEqual(paginas);
  });

  it('los campos en su orden, la rejilla siempre y el papel en puntos', () => {
    const o = opcionesDe({ ...estadoInicial(10), modo: 'varias', porHoja: 6, papel: 'Carta' }, doc);
    expect(Object.keys(o)).toEqual([
      'paginas',
      'subconjunto',
      'orden_inverso',
      'modo',
      'por_hoja',
      'poster',
      'papel',
      'orientacion',
      'contenido',
    ]);
    expect(o).toMatchObject({ modo: 'varias', por_hoja: [3, 2], papel: [612, 792], orientacion: 'auto' });
  });

  it.each([
    ['color pedido', { color: 'color' }, { color: true }, true],
    ['grises', { color: 'grises' }, { color: true }, false],
    ['sin capacidad de color', { color: 'color' }, { color: false }, null],
    ['sin capacidades', { color: 'grises' }, null, null],
  ])('%s', (_, cambio, capacidades, color) => {
    expect(envioDe({ ...estadoInicial(3), ...cambio, impresora: 'HP' }, capacidades, 'a.pdf').color).toBe(color);
  });

  it('tamaño real no escala; la bandeja automática va como null', () => {
    const e = envioDe({ ...estadoInicial(3), impresora: 'HP', modo: 'real', copias: 0 }, null, 'a.pdf');
    expect(e).toEqual({
      impresora: 'HP',
      copias: 1,
      intercalar: true,
      caras: 'una',
      sin_escala: true,
      titulo: 'a.pdf',
      color: null,
      bandeja: null,
    });
    expect(envioDe({ ...estadoInicial(3), bandeja: 'Tray1' }, null, 'a').bandeja).toBe('Tray1');
  });

  it.each([
    [{ nombre: 'HP', predeterminada: true, estado: 'lista' }, 'HP (predeterminada)'],
    [{ nombre: 'HP', predeterminada: false, estado: 'detenida' }, 'HP · detenida'],
    [{ nombre: 'Red', predeterminada: true, estado: 'en la red' }, 'Red (predeterminada) · en la red'],
  ])('%j', (p, t) => expect(textoImpresora(p)).toBe(t));
});

describe('composición de la vista previa', () => {
  function montar(componer, permisos = async () => false) {
    const cerrar = vi.fn(async () => null);
    const estados = [];
    const c = crearComposicion({ componer, cerrar, permisos, alCambiar: (e) => estados.push(e) });
    return { c, cerrar, estados };
  }
  const diferido = () => {
    let resolver, rechazar;
    const promesa = new Promise((a, b) => {
      resolver = a;
      rechazar = b;
    });
    return { promesa, resolver, rechazar };
  };

  it('compone una vez, 250 ms después del último cambio', async () => {
    vi.useFakeTimers();
    const componer = vi.fn(async (o) => ({ id: 10 + o.n }));
    const { c, estados } = montar(componer);
    for (let n = 1; n <= 4; n++) {
      c.pedir({ n });
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(componer).not.toHaveBeenCalled();
    expect(estados.at(-1).componiendo).toBe(true);
    await vi.advanceTimersByTimeAsync(50);
    expect(componer).toHaveBeenCalledTimes(1);
    expect(componer).toHaveBeenCalledWith({ n: 4 });
    expect(estados.at(-1)).toEqual({ documento: { id: 14 }, componiendo: false, error: null });
    // The same options again compose nothing.
    c.pedir({ n: 4 });
    await vi.advanceTimersByTimeAsync(300);
    expect(componer).toHaveBeenCalledTimes(1);
  });

  it('una respuesta vieja se cierra al llegar; la nueva sustituye a la anterior', async () => {
    vi.useFakeTimers();
    const respuestas = [diferido(), diferido(), diferido()];
    let i = 0;
    const { c, cerrar, estados } = montar(() => respuestas[i++].promesa);
    c.pedir({ n: 1 });
    await vi.advanceTimersByTimeAsync(250);
    respuestas[0].resolver({ id: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(c.estado().documento).toEqual({ id: 1 });

    c.pedir({ n: 2 });
    await vi.advanceTimersByTimeAsync(250);
    c.pedir({ n: 3 });
    await vi.advanceTimersByTimeAsync(250);
    respuestas[1].resolver({ id: 2 });
    await vi.advanceTimersByTimeAsync(0);
    expect(cerrar).toHaveBeenCalledWith(2);
    expect(c.estado().documento).toEqual({ id: 1 });
    respuestas[2].resolver({ id: 3 });
    await vi.advanceTimersByTimeAsync(0);
    expect(cerrar).toHaveBeenCalledWith(1);
    expect(c.estado().documento).toEqual({ id: 3 });
    expect(estados.at(-1).componiendo).toBe(false);
  });

  it('un intervalo no válido no compone y deja obsoleta la composición en curso', async () => {
    vi.useFakeTimers();
    const r = diferido();
    const componer = vi.fn(() => r.promesa);
    const { c, cerrar, estados } = montar(componer);
    c.pedir({ n: 1 });
    await vi.advanceTimersByTimeAsync(250);
    c.pedir(undefined, INTERVALO_NO_VALIDO);
    expect(estados.at(-1)).toMatchObject({ componiendo: false, error: INTERVALO_NO_VALIDO });
    r.resolver({ id: 5 });
    await vi.advanceTimersByTimeAsync(300);
    expect(cerrar).toHaveBeenCalledWith(5);
    expect(componer).toHaveBeenCalledTimes(1);
  });

  it('cerrar durante una composición no deja documento abierto', async () => {
    vi.useFakeTimers();
    const r = diferido();
    const { c, cerrar } = montar(() => r.promesa);
    c.pedir({ n: 1 });
    await vi.advanceTimersByTimeAsync(250);
    c.cerrar();
    r.resolver({ id: 8 });
    await vi.advanceTimersByTimeAsync(0);
    expect(cerrar).toHaveBeenCalledWith(8);
    // And a close before the delay composes nothing at all.
    const componer = vi.fn(async () => ({ id: 9 }));
    const otra = montar(componer);
    otra.c.pedir({ n: 1 });
    otra.c.cerrar();
    await vi.advanceTimersByTimeAsync(500);
    expect(componer).not.toHaveBeenCalled();
  });

  it.each([
    ['la contraseña se da y se compone de nuevo', true, { id: 4 }, null],
    ['sin contraseña', false, null, SIN_PERMISO],
  ])('PERMISOS: %s', async (_, concede, documento, error) => {
    vi.useFakeTimers();
    let llamadas = 0;
    const componer = vi.fn(async () => {
      if (llamadas++ === 0) throw 'PERMISOS';
      return { id: 4 };
    });
    const permisos = vi.fn(async () => concede);
    const { c, estados } = montar(componer, permisos);
    c.pedir({ n: 1 });
    await vi.advanceTimersByTimeAsync(250);
    expect(permisos).toHaveBeenCalledTimes(1);
    expect(estados.at(-1)).toMatchObject({ documento, error, componiendo: false });
  });

  it('un error de composición se muestra como texto', async () => {
    vi.useFakeTimers();
    const { c, estados } = montar(async () => {
      throw 'no hay páginas que imprimir con esa selección';
    });
    c.pedir({ n: 1 });
    await vi.advanceTimersByTimeAsync(250);
    expect(estados.at(-1)).toMatchObject({ error: 'no hay páginas que imprimir con esa selección' });
  });
});

describe('diálogo de impresión', () => {
  function preparar(extra = {}) {
    const compuestos = [];
    const s = servicios({
      impresoras: vi.fn(async () => [
        { nombre: 'Otra', predeterminada: false, estado: 'detenida' },
        { nombre: 'PlumaraPDF', predeterminada: true, estado: 'lista' },
      ]),
      capacidadesImpresora: vi.fn(async (nombre) => ({
        doble_cara: nombre === 'Otra',
        color: false,
        bandejas: [],
        propiedades: false,
      })),
      componerImpresion: vi.fn(async (id, opciones) => {
        const n = compuestos.length + 100;
        compuestos.push(opciones);
        return { ...info(n, { nombre: 'Impresión', ruta: null }), paginas: [{ ancho: 595, alto: 842, etiqueta: null }] };
      }),
      enviarImpresion: vi.fn(async () => 'PlumaraPDF-3'),
      cerrar: vi.fn(async () => null),
      urlPagina: () => '',
      ...extra,
    });
    return { s, compuestos };
  }

  it('sin documento avisa; con uno se abre con la impresora predeterminada y compone', async () => {
    const { s, compuestos } = preparar();
    await accionApp('imprimir');
    expect(leerEstado().modal).toBe(null);
    expect(leerEstado().avisos.at(-1).texto).toBe('Abre un documento para imprimirlo.');

    agregarPestana(info(1, { paginas: Array.from({ length: 5 }, () => ({ ancho: 612, alto: 792, etiqueta: null })) }));
    render(<Impresion />);
    await act(() => accionApp('imprimir'));
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(screen.getByRole('dialog', { name: 'Imprimir' })).toBeTruthy();
    expect(screen.getByDisplayValue('PlumaraPDF (predeterminada)')).toBeTruthy();
    expect(s.capacidadesImpresora).toHaveBeenCalledWith('PlumaraPDF');
    expect(compuestos).toHaveLength(1);
    expect(compuestos[0].paginas).toBe(null);
    expect(screen.getByText('Hoja 1 de 1')).toBeTruthy();

    fireEvent.click(screen.getByText('Imprimir', { selector: 'button' }));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(s.enviarImpresion).toHaveBeenCalledWith(100, expect.objectContaining({ impresora: 'PlumaraPDF', titulo: 'doc1.pdf' }));
    expect(leerEstado().avisos.at(-1)).toMatchObject({ texto: 'Enviado a PlumaraPDF (trabajo PlumaraPDF-3).', tipo: 'ok' });
    expect(leerEstado().modal).toBe(null);
    expect(s.cerrar).toHaveBeenCalledWith(100);
  });

  it('una impresora sin doble cara fuerza una cara; cerrar la pestaña cierra el diálogo y lo compuesto', async () => {
    const { s } = preparar();
    agregarPestana(info(1));
    render(<Impresion />);
    await act(() => accionApp('imprimir'));
    await act(() => new Promise((r) => setTimeout(r, 300)));
    fireEvent.change(screen.getByDisplayValue('PlumaraPDF (predeterminada)'), { target: { value: 'Otra' } });
    await act(() => new Promise((r) => setTimeout(r, 0)));
    fireEvent.change(screen.getByDisplayValue('Una cara'), { target: { value: 'larga' } });
    expect(screen.getByDisplayValue('Por el borde largo')).toBeTruthy();
    fireEvent.change(screen.getByDisplayValue('Otra · detenida'), { target: { value: 'PlumaraPDF' } });
    await act(() => new Promise((r) => setTimeout(r, 0)));
    const caras = screen.getByDisplayValue('Una cara');
    expect(caras.disabled).toBe(true);
    expect(caras.title).toBe('Esta impresora no imprime a doble cara');

    await act(() => fijarEstado({ docs: [], activo: null }));
    expect(screen.queryByRole('dialog')).toBe(null);
    expect(leerEstado().modal).toBe(null);
    expect(s.cerrar).toHaveBeenCalledWith(100);
  });

  it('el intervalo no válido se muestra en la vista previa; Escape cierra', async () => {
    const { compuestos } = preparar();
    agregarPestana(info(1, { paginas: Array.from({ length: 5 }, () => ({ ancho: 612, alto: 792, etiqueta: null })) }));
    render(<Impresion />);
    await act(() => accionApp('imprimir'));
    fireEvent.click(screen.getByLabelText('Páginas'));
    fireEvent.input(screen.getByLabelText('Intervalo de páginas'), { target: { value: '5-3' } });
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(screen.getByText(INTERVALO_NO_VALIDO)).toBeTruthy();
    expect(compuestos).toHaveLength(0);
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(leerEstado().modal).toBe(null);
  });

  it('sin impresoras: el error del sistema y el botón desactivado', async () => {
    preparar({ impresoras: vi.fn(async () => Promise.reject('no se pudo ejecutar lpstat (CUPS): x')) });
    agregarPestana(info(1));
    render(<Impresion />);
    await act(() => accionApp('imprimir'));
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(screen.getByText('no se pudo ejecutar lpstat (CUPS): x')).toBeTruthy();
    expect(screen.getByText('Imprimir', { selector: 'button' }).disabled).toBe(true);
  });

  it('un documento que prohíbe imprimir pide la contraseña de permisos', async () => {
    let bloqueado = true;
    preparar({
      componerImpresion: vi.fn(async () => {
        if (bloqueado) throw 'PERMISOS';
        return info(100, { nombre: 'Impresión' });
      }),
      llamar: vi.fn(async (orden) => {
        expect(orden).toBe('desbloquear_permisos');
        bloqueado = false;
        return info(1);
      }),
    });
    const { vistas } = responder([['aceptar', { contrasena: 'dueno' }]]);
    agregarPestana(info(1));
    render(<Impresion />);
    await act(() => accionApp('imprimir'));
    await act(() => new Promise((r) => setTimeout(r, 350)));
    expect(vistas[0].titulo).toBe('Contraseña de permisos');
    expect(screen.getByText('Hoja 1 de 1')).toBeTruthy();
  });
});
