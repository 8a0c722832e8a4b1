import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { VistaCombinar } from '../src/componentes/VistaCombinar.jsx';
import { accionApp } from '../src/acciones/acciones.js';
import { agregarPestana } from '../src/acciones/documentos.js';
import { fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { agregarRutas, intercambiar } from '../src/lib/combinar.js';
import { info, reiniciar, responder, servicios } from './ayuda.js';

beforeEach(reiniciar);
afterEach(cleanup);

const avisos = () => leerEstado().avisos.map((a) => [a.texto, a.tipo]);

describe('documentos nuevos', () => {
  it.each([
    ['A4 vertical', { p: 'A4', o: 'v' }, [595.28, 841.89]],
    ['A4 horizontal', { p: 'A4', o: 'h' }, [841.89, 595.28]],
    ['Legal', { p: 'Legal', o: 'v' }, [612, 1008]],
  ])('página en blanco %s', async (_, valores, medidas) => {
    const s = servicios({ crearEnBlanco: vi.fn(async () => info(9, { nombre: 'Sin título.pdf', ruta: null })) });
    fijarEstado({ herramienta: 'crear' });
    const { quitar } = responder([['crear', valores]]);
    await accionApp('crear.blanco');
    quitar();
    expect(s.crearEnBlanco).toHaveBeenCalledWith(...medidas);
    expect(leerEstado().herramienta).toBeNull();
    expect(leerEstado().activo).toBe(9);
  });

  it('desde imágenes avisa con el número elegido; un error no añade nada', async () => {
    const s = servicios({
      elegirImagenes: vi.fn(async () => ['/a.png', '/b.png']),
      crearDesdeImagenes: vi.fn().mockResolvedValueOnce(info(4)).mockRejectedValueOnce('no se pudo leer la imagen b.png: x'),
    });
    await accionApp('crear.imagenes');
    expect(s.crearDesdeImagenes).toHaveBeenCalledWith(['/a.png', '/b.png']);
    expect(avisos()).toContainEqual(['PDF creado con 2 imagen(es). Guárdalo para conservarlo.', 'ok']);
    await accionApp('crear.imagenes');
    expect(leerEstado().docs).toHaveLength(1);
    expect(avisos()).toContainEqual(['no se pudo leer la imagen b.png: x', 'error']);
    expect(leerEstado().ocupado).toBeNull();
  });
});

describe('lista de combinar', () => {
  it('no repite rutas', () => expect(agregarRutas(['/a', '/b'], ['/b', '/c', '/c'])).toEqual(['/a', '/b', '/c']));
  it.each([
    [0, -1, ['/a', '/b', '/c']],
    [0, 1, ['/b', '/a', '/c']],
    [2, 1, ['/a', '/b', '/c']],
    [2, -1, ['/a', '/c', '/b']],
  ])('intercambiar %i con paso %i', (i, paso, r) => expect(intercambiar(['/a', '/b', '/c'], i, paso)).toEqual(r));

  it('con un archivo «Combinar» está desactivado; con dos combina, avisa y abre la pestaña', async () => {
    const s = servicios({
      elegirPdf: vi.fn().mockResolvedValueOnce(['/x/uno.pdf']).mockResolvedValueOnce(['/x/uno.pdf', '/x/dos.pdf']),
      infoArchivos: vi.fn(async (rutas) => rutas.map((ruta) => ({ ruta, existe: true, bytes: 1572864, modificado_ms: 0 }))),
      combinar: vi.fn(async () => info(5, { nombre: 'Combinado.pdf', ruta: null })),
    });
    agregarPestana(info(1, { ruta: '/x/dos.pdf', modificado: true }));
    fijarEstado({ herramienta: 'combinar' });
    render(<VistaCombinar />);
    await act(async () => fireEvent.click(screen.getByText('Agregar')));
    const boton = () => screen.getByText('Combinar', { selector: 'button' });
    expect(boton().disabled).toBe(true);
    await vi.waitFor(() => screen.getByText('uno.pdf'));
    await act(async () => fireEvent.click(screen.getByText('Agregar archivos')));
    await vi.waitFor(() =>
      expect([...document.querySelectorAll('.fila-combinar')].map((f) => f.dataset.ruta)).toEqual(['/x/uno.pdf', '/x/dos.pdf']),
    );
    await vi.waitFor(() => screen.getByText('/x/uno.pdf · 1,5 MB'));
    fireEvent.click(screen.getAllByText('Bajar')[0]);
    await act(async () => fireEvent.click(boton()));
    expect(s.combinar).toHaveBeenCalledWith(['/x/dos.pdf', '/x/uno.pdf']);
    expect(avisos()).toEqual([
      ['Se usa la versión guardada en disco de los documentos con cambios sin guardar.', 'info'],
      ['Combinados 2 archivos en «Combinado.pdf» (sin guardar).', 'ok'],
    ]);
    expect(leerEstado().herramienta).toBeNull();
    expect(leerEstado().activo).toBe(5);
  });
});

describe('salir de una vista que oculta los documentos', () => {
  it.each([
    ['un clic en la pestaña', () => fireEvent.mouseDown(document.querySelector('.pestana[data-doc="2"]'), { button: 0 })],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
  ])('%s devuelve la vista del documento', async (_, hacer) => {
    servicios({ archivosIniciales: vi.fn(async () => []) });
    agregarPestana(info(2));
    const { iniciarShell } = await import('../src/acciones/arranque.js');
    const { Pestana } = await import('../src/componentes/Pestana.jsx');
    const quitar = iniciarShell();
    render(<Pestana id={2} />);
    for (const vista of ['crear', 'combinar']) {
      fijarEstado({ herramienta: vista, activo: null });
      await act(async () => hacer());
      expect(leerEstado().herramienta).toBeNull();
    }
    quitar();
  });
});
