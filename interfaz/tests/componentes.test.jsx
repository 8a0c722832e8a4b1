import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { render as pintar } from 'preact';
import { dentroDeVentana } from '../src/componentes/MenuContextual.jsx';
import { Icono } from '../src/componentes/Icono.jsx';
import { ICONOS } from '../src/componentes/iconos.js';
import { Pregunta } from '../src/componentes/Pregunta.jsx';
import { Pestana } from '../src/componentes/Pestana.jsx';
import { BarraBusqueda, textoCuenta } from '../src/componentes/BarraBusqueda.jsx';
import { Acerca } from '../src/componentes/Acerca.jsx';
import { agregarPestana } from '../src/acciones/documentos.js';
import { aplicarTema, fijarTema } from '../src/acciones/tema.js';
import { leerEstado } from '../src/estado/tienda.js';
import { preferencias } from '../src/estado/preferencias.js';
import { info, reiniciar, servicios } from './ayuda.js';

beforeEach(reiniciar);
afterEach(cleanup);

describe('Icono', () => {
  it('un nombre desconocido dibuja «more»', () => {
    const { container } = render(<Icono nombre="no-existe" />);
    const otro = render(<Icono nombre="more" />).container;
    expect(container.querySelector('g').innerHTML).toBe(otro.querySelector('g').innerHTML);
    expect(Object.keys(ICONOS)).toHaveLength(116);
    expect(container.querySelector('svg').getAttribute('aria-hidden')).toBe('true');
  });

  it('con título es una imagen con ese nombre', () => {
    render(<Icono nombre="save" titulo="Guardar" />);
    expect(screen.getByRole('img', { name: 'Guardar' })).toBeTruthy();
  });
});

describe('menú de la página', () => {
  it.each([
    ['cabe donde se abre', [100, 200, 220, 300], { x: 100, y: 200 }],
    ['junto al borde de abajo sube', [100, 700, 220, 300], { x: 100, y: 592 }],
    ['junto al borde derecho se corre', [1200, 100, 220, 300], { x: 1052, y: 100 }],
    ['más alto que la ventana empieza arriba', [100, 300, 220, 1400], { x: 100, y: 8 }],
  ])('%s', (_, [x, y, w, h], r) => expect(dentroDeVentana(x, y, w, h, 1280, 900)).toEqual(r));
});

describe('Pregunta', () => {
  const pregunta = (extra = {}) => ({
    titulo: 'Documento protegido',
    texto: 'línea 1\nlínea 2',
    campos: [
      { id: 'contrasena', etiqueta: 'Contraseña', tipo: 'texto', valor: '' },
      { id: 'nota', etiqueta: 'Nota', tipo: 'area', valor: 'x' },
    ],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Abrir', valor: 'abrir', principal: true },
    ],
    responder: vi.fn(),
    ...extra,
  });

  it('oculta la contraseña, enfoca el primer campo y Enter responde el principal con los valores', () => {
    const d = pregunta();
    render(<Pregunta dialogo={d} />);
    const campo = document.getElementById('campo-contrasena');
    expect(campo.type).toBe('password');
    expect(document.activeElement).toBe(campo);
    fireEvent.input(campo, { target: { value: 'secreta' } });
    fireEvent.keyDown(campo, { key: 'Enter' });
    expect(d.responder).toHaveBeenCalledWith('abrir', { contrasena: 'secreta', nota: 'x' });
  });

  it('el primer campo tiene el foco en cuanto se monta, antes de dibujarse', () => {
    const el = document.createElement('div');
    document.body.appendChild(el);
    try {
      pintar(<Pregunta dialogo={pregunta()} />, el);
      expect(document.activeElement).toBe(document.getElementById('campo-contrasena'));
    } finally {
      pintar(null, el);
      el.remove();
    }
  });

  it('Enter en un área de texto no responde; Escape responde null', () => {
    const d = pregunta();
    render(<Pregunta dialogo={d} />);
    fireEvent.keyDown(document.getElementById('campo-nota'), { key: 'Enter' });
    expect(d.responder).not.toHaveBeenCalled();
    fireEvent.keyDown(document.getElementById('campo-nota'), { key: 'Escape' });
    expect(d.responder).toHaveBeenCalledWith(null, { contrasena: '', nota: 'x' });
  });

  it('sin principal, Enter responde el último botón; un clic en el velo responde null', () => {
    const d = pregunta({ campos: [], botones: [{ etiqueta: 'A', valor: 'a' }, { etiqueta: 'B', valor: 'b' }] });
    const { container } = render(<Pregunta dialogo={d} />);
    fireEvent.keyDown(container.querySelector('.pregunta'), { key: 'Enter' });
    expect(d.responder).toHaveBeenLastCalledWith('b', {});
    fireEvent.mouseDown(container.querySelector('.velo'));
    expect(d.responder).toHaveBeenLastCalledWith(null, {});
  });

  it.each([
    ['vacío', '', true],
    ['sin número', 'abc', true],
    ['con número', '2.5', false],
  ])('un campo numérico %s deja el principal %s', (_, valor, apagado) => {
    const d = pregunta({ campos: [{ id: 'n', etiqueta: 'N', tipo: 'numero', valor: 1 }] });
    render(<Pregunta dialogo={d} />);
    const campo = document.getElementById('campo-n');
    fireEvent.input(campo, { target: { value: valor } });
    expect(screen.getByText('Abrir').disabled).toBe(apagado);
    fireEvent.keyDown(campo, { key: 'Enter' });
    expect(d.responder).toHaveBeenCalledTimes(apagado ? 0 : 1);
  });
});

