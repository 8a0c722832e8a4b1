import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { Inicio } from '../src/componentes/Inicio.jsx';
import { fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { filasInicio, saludo, textoAbierto, textoTamano, textoUbicacion } from '../src/lib/inicio.js';
import { info, reiniciar, servicios } from './ayuda.js';

beforeEach(reiniciar);
afterEach(cleanup);

describe('textos de la pantalla de inicio', () => {
  it.each([
    [300, '1 KB'],
    [0, '1 KB'],
    [1048575, '1024 KB'],
    [1048576, '1,0 MB'],
    [1572864, '1,5 MB'],
  ])('textoTamano(%i) = %s', (bytes, texto) => expect(textoTamano(bytes)).toBe(texto));

  const ahora = new Date(2024, 2, 15, 10, 30).getTime();
  it.each([
    ['hace 59 s', ahora - 59000, 'Ahora'],
    ['hace 90 s', ahora - 90000, 'Hace 2 min'],
    ['hace 59 min', ahora - 59 * 60000, 'Hace 59 min'],
    ['hoy temprano', new Date(2024, 2, 15, 7, 5).getTime(), 'Hoy, 07:05'],
    ['ayer por la noche', new Date(2024, 2, 14, 23, 59).getTime(), 'Ayer, 23:59'],
    ['anteayer', new Date(2024, 2, 13, 12, 0).getTime(), '13 mar'],
  ])('textoAbierto %s', (_, abierto, texto) => expect(textoAbierto(abierto, ahora)).toBe(texto));

  it.each([
    ['/home/ana/Documentos/Contratos/2024/a.pdf', 'Documentos › Contratos › 2024'],
    ['/media/disco/a/b/c/d/x.pdf', 'b › c › d'],
    ['/x.pdf', '/'],
    ['/home/ana/x.pdf', '/'],
  ])('textoUbicacion(%s) = %s', (ruta, texto) => expect(textoUbicacion(ruta)).toBe(texto));

  it.each([
    [0, 'Buenas noches'],
    [5, 'Buenas noches'],
    [6, 'Buenos días'],
    [13, 'Buenos días'],
    [14, 'Buenas tardes'],
    [20, 'Buenas tardes'],
    [21, 'Buenas noches'],
  ])('saludo a las %i', (h, texto) => expect(saludo(new Date(2024, 0, 1, h, 30))).toBe(texto));

  it('Destacados solo lista los recientes destacados', () => {
    const r = [{ ruta: '/a' }, { ruta: '/b' }];
    expect(filasInicio(r, ['/b', '/c'], 'destacados')).toEqual([{ ruta: '/b' }]);
    expect(filasInicio(r, ['/b'], 'recientes')).toBe(r);
  });
});

describe('Inicio', () => {
  const recientes = [
    { ruta: '/docs/borrado.pdf', nombre: 'borrado.pdf', abierto: Date.now() },
    { ruta: '/docs/vivo.pdf', nombre: 'vivo.pdf', abierto: Date.now() },
  ];
  const hechos = [
    { ruta: '/docs/borrado.pdf', existe: false, bytes: 0, modificado_ms: null },
    { ruta: '/docs/vivo.pdf', existe: true, bytes: 2048, modificado_ms: 1 },
  ];

  it('un archivo que no existe no se abre; el otro sí; «Quitar de la lista» no abre nada', async () => {
    const s = servicios({
      infoArchivos: vi.fn(async () => hechos),
      abrir: vi.fn(async (ruta) => info(7, { ruta, nombre: 'vivo.pdf' })),
    });
    fijarEstado({ recientes });
    render(<Inicio />);
    await act(async () => {});
    expect(s.infoArchivos).toHaveBeenCalledWith(['/docs/borrado.pdf', '/docs/vivo.pdf']);
    const fila = (n) => screen.getByText(n).closest('tr');
    expect(fila('borrado.pdf').textContent).toContain('No encontrado');
    expect(fila('borrado.pdf').textContent).toContain('—');
    expect(fila('vivo.pdf').textContent).toContain('2 KB');
    fireEvent.click(fila('borrado.pdf'), { detail: 1 });
    fireEvent.dblClick(fila('borrado.pdf'));
    expect(s.abrir).not.toHaveBeenCalled();
    fireEvent.click(fila('borrado.pdf').querySelector('button[title="Quitar de la lista"]'));
    expect(leerEstado().recientes.map((r) => r.ruta)).toEqual(['/docs/vivo.pdf']);
    expect(JSON.parse(localStorage.getItem('plumara.recientes')).map((r) => r.ruta)).toEqual(['/docs/vivo.pdf']);
    expect(s.abrir).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(fila('vivo.pdf'), { detail: 1 }));
    expect(s.abrir).toHaveBeenCalledWith('/docs/vivo.pdf', undefined);
  });

  it('sin hechos la fila muestra «—», ningún aviso, y se abre', async () => {
    const s = servicios({ infoArchivos: vi.fn(async () => Promise.reject('fallo')), abrir: vi.fn(async () => info(1)) });
    fijarEstado({ recientes: recientes.slice(1) });
    render(<Inicio />);
    await act(async () => {});
    const fila = screen.getByText('vivo.pdf').closest('tr');
    expect(fila.textContent).toContain('—');
    expect(fila.textContent).not.toContain('No encontrado');
    await act(async () => fireEvent.click(fila, { detail: 1 }));
    expect(s.abrir).toHaveBeenCalled();
  });

  it.each([
    ['cancelar el diálogo deja la pantalla de inicio', [], null],
    ['con un archivo abre la herramienta sobre él', ['/tmp/a.pdf'], 'editar'],
  ])('tarjeta sin documento: %s', async (_, elegidos, herramienta) => {
    const s = servicios({
      infoArchivos: vi.fn(async () => []),
      elegirPdf: vi.fn(async () => elegidos),
      abrir: vi.fn(async (ruta) => info(3, { ruta })),
    });
    render(<Inicio />);
    await act(async () => fireEvent.click(document.querySelector('[data-herramienta="editar"]')));
    expect(s.elegirPdf).toHaveBeenCalled();
    await vi.waitFor(() => expect(leerEstado().herramienta).toBe(herramienta));
    expect(leerEstado().activo).toBe(herramienta ? 3 : null);
  });

  it('«Combinar archivos» se abre sin pedir archivo', async () => {
    const s = servicios({ infoArchivos: vi.fn(async () => []) });
    render(<Inicio />);
    await act(async () => fireEvent.click(document.querySelector('[data-herramienta="combinar"]')));
    expect(s.elegirPdf).not.toHaveBeenCalled();
    expect(leerEstado().herramienta).toBe('combinar');
  });
});
