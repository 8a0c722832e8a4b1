import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { VistaComparar } from '../src/componentes/VistaComparar.jsx';
import { agregarPestana } from '../src/acciones/documentos.js';
import { fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { textoComparacion } from '../src/lib/comparar.js';
import { info, reiniciar, servicios, siguientePregunta } from './ayuda.js';

beforeEach(reiniciar);
afterEach(cleanup);

const resultado = { cambios: [], paginas_antes: 3, paginas_despues: 4, insertados: 1, eliminados: 2, sustituidos: 5, visuales: 7 };

describe('informe de la comparación', () => {
  it.each([
    [false, '1 inserción(es), 2 eliminación(es), 5 sustitución(es), 7 diferencia(s) visual(es) · 3 → 4 páginas. Se han abierto los dos documentos con los cambios anotados.'],
    [true, '1 inserción(es), 2 eliminación(es), 5 sustitución(es) · 3 → 4 páginas. Se han abierto los dos documentos con los cambios anotados.'],
  ])('solo texto %s', (soloTexto, texto) => expect(textoComparacion(resultado, soloTexto)).toBe(texto));
});

describe('vista de comparar', () => {
  it('parte del documento activo, pide el nuevo, compara y abre las dos copias en orden', async () => {
    const s = servicios({
      elegirPdf: vi.fn(async () => ['/x/nuevo.pdf']),
      compararArchivos: vi.fn(async () => ({
        resultado,
        antes: info(7, { nombre: 'viejo (antes, comparado).pdf', ruta: null }),
        despues: info(8, { nombre: 'nuevo (después, comparado).pdf', ruta: null }),
      })),
    });
    agregarPestana(info(1, { ruta: '/x/viejo.pdf' }));
    fijarEstado({ herramienta: 'comparar' });
    render(<VistaComparar />);
    screen.getByText('viejo.pdf');
    screen.getByText('Ningún archivo');
    const comparar = () => screen.getByText('Comparar', { selector: 'button' });
    expect(comparar().disabled).toBe(true);
    await act(async () => fireEvent.click(screen.getByText('Seleccionar archivo')));
    expect(s.elegirPdf).toHaveBeenCalledWith(false, 'Elegir archivo');
    await vi.waitFor(() => screen.getByText('nuevo.pdf'));
    expect(screen.getAllByText('Cambiar archivo')).toHaveLength(2);
    fireEvent.click(screen.getByLabelText('Comparar solo texto'));
    const pregunta = siguientePregunta();
    await act(async () => fireEvent.click(comparar()));
    expect(s.compararArchivos).toHaveBeenCalledWith('/x/viejo.pdf', '/x/nuevo.pdf', true, true);
    const p = await pregunta;
    expect(p.titulo).toBe('Comparación terminada');
    expect(p.texto).not.toContain('visual');
    expect(p.botones.map((b) => b.etiqueta)).toEqual(['Cerrar']);
    expect(leerEstado().herramienta).toBeNull();
    expect(leerEstado().docs.map((d) => d.info.id)).toEqual([1, 7, 8]);
    expect(leerEstado().activo).toBe(8);
    p.responder('cerrar');
  });

  it('un error se muestra y no abre nada; la vista sigue', async () => {
    servicios({
      elegirPdf: vi.fn(async () => ['/x/b.pdf']),
      compararArchivos: vi.fn(async () => Promise.reject('no se pudo leer /x/a.pdf: No such file or directory (os error 2)')),
    });
    agregarPestana(info(1, { ruta: '/x/a.pdf' }));
    fijarEstado({ herramienta: 'comparar' });
    render(<VistaComparar />);
    await act(async () => fireEvent.click(screen.getByText('Seleccionar archivo')));
    await vi.waitFor(() => screen.getByText('b.pdf'));
    await act(async () => fireEvent.click(screen.getByText('Comparar', { selector: 'button' })));
    await vi.waitFor(() =>
      expect(leerEstado().avisos.map((a) => a.texto)).toContain('no se pudo leer /x/a.pdf: No such file or directory (os error 2)'),
    );
    expect(leerEstado().docs).toHaveLength(1);
    expect(leerEstado().herramienta).toBe('comparar');
    expect(leerEstado().ocupado).toBeNull();
  });
});
