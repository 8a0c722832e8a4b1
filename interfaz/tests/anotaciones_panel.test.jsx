import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { agregarPestana } from '../src/acciones/documentos.js';
import { accionApp } from '../src/acciones/acciones.js';
import { accionArrastre, accionClic } from '../src/acciones/anotaciones.js';
import { menuComentario, olvidarAnotaciones } from '../src/acciones/anotaciones_panel.js';
import { crearSelloDeTexto } from '../src/acciones/anotaciones_marcas_sellos.js';
import { PanelComentarios } from '../src/componentes/PanelComentarios.jsx';
import { DialogoFirma } from '../src/componentes/DialogoFirma.jsx';
import { fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { fijarPreferencias, preferencias } from '../src/estado/preferencias.js';
import { info, reiniciar, responder, servicios } from './ayuda.js';

beforeEach(() => {
  reiniciar();
  olvidarAnotaciones();
});
afterEach(cleanup);

const esperar = () => new Promise((r) => setTimeout(r, 0));
const textos = () => leerEstado().avisos.map((a) => a.texto);

describe('modos de anotación', () => {
  it('un modo se usa una vez salvo «fijo»; la goma sigue; Escape lo termina', async () => {
    const s = servicios({
      autorSistema: vi.fn(async () => 'ana'),
      agregarAnotacion: vi.fn(async () => info(1, { revision: 2 })),
      borrarTinta: vi.fn(async () => [info(1, { revision: 3 }), 0]),
    });
    agregarPestana(info(1));
    fijarEstado({ panelDer: null });
    await accionApp('anotar.rectangulo');
    expect(leerEstado().anotar).toMatchObject({ modo: 'rectangulo', fijo: false });
    expect(textos()).toContain('Arrastra para dibujar el rectángulo.');
    await accionArrastre(0, [[10, 10], [60, 40]]);
    expect(s.agregarAnotacion).toHaveBeenCalledWith(1, expect.objectContaining({ tipo: 'Rectangulo', caja: [10, 10, 60, 40], autor: 'ana' }));
    expect(leerEstado().anotar).toBeNull();
    expect(leerEstado().panelDer).toBe('comentarios');

    fijarPreferencias('comentarios', { mantenerHerramienta: true });
    await accionApp('anotar.elipse');
    await accionArrastre(0, [[10, 10], [60, 40]]);
    expect(leerEstado().anotar?.modo).toBe('elipse');

    fijarEstado({ anotar: null });
    fijarPreferencias('comentarios', { mantenerHerramienta: false });
    await accionApp('anotar.goma');
    await accionArrastre(0, [[10, 10], [60, 40]]);
    expect(s.borrarTinta).toHaveBeenCalledWith(1, 0, [[10, 10], [60, 40]], 6);
    expect(leerEstado().anotar?.modo).toBe('goma');
    expect(textos()).toContain('La goma solo borra dibujos a mano alzada (no los bloqueados ni las firmas).');

    fireEvent.keyDown(window, { key: 'Escape' });
    await import('../src/acciones/arranque.js').then((m) => {
      const quitar = m.iniciarShell();
      fireEvent.keyDown(window, { key: 'Escape' });
      quitar();
    });
    expect(leerEstado().anotar).toBeNull();
  });

  it('una nota vacía no se crea; una inserción vacía sí; un arrastre de 3 × 3 se rechaza', async () => {
    const s = servicios({
      autorSistema: vi.fn(async () => ''),
      agregarAnotacion: vi.fn(async () => info(1, { revision: 2 })),
    });
    agregarPestana(info(1));
    const r = responder([['aceptar', { texto: '   ' }], ['aceptar', { texto: '' }]]);
    await accionApp('anotar.nota');
    await accionClic(0, 50, 60);
    expect(s.agregarAnotacion).not.toHaveBeenCalled();
    await accionApp('anotar.insertar');
    await accionClic(0, 50, 60);
    expect(s.agregarAnotacion).toHaveBeenCalledWith(1, expect.objectContaining({ tipo: 'Insercion', contenido: '', autor: 'Usuario' }));
    expect(preferencias.identidad.nombre).toBe('Usuario');
    r.quitar();
    await accionApp('anotar.linea');
    await accionArrastre(0, [[0, 0], [3, 3]]);
    expect(textos()).toContain('Arrastra para dibujar (el trazo es demasiado pequeño).');
    expect(s.agregarAnotacion).toHaveBeenCalledTimes(1);
  });

  it('los predeterminados del tipo van bajo la petición; el color del modo manda', async () => {
    const s = servicios({
      autorSistema: vi.fn(async () => 'x'),
      agregarAnotacion: vi.fn(async () => info(1, { revision: 2 })),
    });
    agregarPestana(info(1));
    fijarPreferencias('comentarios', { predeterminados: { Linea: { color: [0, 1, 0], opacidad: 0.5, grosor: 4 } } });
    await accionApp('anotar.linea');
    await accionArrastre(0, [[0, 0], [50, 2]]);
    expect(s.agregarAnotacion.mock.calls[0][1]).toMatchObject({ tipo: 'Linea', color: [0, 1, 0], opacidad: 0.5, grosor: 4 });
    fijarEstado({ anotar: { modo: 'linea', fijo: false, color: [1, 0, 0] } });
    await accionArrastre(0, [[0, 0], [50, 2]]);
    expect(s.agregarAnotacion.mock.calls[1][1]).toMatchObject({ color: [1, 0, 0], grosor: 4 });
  });
});

const anotacion = (extra = {}) => ({
  id: 'obj-5-0', pagina: 0, tipo: 'Nota', caja: [10, 10, 30, 30], color: [1, 0, 0], relleno: null, opacidad: 1,
  grosor: 1, autor: 'Ana', contenido: 'hola', asunto: null, fecha: 'D:20240101120000Z', bloqueada: false,
  geometria: 'Rectangulo', estado: null, respuestas: [], estilo: 'Continuo', extremos: ['Ninguno', 'Ninguno'],
  intencion: null, ...extra,
});

describe('menú de un comentario', () => {
  it.each([
    [true, 'Desbloquear', true],
    [false, 'Bloquear', false],
  ])('bloqueado %s: ofrece «%s» y Eliminar desactivado %s', (bloqueada, texto, desactivado) => {
    const ev = { preventDefault: vi.fn(), clientX: 5000, clientY: 5000 };
    menuComentario(ev, anotacion({ bloqueada }));
    expect(ev.preventDefault).toHaveBeenCalled();
    const { menu } = leerEstado();
    const items = menu.items.filter((i) => i !== '-');
    expect(items.map((i) => i.texto)).toContain(texto);
    expect(items.find((i) => i.texto === 'Eliminar').desactivado).toBe(desactivado);
    expect(leerEstado().anotacionActiva).toBe('obj-5-0');
    // Kept inside the window: 240 from the right edge, 30 per entry (separators too) plus 16.
    expect(menu.x).toBe(window.innerWidth - 240);
    expect(menu.y).toBe(window.innerHeight - 30 * menu.items.length - 16);
  });
});

describe('panel de comentarios', () => {
  it('una nota escrita en el panel va a [24, 24, 44, 44] de la página actual sin predeterminados', async () => {
    const s = servicios({
      autorSistema: vi.fn(async () => 'ana'),
      anotaciones: vi.fn(async () => []),
      agregarAnotacion: vi.fn(async () => info(1, { revision: 2, paginas: [{ ancho: 1, alto: 1 }, { ancho: 1, alto: 1 }] })),
    });
    agregarPestana(info(1, { paginas: [{ ancho: 612, alto: 792 }, { ancho: 612, alto: 792 }] }));
    fijarEstado((e) => ({ docs: e.docs.map((d) => ({ ...d, pagina: 1 })) }));
    fijarPreferencias('comentarios', { predeterminados: { Nota: { color: [0, 0, 1], opacidad: 0.3 } } });
    render(<PanelComentarios />);
    await act(esperar);
    expect(screen.getByText('Iniciar una conversación')).toBeTruthy();
    const campo = screen.getByPlaceholderText('Agregar un comentario');
    fireEvent.input(campo, { target: { value: '  revisar  ' } });
    fireEvent.keyDown(campo, { key: 'Enter' });
    await act(esperar);
    await act(esperar);
    expect(s.agregarAnotacion).toHaveBeenCalledWith(1, {
      pagina: 1, tipo: 'Nota', caja: [24, 24, 44, 44], geometria: 'Rectangulo', color: null, contenido: 'revisar', autor: 'ana',
    });
  });

  it('pestañas con sus cuentas, tarjeta de reemplazo y chip de estado', async () => {
    servicios({
      autorSistema: vi.fn(async () => 'Ana'),
      anotaciones: vi.fn(async () => [
        anotacion(),
        anotacion({ id: 'b', autor: 'Luis', estado: 'Accepted', tipo: 'Tachado', intencion: 'Replace', contenido: '' }),
        anotacion({ id: 'c', estado: 'None' }),
      ]),
    });
    agregarPestana(info(1));
    render(<PanelComentarios />);
    await act(esperar);
    await act(esperar);
    expect(screen.getByText('Pendientes 2')).toBeTruthy();
    expect(screen.getByText('Míos 2')).toBeTruthy();
    expect(screen.getByText('Sustituir por:')).toBeTruthy();
    expect(screen.getByText('(vacío)')).toBeTruthy();
    expect(screen.getByText('Aceptado').className).toContain('chip-ok');
    expect(screen.getAllByText(/01\/01\/2024 12:00 · Nota · pág\. 1/).length).toBe(2);
  });
});

describe('almacenamiento lleno', () => {
  const lleno = () => vi.spyOn(globalThis.localStorage, 'setItem').mockImplementation(() => {
    throw new DOMException('lleno', 'QuotaExceededError');
  });

  it('guardar una firma dibujada que no cabe avisa del error, no del éxito', async () => {
    lleno();
    fijarEstado({ modal: 'firma', modalDatos: { cual: 'iniciales' } });
    const { container } = render(<DialogoFirma />);
    const lienzo = container.querySelector('canvas');
    lienzo.getBoundingClientRect = () => ({ left: 0, top: 0, width: 520, height: 140 });
    fireEvent.mouseDown(lienzo, { button: 0, clientX: 10, clientY: 10 });
    fireEvent.mouseMove(window, { clientX: 60, clientY: 30 });
    fireEvent.mouseUp(window);
    fireEvent.click(screen.getByText('Guardar'));
    expect(textos()).toEqual(['No se han podido guardar las iniciales (almacenamiento lleno).']);
    expect(leerEstado().avisos[0].tipo).toBe('error');
    expect(leerEstado().modal).toBeNull();
  });

  it('guardar una firma sin trazos la rechaza y deja el diálogo abierto', () => {
    fijarEstado({ modal: 'firma', modalDatos: { cual: 'firma' } });
    render(<DialogoFirma />);
    fireEvent.click(screen.getByText('Guardar'));
    expect(textos()).toEqual(['Dibuja la firma en el recuadro.']);
    expect(leerEstado().modal).toBe('firma');
  });

  it('un sello de texto que no cabe se usa igualmente, con su aviso', async () => {
    lleno();
    const r = responder([['usar', { texto: 'visto', color: '#ff0000', guardar: true }]]);
    const def = await crearSelloDeTexto();
    r.quitar();
    expect(def).toEqual({ tipo: 'texto', titulo: 'VISTO', color: [1, 0, 0] });
    expect(textos()).toEqual(['No se ha podido guardar el sello (almacenamiento lleno): se usa solo esta vez.']);
  });
});
