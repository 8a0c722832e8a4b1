import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { PanelHerramientas } from '../src/componentes/PanelHerramientas.jsx';
import { agregarPestana } from '../src/acciones/documentos.js';
import { fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { info, reiniciar, servicios } from './ayuda.js';

beforeEach(reiniciar);
afterEach(cleanup);

const abrir = (herramienta) => {
  fijarEstado({ herramienta, panelIzq: true });
  return render(<PanelHerramientas />);
};

describe('panel de una herramienta', () => {
  it('Editar: bloque de página, «Más»/«Menos», etiquetas V3 y el evento de más contenido', async () => {
    servicios();
    const { container } = abrir('editar');
    expect(screen.getByText('Modificar página')).toBeTruthy();
    // The block: four icon buttons and a wide fifth.
    expect(screen.getByTitle('Girar página')).toBeTruthy();
    expect(screen.getByText('Organizar páginas').closest('button').className).toContain('boton-ancho');
    expect(screen.queryByText('Vídeo')).toBe(null);
    fireEvent.click(screen.getByText('Más'));
    expect(screen.getByText('Vídeo').closest('button').textContent).toContain('V3');
    fireEvent.click(screen.getByText('Menos'));
    expect(screen.queryByText('Vídeo')).toBe(null);
    await act(() => window.dispatchEvent(new CustomEvent('plumara:mas-contenido')));
    expect(screen.getByText('Recuadro de artículo')).toBeTruthy();
    // A submenu opens under its entry; one open at a time per section.
    fireEvent.click(screen.getByText('Marca de agua'));
    expect(screen.getAllByText('Agregar…')).toHaveLength(1);
    fireEvent.click(screen.getByText('Fondo'));
    expect(screen.getAllByText('Agregar…')).toHaveLength(1);
    expect(container.querySelectorAll('.submenu')).toHaveLength(1);
    // The block's second command toggles its submenu below the row.
    fireEvent.click(screen.getByTitle('Insertar páginas'));
    expect(screen.getByText('Página en blanco')).toBeTruthy();
  });

  it('la rueda de Editar da el aviso de preferencias', () => {
    abrir('editar');
    fireEvent.click(screen.getByTitle('Preferencias de edición'));
    expect(leerEstado().avisos).toMatchObject([
      { texto: 'Aún no disponible: Preferencias de edición de contenido, previstas para la V2 de Plumara.', tipo: 'pendiente' },
    ]);
  });

  it.each([
    ['ocr', 'Mejorar archivo', 'Guardar como PDF/A'],
    ['personalizada', 'Las colecciones de herramientas propias llegarán en la V3 de Plumara.', 'Modificar página'],
    ['estandares', 'Guardar como PDF/A', 'Reconocer texto'],
    ['exportar', null, 'Modificar página'],
  ])('%s muestra «%s» y no «%s»', (h, si, no) => {
    abrir(h);
    if (si) expect(screen.getByText(si)).toBeTruthy();
    expect(screen.queryByText(no)).toBe(null);
  });

  it('una entrada sin submenú ejecuta su acción', async () => {
    const pendiente = vi.fn().mockRejectedValue('Aún no disponible: el motor todavía no incluye la conversión a PDF/A.');
    servicios({ pendiente });
    abrir('estandares');
    await act(async () => fireEvent.click(screen.getByText('Guardar como PDF/A')));
    expect(pendiente).toHaveBeenCalledWith('exportar.pdfa');
    expect(leerEstado().avisos[0].tipo).toBe('pendiente');
  });

  it('Organizar: bloque de selección de páginas', async () => {
    const girar = vi.fn().mockResolvedValue(info(1, { revision: 2, paginas: Array(5).fill({ ancho: 1, alto: 1 }) }));
    servicios({ girar });
    agregarPestana(info(1, { paginas: Array(5).fill({ ancho: 1, alto: 1 }) }));
    const { container } = abrir('organizar');
    const lista = container.querySelector('select.seleccion-paginas');
    expect(lista.options[0].textContent).toBe('Página 1 (1 de 5)');
    await act(() => fireEvent.change(lista, { target: { value: 'impares' } }));
    expect(leerEstado().docs[0].paginasSel).toEqual([0, 2, 4]);
    expect(container.querySelector('select.seleccion-paginas').options[0].textContent).toBe('3 páginas (3 de 5)');
    await act(async () => fireEvent.click(screen.getByTitle('Girar a la derecha')));
    expect(girar).toHaveBeenCalledWith(1, [0, 2, 4], 90);
  });
});
