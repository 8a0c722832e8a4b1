// The Edit tool in the document view with a scripted service object: paragraph boxes, the
// paragraph editor and what it sends, objects and placement, the destination dialog.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { VistaDocumento } from '../src/componentes/VistaDocumento.jsx';
import { PanelFormato } from '../src/componentes/PanelFormato.jsx';
import { agregarPestana } from '../src/acciones/documentos.js';
import { accionEditar, aplicarParrafo } from '../src/acciones/edicion.js';
import { fijarPreferencias } from '../src/estado/preferencias.js';
import { fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { fijarEdicion, leerEdicion, reiniciarEdicion } from '../src/estado/edicion.js';
import { info, reiniciar, responder, servicios, siguientePregunta } from './ayuda.js';

beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 800 });
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 1000 });
});

const AFIN = [1, 0, 0, -1, 0, 792];
const ESC = 96 / 72;
const MARCO = { izq: 72, der: 300, base: 700, fondo: 700, alineacion: 'izquierda', sangria: 0, renglones: [['Hola mundo', 80]] };
const parrafo = (indice, texto, extra = {}) => ({
  indice,
  texto,
  caja: [72, 84 + 40 * indice, 300, 94.5 + 40 * indice],
  tam: 10,
  fuente: 'ABCDEF+Arial',
  negrita: false,
  lineas: 1,
  interlineado: 12,
  marco: { ...MARCO, base: 700 - 40 * indice },
  afin: AFIN,
  ...extra,
});
const ESTILO = { negrita: false, cursiva: false, subrayado: false, color: [0, 0, 0, 255], tam: 10, modelo: 0, familia: null, fuente: 'Arial' };
const informe = (documento) => ({
  documento,
  fuente_original: 'Arial',
  fuente_usada: 'Arial',
  sustituida: false,
  motivo: null,
  glifos_ausentes: '',
  lineas_antes: 1,
  lineas_despues: 1,
  avisos: [],
});

let s;
beforeEach(() => {
  reiniciar();
  reiniciarEdicion();
  fijarPreferencias('presentacion', { zoomInicial: '100' });
});
afterEach(cleanup);

function montar({ paginas = 1, funciones = {} } = {}) {
  s = servicios({
    urlPagina: vi.fn(() => 'plumara://x'),
    parrafos: vi.fn(async (_, p) => (p === 0 ? [parrafo(0, 'Primero'), parrafo(1, 'Hola mundo')] : [])),
    parrafoRico: vi.fn(() => new Promise(() => {})),
    fuentesEdicion: vi.fn(async () => ({ documento: [], libres: ['Source Sans 3'] })),
    objetosEdicion: vi.fn(async () => ({
      afin: AFIN,
      imagenes: [{ indice: 0, caja: [100, 400, 200, 500], ancho_px: 100, alto_px: 100, en_linea: false, filtro: null, mascara: false }],
      enlaces: [{ indice: 0, caja: [300, 600, 400, 620], destino: { Url: 'https://ejemplo.es' } }],
    })),
    ...funciones,
  });
  agregarPestana(info(1, { paginas: Array.from({ length: paginas }, () => ({ ancho: 612, alto: 792, etiqueta: null })) }));
  fijarEstado({ herramienta: 'editar' });
  const r = render(
    <>
      <VistaDocumento />
      <PanelFormato />
    </>,
  );
  return { ...r, area: r.container.querySelector('.area-paginas') };
}

const esperarCajas = (c) => vi.waitFor(() => expect(c.querySelectorAll('.caja-parrafo').length).toBeGreaterThan(0));

async function abrir(container, i = 1) {
  await esperarCajas(container);
  await act(() => fireEvent.click(container.querySelector(`.caja-parrafo[data-indice="${i}"]`)));
  return container.querySelector('.texto-editor');
}

async function escribir(el, texto) {
  await act(() => {
    el.textContent = texto;
    fireEvent.input(el);
  });
}

