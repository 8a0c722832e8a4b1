import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { PanelHerramientas } from '../src/componentes/PanelHerramientas.jsx';
import { agregarPestana } from '../src/acciones/documentos.js';
import { fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { info, reiniciar, servicios } from './ayuda.js';

beforeEach(reiniciar);
afterEach(cleanup);

describe('panel Exportar un PDF', () => {
  it('Word por defecto; el formato de imagen muestra sus variantes y vuelve a la primera', () => {
    servicios();
    fijarEstado({ herramienta: 'exportar', panelIzq: true });
    const { container } = render(<PanelHerramientas />);
    const radios = [...container.querySelectorAll('.opciones-exportar input[type=radio]')];
    expect(radios.map((r) => r.value)).toEqual(['word', 'ppt', 'excel', 'img', 'otro']);
    expect(radios[0].checked).toBe(true);
    expect(container.querySelector('select.sub-exportar')).toBe(null);
    fireEvent.click(radios[3]);
    const lista = container.querySelector('select.sub-exportar');
    expect([...lista.options].map((o) => o.value)).toEqual(['JPEG', 'PNG', 'TIFF']);
    fireEvent.change(lista, { target: { value: 'TIFF' } });
    fireEvent.click(radios[4]);
    fireEvent.click(radios[3]);
    expect(container.querySelector('select.sub-exportar').value).toBe('JPEG');
    expect(screen.getByText('Otras opciones')).toBeTruthy();
    fireEvent.click(screen.getByText('Comprimir un PDF'));
    expect(leerEstado().herramienta).toBe('comprimir');
  });

  it('«Exportar» con Otro formato › HTML exporta a html', async () => {
    const s = servicios({
      elegirDestinoCon: vi.fn().mockResolvedValue('/tmp/a.html'),
      exportarOficina: vi.fn().mockResolvedValue(null),
    });
    agregarPestana(info(1));
    fijarEstado({ herramienta: 'exportar', panelIzq: true });
    const { container } = render(<PanelHerramientas />);
    fireEvent.click(container.querySelector('.opciones-exportar input[value=otro]'));
    fireEvent.change(container.querySelector('select.sub-exportar'), { target: { value: 'HTML' } });
    fireEvent.click(screen.getByText('Exportar'));
    await waitFor(() => expect(s.exportarOficina).toHaveBeenCalledWith(1, 'html', '/tmp/a.html'));
  });
});