describe('Pestana', () => {
  it('el botón central cierra; los botones propios no activan la pestaña', async () => {
    const s = servicios({ cerrar: vi.fn().mockResolvedValue(null) });
    agregarPestana(info(1));
    agregarPestana(info(2));
    render(<Pestana id={1} />);
    fireEvent.mouseDown(screen.getByTitle('Destacar'));
    fireEvent.click(screen.getByTitle('Destacar'));
    expect(leerEstado().activo).toBe(2);
    expect(leerEstado().docs[0].destacado).toBe(true);
    fireEvent.mouseDown(screen.getByRole('tab'), { button: 0 });
    expect(leerEstado().activo).toBe(1);
    fireEvent.mouseDown(screen.getByRole('tab'), { button: 1 });
    await vi.waitFor(() => expect(s.cerrar).toHaveBeenCalledWith(1));
  });

  it('muestra el punto de cambios sin guardar y la ruta como ayuda', () => {
    servicios();
    agregarPestana(info(1, { modificado: true }));
    render(<Pestana id={1} />);
    expect(screen.getByTitle('Cambios sin guardar')).toBeTruthy();
    expect(screen.getByRole('tab').getAttribute('title')).toBe('/tmp/doc1.pdf');
  });
});

describe('BarraBusqueda', () => {
  it.each([
    [{ buscando: true, consulta: 'a', resultados: [], actual: 0 }, '…'],
    [{ buscando: false, consulta: '', resultados: [], actual: 0 }, ''],
    [{ buscando: false, consulta: 'a', resultados: [], actual: 0 }, 'Sin resultados'],
    [{ buscando: false, consulta: 'a', resultados: [1, 2, 3], actual: 1 }, '2 de 3'],
  ])('cuenta %j', (b, texto) => expect(textoCuenta(b)).toBe(texto));

  it('escribir deprisa lanza una sola búsqueda 250 ms después de la última tecla', async () => {
    vi.useFakeTimers();
    const s = servicios({ buscar: vi.fn().mockResolvedValue([]) });
    agregarPestana(info(1));
    render(<BarraBusqueda />);
    const campo = screen.getByPlaceholderText('Buscar en el documento');
    for (const t of ['a', 'ac', 'acc']) {
      fireEvent.input(campo, { target: { value: t } });
      vi.advanceTimersByTime(100);
    }
    expect(s.buscar).not.toHaveBeenCalled();
    vi.advanceTimersByTime(150);
    expect(s.buscar).toHaveBeenCalledTimes(1);
    expect(s.buscar).toHaveBeenCalledWith(1, 'acc', false);
  });
});

describe('tema', () => {
  it.each([
    ['oscuro', 'dark'],
    ['claro', 'light'],
    ['sistema', null],
  ])('%s', (tema, atributo) => {
    fijarTema(tema);
    expect(document.documentElement.getAttribute('data-theme')).toBe(atributo);
    expect(leerEstado().tema).toBe(tema);
    expect(preferencias.general.tema).toBe(tema);
    expect(JSON.parse(localStorage.getItem('plumara.tema'))).toBe(tema);
    expect(JSON.parse(localStorage.getItem('plumara.prefs')).general.tema).toBe(tema);
  });

  it('aplicarTema sigue a la preferencia', () => {
    fijarTema('oscuro');
    preferencias.general.tema = 'claro';
    aplicarTema();
    expect(leerEstado().tema).toBe('claro');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });
});

describe('Acerca', () => {
  it('nombra el sistema y la versión', () => {
    render(<Acerca />);
    expect(screen.getByText(/Versión 1\.26\.1128 \(build 2339\) \| Linux/)).toBeTruthy();
  });
});

describe('BarraBusqueda y Enter', () => {
  it('Enter justo después de escribir busca el texto del campo', async () => {
    const s = servicios({ buscar: vi.fn().mockResolvedValue([]) });
    agregarPestana(info(1));
    render(<BarraBusqueda />);
    const campo = screen.getByPlaceholderText('Buscar en el documento');
    campo.value = 'camión';
    fireEvent.input(campo);
    fireEvent.keyDown(campo, { key: 'Enter' });
    expect(s.buscar).toHaveBeenCalledWith(1, 'camión', false);
  });
});

describe('Superposiciones', () => {
  it('una pregunta nueva empieza con sus propios valores', async () => {
    const { Superposiciones } = await import('../src/componentes/Superposiciones.jsx');
    const { preguntar } = await import('../src/estado/tienda.js');
    render(<Superposiciones />);
    const campo = { id: 'c', etiqueta: 'Contraseña', tipo: 'texto', valor: '' };
    await act(() => {
      preguntar({ titulo: 'A', campos: [campo], botones: [{ etiqueta: 'Abrir', valor: 'abrir', principal: true }] });
    });
    fireEvent.input(document.getElementById('campo-c'), { target: { value: 'mala' } });
    await act(() => {
      preguntar({ titulo: 'B', campos: [campo], botones: [{ etiqueta: 'Abrir', valor: 'abrir', principal: true }] });
    });
    expect(document.getElementById('campo-c').value).toBe('');
  });
});