describe('cajas de párrafo', () => {
  it('solo las páginas de la ventana piden sus párrafos, una vez por revisión', async () => {
    const { container, area } = montar({ paginas: 30 });
    await esperarCajas(container);
    const pedidas = () => s.parrafos.mock.calls.map((c) => `${c[1]}`).sort();
    expect(pedidas()).toEqual(['0', '1']);
    await act(() => {
      area.scrollTop = 24 + 1072;
      fireEvent.scroll(area);
    });
    await act(() => {
      area.scrollTop = 24;
      fireEvent.scroll(area);
    });
    expect(pedidas()).toEqual(['0', '1', '2']);
    const { refrescarDocumento } = await import('../src/acciones/cambios.js');
    await act(() => refrescarDocumento(info(1, { revision: 2, paginas: leerEstado().docs[0].info.paginas })));
    expect(pedidas()).toEqual(['0', '0', '1', '1', '2']);
    await esperarCajas(container);
    const cajas = container.querySelectorAll('.pagina[data-pagina="1"] .caja-parrafo');
    expect([...cajas].map((c) => c.title)).toEqual(['ABCDEF+Arial', 'ABCDEF+Arial']);
    expect(cajas[1].style.left).toBe(`${72 * ESC - 2}px`);
  });

  it('fuera del modo editar no se piden', async () => {
    const { container } = montar();
    await esperarCajas(container);
    s.parrafos.mockClear();
    await act(() => fijarEstado({ herramienta: null }));
    expect(container.querySelector('.caja-parrafo')).toBeNull();
    expect(s.parrafos).not.toHaveBeenCalled();
  });
});

