import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { Preferencias } from '../src/componentes/Preferencias.jsx';
import { conRaiz, leerIniciales, leerMaxRecientes } from '../src/lib/preferencias.js';
import { fijarPreferencias, preferencias, recargarPreferencias } from '../src/estado/preferencias.js';
import { fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { reiniciar, servicios } from './ayuda.js';

beforeEach(() => {
  reiniciar();
  fijarEstado({ modal: 'preferencias' });
});
afterEach(cleanup);

describe('reglas de los campos', () => {
  it.each([
    ['0', 30], ['abc', 30], ['', 30], ['500', 100], ['-3', 1], ['12', 12], ['100', 100], ['1', 1],
  ])('recientes «%s» → %i', (texto, n) => expect(leerMaxRecientes(texto)).toBe(n));

  it.each([['abcde', 'ABCD'], ['jm', 'JM'], ['ñañaña', 'ÑAÑA']])('iniciales «%s» → %s', (t, r) =>
    expect(leerIniciales(t)).toBe(r));

  it('una raíz ya listada no se repite', () => {
    expect(conRaiz(conRaiz([], '/a.pem'), '/a.pem')).toEqual(['/a.pem']);
    expect(conRaiz(['/a.pem'], '/b.crt')).toEqual(['/a.pem', '/b.crt']);
  });
});

const seccion = (nombre) => fireEvent.click(screen.getByRole('button', { name: nombre }));

describe('diálogo de preferencias', () => {
  it('Cancelar descarta los cambios; Aceptar los guarda y los aplica a la vez', async () => {
    render(<Preferencias />);
    fireEvent.change(screen.getByLabelText('Tema'), { target: { value: 'oscuro' } });
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    expect(leerEstado().modal).toBe(null);
    expect(preferencias.general.tema).toBe('sistema');
    expect(document.documentElement.getAttribute('data-theme')).toBe(null);
    cleanup();

    fijarEstado({ modal: 'preferencias', recientes: Array.from({ length: 8 }, (_, i) => ({ ruta: `/r${i}.pdf`, nombre: `r${i}` })) });
    render(<Preferencias />);
    fireEvent.change(screen.getByLabelText('Tema'), { target: { value: 'oscuro' } });
    seccion('Documentos');
    const campo = screen.getByLabelText('Documentos en la lista de recientes');
    // Typed text stays as it is until the field is left.
    fireEvent.input(campo, { target: { value: '-3' } });
    expect(campo.value).toBe('-3');
    fireEvent.blur(campo);
    expect(campo.value).toBe('1');
    seccion('Identidad');
    fireEvent.input(screen.getByLabelText('Iniciales'), { target: { value: 'abcde' } });
    seccion('Presentación de página');
    fireEvent.click(screen.getByLabelText('Suavizar texto'));
    const antes = leerEstado().ajustes;
    fireEvent.click(screen.getByRole('button', { name: 'Aceptar' }));
    expect(preferencias.general.tema).toBe('oscuro');
    expect(preferencias.documentos.maxRecientes).toBe(1);
    expect(preferencias.identidad.iniciales).toBe('ABCD');
    expect(preferencias.presentacion.suavizarTexto).toBe(false);
    expect(leerEstado()).toMatchObject({ modal: null, tema: 'oscuro', ajustes: antes + 1 });
    expect(leerEstado().recientes.map((r) => r.ruta)).toEqual(['/r0.pdf']);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(leerEstado().avisos.at(-1)).toMatchObject({ texto: 'Preferencias guardadas.', tipo: 'ok' });
    // Saved: a reload reads the same.
    expect(recargarPreferencias().general.tema).toBe('oscuro');
  });

  it('Escape y el velo cierran sin guardar', () => {
    const { container } = render(<Preferencias />);
    fireEvent.change(screen.getByLabelText('Tema'), { target: { value: 'claro' } });
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(leerEstado().modal).toBe(null);
    cleanup();
    fijarEstado({ modal: 'preferencias' });
    const otro = render(<Preferencias />).container;
    fireEvent.mouseDown(otro.querySelector('.velo'));
    expect(leerEstado().modal).toBe(null);
    expect(preferencias.general.tema).toBe('sistema');
    expect(container).toBeTruthy();
  });

  it('las secciones van en dos grupos y abre en General', () => {
    const { container } = render(<Preferencias />);
    const lista = [...container.querySelector('.pref-secciones').children].map((n) => n.textContent || '—');
    expect(lista).toEqual(['Comentarios', 'Documentos', 'General', 'Presentación de página', '—', 'Actualizaciones',
      'Firmas', 'Formularios', 'Identidad', 'Idioma', 'Seguridad', 'Unidades y guías']);
    expect(container.querySelector('.pref-seccion h3').textContent).toBe('General');
  });

  it('los certificados raíz se añaden una vez y se quitan', async () => {
    const s = servicios({ elegirArchivo: vi.fn(async () => ['/certs/raiz.pem']) });
    render(<Preferencias />);
    seccion('Firmas');
    expect(screen.getByText('Ninguno: las firmas íntegras aparecerán con identidad «desconocida».')).toBeTruthy();
    for (let i = 0; i < 2; i++) {
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Añadir certificado raíz…' })));
    }
    expect(s.elegirArchivo).toHaveBeenCalledWith('Certificado raíz (.crt, .cer, .pem)');
    expect(screen.getAllByText('raiz.pem')).toHaveLength(1);
    expect(screen.getByText('/certs/raiz.pem')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Aceptar' }));
    expect(preferencias.firmas.raices).toEqual(['/certs/raiz.pem']);
    cleanup();
    fijarEstado({ modal: 'preferencias' });
    render(<Preferencias />);
    seccion('Firmas');
    fireEvent.click(screen.getByRole('button', { name: 'Quitar' }));
    fireEvent.click(screen.getByRole('button', { name: 'Aceptar' }));
    expect(preferencias.firmas.raices).toEqual([]);
  });

  it('Quitar una firma guardada solo la quita de la copia: Cancelar la conserva', () => {
    const firma = { tipo: 'trazos', proporcion: 3, trazos: [[[0, 0], [1, 1]]] };
    fijarPreferencias('firmas', { firma });
    render(<Preferencias />);
    seccion('Firmas');
    const tarjeta = () => document.querySelector('.tarjeta-firma[data-cual="firma"]');
    fireEvent.click(screen.getByRole('button', { name: 'Quitar' }));
    expect(tarjeta().textContent).toContain('Sin firma');
    expect(preferencias.firmas.firma).toEqual(firma);
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    expect(preferencias.firmas.firma).toEqual(firma);
    cleanup();
    fijarEstado({ modal: 'preferencias' });
    render(<Preferencias />);
    seccion('Firmas');
    fireEvent.click(screen.getByRole('button', { name: 'Quitar' }));
    fireEvent.click(screen.getByRole('button', { name: 'Aceptar' }));
    expect(preferencias.firmas.firma).toBe(null);
  });

  it('el número de recientes se confirma con Intro', () => {
    render(<Preferencias />);
    seccion('Documentos');
    const campo = screen.getByLabelText('Documentos en la lista de recientes');
    fireEvent.input(campo, { target: { value: '' } });
    expect(campo.value).toBe('');
    fireEvent.input(campo, { target: { value: '15' } });
    fireEvent.keyDown(campo, { key: 'Enter' });
    expect(campo.value).toBe('15');
    fireEvent.click(screen.getByRole('button', { name: 'Aceptar' }));
    expect(preferencias.documentos.maxRecientes).toBe(15);
  });
});