describe('editor de párrafo', () => {
  it('abre sobre el párrafo con su texto como texto, y Aplicar sin cambios cierra sin orden', async () => {
    const { container } = montar({ funciones: { parrafos: vi.fn(async () => [parrafo(0, '<img src=x onerror=alert(1)>')]) } });
    const el = await abrir(container, 0);
    expect(el.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(el.querySelector('img')).toBeNull();
    expect(container.textContent).toContain('1 línea · 228 pt');
    await escribir(el, ' <img src=x onerror=alert(1)>  ');
    await act(() => fireEvent.click([...container.querySelectorAll('button')].find((b) => b.textContent === 'Aplicar')));
    expect(leerEstado().editando).toBeNull();
    expect(s.editarParrafo).not.toHaveBeenCalled();
  });

  it('envía el texto normalizado y avisa con las líneas', async () => {
    const nueva = info(1, { revision: 2 });
    const { container } = montar({ funciones: { editarParrafo: vi.fn(async () => informe(nueva)) } });
    const el = await abrir(container);
    await escribir(el, 'Hola   gente\n');
    await act(() => fireEvent.keyDown(el, { key: 'Enter', ctrlKey: true }));
    // The signed-document check asks the engine first.
    await vi.waitFor(() =>
      expect(s.editarParrafo).toHaveBeenCalledWith(1, 0, 1, 'Hola gente', { caja: null, alineacion: null }));
    await vi.waitFor(() => expect(leerEstado().editando).toBeNull());
    expect(leerEstado().avisos.map((a) => a.texto)).toContain('Texto cambiado con la fuente original (1 → 1 líneas).');
  });

  it('un párrafo vacío no se envía', async () => {
    const { container } = montar();
    const el = await abrir(container);
    await escribir(el, '   ');
    await act(() => aplicarParrafo());
    expect(s.editarParrafo).not.toHaveBeenCalled();
    expect(leerEstado().avisos.at(-1).texto).toMatch(/^El párrafo no puede quedar vacío\. Para quitarlo/);
    expect(leerEstado().editando).not.toBeNull();
  });

  it('un fallo deja el editor abierto con lo escrito', async () => {
    const { container } = montar({ funciones: { editarParrafo: vi.fn(async () => Promise.reject('no hay fuente')) } });
    const el = await abrir(container);
    await escribir(el, 'Otra cosa');
    await act(() => aplicarParrafo());
    expect(leerEstado().editando).toMatchObject({ texto: 'Otra cosa', guardando: false });
    expect(leerEstado().avisos.at(-1)).toMatchObject({ texto: 'no hay fuente', tipo: 'error' });
  });

  it('PERMISOS pide la contraseña y repite una vez; si se cancela el editor sigue abierto', async () => {
    const nueva = info(1, { revision: 2 });
    const editarParrafo = vi.fn().mockRejectedValueOnce('PERMISOS').mockResolvedValueOnce(informe(nueva));
    const { container } = montar({
      funciones: { editarParrafo, llamar: vi.fn(async () => info(1, { restringido: false })) },
    });
    const el = await abrir(container);
    await escribir(el, 'Con permiso');
    const r = responder([['aceptar', { contrasena: 'x' }]]);
    await act(() => aplicarParrafo());
    r.quitar();
    expect(s.llamar).toHaveBeenCalledWith('desbloquear_permisos', { id: 1, contrasena: 'x' });
    expect(editarParrafo).toHaveBeenCalledTimes(2);
    expect(leerEstado().editando).toBeNull();

    editarParrafo.mockRejectedValueOnce('PERMISOS');
    const el2 = await abrir(container);
    await escribir(el2, 'Sin permiso');
    const r2 = responder([['cancelar', {}]]);
    await act(() => aplicarParrafo());
    r2.quitar();
    expect(leerEstado().editando).toMatchObject({ texto: 'Sin permiso', guardando: false });
    expect(leerEstado().avisos.map((a) => a.texto)).not.toContain('PERMISOS');
  });

  it('arrastrar el tirador izquierdo más allá del derecho se para en el ancho mínimo', async () => {
    const { container } = montar();
    await abrir(container);
    const t = container.querySelector('.tirador-i');
    await act(() => {
      fireEvent.mouseDown(t, { button: 0, clientX: 100, clientY: 100 });
      fireEvent.mouseMove(window, { clientX: 900, clientY: 100 });
      fireEvent.mouseUp(window, { clientX: 900, clientY: 100 });
    });
    expect(leerEstado().editando.caja).toEqual({ izq: 280, der: 300, base: 700 - 40 });
  });
});

describe('tramos con estilo', () => {
  const rico = (tramos) => ({ parrafoRico: vi.fn(async () => tramos) });

  it('Ctrl+B con el cursor sin selección pone en negrita todo el párrafo y se envía con estilos', async () => {
    const nueva = info(1, { revision: 2 });
    const { container } = montar({
      funciones: {
        ...rico([{ texto: 'Hola ', estilo: ESTILO }, { texto: 'mundo', estilo: { ...ESTILO, cursiva: true } }]),
        editarParrafoRico: vi.fn(async () => informe(nueva)),
      },
    });
    const el = await abrir(container);
    await vi.waitFor(() => expect(el.querySelectorAll('span[data-estilo]')).toHaveLength(2));
    await act(() => fireEvent.keyDown(el, { key: 'b', ctrlKey: true }));
    expect([...el.querySelectorAll('span')].map((x) => x.style.fontWeight)).toEqual(['700', '700']);
    await act(() => aplicarParrafo());
    const [, , , tramos, opciones] = s.editarParrafoRico.mock.calls[0];
    expect(tramos.map((t) => [t.texto, t.estilo.negrita, t.estilo.cursiva])).toEqual([
      ['Hola ', true, false],
      ['mundo', true, true],
    ]);
    expect(opciones).toEqual({ caja: null, alineacion: null, interlineado: null });
  });

  it('los tramos que llegan después de escribir no pisan lo escrito', async () => {
    let llegar;
    const { container } = montar({ funciones: { parrafoRico: vi.fn(() => new Promise((r) => (llegar = r))) } });
    const el = await abrir(container);
    await escribir(el, 'Ya escrito');
    await act(async () => llegar([{ texto: 'Hola mundo', estilo: ESTILO }]));
    expect(el.querySelector('span')).toBeNull();
    expect(el.textContent).toBe('Ya escrito');
    expect(leerEdicion().rico).not.toBeNull();
  });

  it('sin tramos cargados el formato avisa de que esperen', async () => {
    const { container } = montar();
    const el = await abrir(container);
    await act(() => fireEvent.keyDown(el, { key: 'i', ctrlKey: true }));
    expect(leerEstado().avisos.at(-1).texto).toBe('Espera a que se carguen los estilos del párrafo.');
  });
});

describe('objetos y colocación', () => {
  const caja = (c, sel) => c.querySelector(sel);

  it('un clic en una imagen solo la selecciona', async () => {
    const { container } = montar();
    await vi.waitFor(() => expect(caja(container, '.objeto-imagen')).not.toBeNull());
    const img = caja(container, '.objeto-imagen');
    await act(() => {
      fireEvent.mouseDown(img, { button: 0, clientX: 50, clientY: 50, detail: 1 });
      fireEvent.mouseMove(window, { clientX: 51, clientY: 52 });
      fireEvent.mouseUp(window, { clientX: 51, clientY: 52 });
    });
    expect(leerEdicion().sel).toEqual({ tipo: 'imagen', pagina: 0, indice: 0 });
    expect(s.imagenEditar).not.toHaveBeenCalled();
    expect(container.querySelectorAll('.objeto-imagen .tirador')).toHaveLength(8);
  });

  it('arrastrar una imagen la coloca desplazada en el PDF', async () => {
    const { container } = montar({ funciones: { imagenEditar: vi.fn(async () => info(1, { revision: 2 })) } });
    await vi.waitFor(() => expect(caja(container, '.objeto-imagen')).not.toBeNull());
    await act(() => {
      fireEvent.mouseDown(caja(container, '.objeto-imagen'), { button: 0, clientX: 50, clientY: 50, detail: 1 });
      fireEvent.mouseMove(window, { clientX: 50 + 40 * ESC, clientY: 50 });
      fireEvent.mouseUp(window, { clientX: 50 + 40 * ESC, clientY: 50 });
    });
    await vi.waitFor(() => expect(s.imagenEditar).toHaveBeenCalled());
    const [, , , op] = s.imagenEditar.mock.calls[0];
    expect(op.tipo).toBe('colocar');
    op.caja.forEach((v, i) => expect(v).toBeCloseTo([140, 400, 240, 500][i], 6));
  });

  it('un doble clic en un enlace abre «Editar enlace» y cambia su destino', async () => {
    const { container } = montar({ funciones: { enlaceModificar: vi.fn(async () => info(1, { revision: 2 })) } });
    await vi.waitFor(() => expect(caja(container, '.objeto-enlace')).not.toBeNull());
    const pregunta = siguientePregunta();
    await act(() => {
      fireEvent.mouseDown(caja(container, '.objeto-enlace'), { button: 0, clientX: 5, clientY: 5, detail: 2 });
      fireEvent.mouseUp(window, { clientX: 5, clientY: 5 });
    });
    const d = await pregunta;
    expect(d.titulo).toBe('Editar enlace');
    expect(d.campos.map((c) => [c.id, c.valor])).toEqual([
      ['accion', 'web'],
      ['url', 'https://ejemplo.es'],
      ['pagina', '1'],
    ]);
    await act(async () => d.responder('aceptar', { accion: 'pagina', url: '', pagina: '1' }));
    await vi.waitFor(() => expect(s.enlaceModificar).toHaveBeenCalledWith(1, 0, 0, null, { Pagina: { pagina: 0, arriba: null } }));
  });

  it.each([
    ['«https://» sin cambiar', { accion: 'web', url: 'https://', pagina: '1' }, 'Escribe la dirección del enlace.'],
    ['la página 0', { accion: 'pagina', url: 'https://', pagina: '0' }, 'La página debe estar entre 1 y 2.'],
  ])('el diálogo de destino rechaza %s', async (_, valores, aviso) => {
    const { container } = montar({ paginas: 2 });
    await act(() => accionEditar('enlace'));
    const capa = await vi.waitFor(() => {
      const c = caja(container, '.capa-colocar');
      expect(c).not.toBeNull();
      return c;
    });
    const pregunta = siguientePregunta();
    await act(() => {
      fireEvent.mouseDown(capa, { button: 0, clientX: 100, clientY: 100 });
      fireEvent.mouseMove(window, { clientX: 200, clientY: 160 });
      fireEvent.mouseUp(window, { clientX: 200, clientY: 160 });
    });
    const d = await pregunta;
    expect(d.titulo).toBe('Agregar enlace');
    await act(async () => d.responder('aceptar', valores));
    await vi.waitFor(() => expect(leerEstado().avisos.at(-1).texto).toBe(aviso));
    expect(s.enlaceCrear).not.toHaveBeenCalled();
    expect(leerEdicion().modo).toBeNull();
  });

  it.each([
    ['un clic', 0],
    ['un arrastre de 3 puntos', 3],
  ])('%s coloca la imagen por su punto', async (_, ancho) => {
    const { container } = montar({ funciones: { imagenAnadir: vi.fn(async () => info(1, { revision: 2 })) } });
    await act(() => fijarEdicion({ modo: 'imagen', archivoImagen: '/tmp/a.png' }));
    const capa = caja(container, '.capa-colocar');
    await act(() => {
      fireEvent.mouseDown(capa, { button: 0, clientX: 100 * ESC, clientY: 92 * ESC });
      fireEvent.mouseMove(window, { clientX: (100 + ancho) * ESC, clientY: (92 + 40) * ESC });
      fireEvent.mouseUp(window, { clientX: (100 + ancho) * ESC, clientY: (92 + 40) * ESC });
    });
    await vi.waitFor(() => expect(s.imagenAnadir).toHaveBeenCalled());
    const [, , ruta, cajaPdf, punto] = s.imagenAnadir.mock.calls[0];
    expect([ruta, cajaPdf]).toEqual(['/tmp/a.png', null]);
    expect(punto[0]).toBeCloseTo(100, 6);
    expect(punto[1]).toBeCloseTo(700, 6);
    await vi.waitFor(() => expect(leerEdicion().sel).toEqual({ tipo: 'imagen', pagina: 0, indice: 0 }));
  });

  it('un clic en modo texto abre un cuadro de 220 puntos con la base bajo el punto', async () => {
    const { container } = montar();
    await act(() => accionEditar('texto'));
    const capa = caja(container, '.capa-colocar');
    await act(() => {
      fireEvent.mouseDown(capa, { button: 0, clientX: 72 * ESC, clientY: 92 * ESC });
      fireEvent.mouseUp(window, { clientX: 72 * ESC, clientY: 92 * ESC });
    });
    await vi.waitFor(() => expect(leerEdicion().nuevo).not.toBeNull());
    const n = leerEdicion().nuevo;
    expect(n.x).toBeCloseTo(72, 6);
    expect(n.base).toBeCloseTo(700 - 0.8 * 12, 6);
    expect(n.ancho).toBe(220);
    expect(leerEdicion().modo).toBeNull();
    expect(container.querySelector('.cuadro-nuevo')).not.toBeNull();
  });

  it('un cuadro nuevo en blanco se descarta sin orden', async () => {
    const { container } = montar();
    await act(() => fijarEdicion({ nuevo: { pagina: 0, x: 72, base: 700, ancho: 220, texto: '  \n ', guardando: false, afin: AFIN } }));
    expect(container.querySelector('.cuadro-nuevo')).not.toBeNull();
    const { aplicarTextoNuevo } = await import('../src/acciones/edicion.js');
    await act(() => aplicarTextoNuevo());
    expect(leerEdicion().nuevo).toBeNull();
    expect(s.textoAnadir).not.toHaveBeenCalled();
  });
});

describe('panel «Formato de texto»', () => {
  const campo = (c, etiqueta) =>
    [...c.querySelectorAll('.campo-decimal')].find((l) => l.querySelector('span').textContent === etiqueta).querySelector('input');

  it('el interlineado del texto nuevo acepta coma y se limita a 1–1,7', async () => {
    const { container } = montar();
    const f = campo(container, 'Interlineado');
    expect(f.value).toBe('1,2');
    for (const [tecleado, guardado, mostrado] of [['0,8', 1, '1'], ['2', 1.7, '1,7'], ['1.35', 1.35, '1,35']]) {
      await act(() => {
        fireEvent.input(f, { target: { value: tecleado } });
        fireEvent.keyDown(f, { key: 'Enter' });
      });
      expect(leerEdicion().formato.interlineado).toBe(guardado);
      expect(f.value).toBe(mostrado);
    }
  });

  it('X y Ancho mueven el marco del párrafo abierto en el espacio del PDF', async () => {
    const { container } = montar();
    await abrir(container);
    const x = campo(container, 'X');
    const ancho = campo(container, 'Ancho');
    expect([x.value, campo(container, 'Y').value, ancho.value]).toEqual(['72', '124', '228']);
    await act(() => {
      fireEvent.input(x, { target: { value: '100,5' } });
      fireEvent.focusOut(x);
    });
    expect(leerEstado().editando.caja).toEqual({ izq: 100.5, der: 328.5, base: 660 });
    await act(() => {
      fireEvent.input(ancho, { target: { value: '5' } });
      fireEvent.focusOut(ancho);
    });
    expect(leerEstado().editando.caja).toEqual({ izq: 100.5, der: 120.5, base: 660 });
  });

  it('sin tramos cargados los controles de estilo están desactivados y la alineación sigue al párrafo', async () => {
    const { container } = montar();
    await abrir(container);
    const panel = container.querySelector('.panel-formato');
    expect(panel.querySelector('button[title="Negrita (Ctrl+B)"]').disabled).toBe(true);
    const centrar = panel.querySelector('button[title="Centrar"]');
    expect(centrar.disabled).toBe(false);
    await act(() => fireEvent.click(centrar));
    expect(leerEstado().editando.alineacion).toBe('centrada');
    expect(container.querySelector('.texto-editor').style.textAlign).toBe('center');
  });
});
