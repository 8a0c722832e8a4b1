import { beforeEach, describe, expect, it, vi } from 'vitest';
import { atajoCoincide, textoAtajo } from '../src/lib/atajos.js';
import {
  atajoDeMenu,
  descripcionMenu,
  ejecutarItem,
  mostrarAtajos,
  paraShell,
  recorrer,
  seguirMenu,
  seleccionarTodo,
} from '../src/acciones/menu.js';
import { agregarPestana } from '../src/acciones/documentos.js';
import { fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { ventana } from '../src/servicios.js';
import { info, reiniciar, servicios } from './ayuda.js';

beforeEach(() => {
  reiniciar();
  servicios();
  document.body.innerHTML = '';
});

const tecla = (key, extra = {}) => ({ key, code: '', ctrlKey: false, metaKey: false, shiftKey: false, ...extra });

describe('atajoCoincide', () => {
  it.each([
    ['CmdOrCtrl+=', tecla('=', { ctrlKey: true }), false, true],
    ['CmdOrCtrl+=', tecla('+', { ctrlKey: true }), false, true],
    ['CmdOrCtrl+Shift+=', tecla('+', { ctrlKey: true, shiftKey: true }), false, true],
    ['CmdOrCtrl+-', tecla('_', { ctrlKey: true }), false, true],
    ['CmdOrCtrl+Shift+-', tecla('_', { ctrlKey: true, shiftKey: true }), false, true],
    ['CmdOrCtrl+Left', tecla('ArrowLeft', { ctrlKey: true }), false, true],
    ['CmdOrCtrl+Right', tecla('ArrowRight', { ctrlKey: true }), false, true],
    ['CmdOrCtrl+Right', tecla('ArrowLeft', { ctrlKey: true }), false, false],
    ['CmdOrCtrl+O', tecla('o', { ctrlKey: true, code: 'KeyO' }), false, true],
    // A keyboard layout whose key gives another character still has its physical code.
    ['CmdOrCtrl+Z', tecla('y', { ctrlKey: true, code: 'KeyZ' }), false, true],
    ['CmdOrCtrl+1', tecla('&', { ctrlKey: true, code: 'Digit1' }), false, true],
    ['CmdOrCtrl+S', tecla('s', { ctrlKey: true, shiftKey: true, code: 'KeyS' }), false, false],
    ['CmdOrCtrl+S', tecla('s', { code: 'KeyS' }), false, false],
    ['Home', tecla('Home'), false, true],
    ['Home', tecla('Home', { ctrlKey: true }), false, false],
    ['CmdOrCtrl+Control+H', tecla('h', { ctrlKey: true, code: 'KeyH' }), false, true],
    ['CmdOrCtrl+Control+H', tecla('h', { metaKey: true, code: 'KeyH' }), true, false],
    ['CmdOrCtrl+Control+H', tecla('h', { metaKey: true, ctrlKey: true, code: 'KeyH' }), true, true],
    ['CmdOrCtrl+S', tecla('s', { ctrlKey: true, code: 'KeyS' }), true, false],
  ])('%s con %o (mac %s)', (atajo, ev, mac, esperado) => {
    expect(atajoCoincide(atajo, ev, mac)).toBe(esperado);
  });
});

describe('textoAtajo', () => {
  it.each([
    ['CmdOrCtrl+Shift+S', false, 'Ctrl+Shift+S'],
    ['CmdOrCtrl+Control+H', false, 'Ctrl+H'],
    ['CmdOrCtrl+Left', false, 'Ctrl+Left'],
    ['Home', false, 'Home'],
    ['CmdOrCtrl+Shift+S', true, '⇧⌘S'],
    ['CmdOrCtrl+=', true, '⌘+'],
    ['CmdOrCtrl+Control+H', true, '⌃⌘H'],
    ['CmdOrCtrl+Left', true, '⌘←'],
  ])('%s (mac %s) → %s', (atajo, mac, esperado) => expect(textoAtajo(atajo, mac)).toBe(esperado));
});

const titulos = (menus) => menus.map((m) => m.sub);
const ids = (menus) => {
  const r = [];
  recorrer(menus, (x) => r.push(x.id));
  return r;
};
const entradas = (menus, titulo) => menus.find((m) => m.sub === titulo).items;

describe('descripcionMenu', () => {
  it('fuera de macOS no hay menú Plumara y Salir, Preferencias, Maximizar y Acerca cambian de sitio', () => {
    const linux = descripcionMenu(leerEstado(), false);
    const mac = descripcionMenu(leerEstado(), true);
    expect(titulos(linux)).toEqual(['Archivo', 'Edición', 'Ver', 'Ventana', 'Ayuda']);
    expect(titulos(mac)).toEqual(['Plumara', 'Archivo', 'Edición', 'Ver', 'Ventana', 'Ayuda']);
    const preferencias = entradas(linux, 'Edición').find((x) => x.id === 'preferencias');
    expect(preferencias.atajo).toBe('CmdOrCtrl+K');
    expect(ids(linux)).toEqual(expect.arrayContaining(['salir', 'acerca']));
    expect(ids(linux)).not.toContain('buscar-herr');
    expect(ids(mac)).not.toContain('salir');
    expect(ids(mac)).toContain('buscar-herr');
    expect(entradas(linux, 'Ventana').map((x) => x.nativo).filter(Boolean)).toEqual(['Minimize', 'Maximize']);
    expect(entradas(mac, 'Ventana').map((x) => x.nativo).filter(Boolean)).toEqual(['Minimize']);
    // Each id once: the shell finds items by it.
    const todos = ids(linux);
    expect(new Set(todos).size).toBe(todos.length);
  });

  it('los recientes son como mucho 10, y sin ninguno sale un aviso que no hace nada', () => {
    const recientes = Array.from({ length: 12 }, (_, i) => ({ ruta: `/tmp/r${i}.pdf`, nombre: `r${i}.pdf` }));
    const sub = (e) => entradas(descripcionMenu(e, false), 'Archivo').find((x) => x.id === 'recientes').items;
    const lista = sub({ ...leerEstado(), recientes });
    expect(lista.map((x) => x.id)).toEqual(Array.from({ length: 10 }, (_, i) => `reciente-${i}`));
    expect(lista[3].texto).toBe('r3.pdf');
    expect(sub({ ...leerEstado(), recientes: [] }).map((x) => [x.id, x.texto])).toEqual([
      ['sin-recientes', 'Ningún archivo reciente'],
    ]);
  });

  it('Ventana lista las pestañas numeradas desde 1 tras un separador', () => {
    expect(entradas(descripcionMenu(leerEstado(), false), 'Ventana').some((x) => x.id?.startsWith('ventana-doc'))).toBe(false);
    agregarPestana(info(7, { nombre: 'a.pdf' }));
    agregarPestana(info(3, { nombre: 'b.pdf' }));
    const ventana = entradas(descripcionMenu(leerEstado(), false), 'Ventana');
    const docs = ventana.slice(-3);
    expect(docs[0].separador).toBe(true);
    expect(docs.slice(1).map((x) => [x.id, x.texto, x.doc])).toEqual([
      ['ventana-doc-7', '1. a.pdf', false],
      ['ventana-doc-3', '2. b.pdf', false],
    ]);
    ejecutarItem('ventana-doc-7');
    expect(leerEstado().activo).toBe(7);
  });

  it.each([
    ['crear-web', 'Crear PDF desde página web'],
    ['cascada', 'Cascada'],
    ['mosaico-h', 'Mosaico'],
    ['mosaico-v', 'Mosaico'],
    ['buscar-avanzada', 'Búsqueda avanzada'],
  ])('%s sin documento avisa de que llega en la V2', (id, nombre) => {
    ejecutarItem(id);
    expect(leerEstado().avisos.at(-1)).toMatchObject({
      texto: `Aún no disponible: ${nombre}, prevista para la V2 de Plumara.`,
      tipo: 'pendiente',
    });
  });

  it('un elemento de documento no hace nada sin documento', () => {
    ejecutarItem('pantalla-completa');
    expect(leerEstado().avisos).toEqual([]);
  });
});

describe('paraShell y seguirMenu', () => {
  const buscar = (menus, id) => {
    for (const m of menus) {
      if (m.id === id) return m;
      const dentro = m.items && buscar(m.items, id);
      if (dentro) return dentro;
    }
    return null;
  };

  it('el shell recibe los atajos escritos, el estado de cada elemento y el tema marcado', () => {
    fijarEstado({ tema: 'oscuro' });
    const menus = paraShell(descripcionMenu(leerEstado(), false), leerEstado(), false);
    expect(buscar(menus, 'guardar-como')).toEqual({
      tipo: 'item', id: 'guardar-como', texto: 'Guardar como…', atajo: 'Ctrl+Shift+S', activo: false,
    });
    expect(buscar(menus, 'lectura').atajo).toBe('Ctrl+H');
    expect(buscar(menus, 'abrir').activo).toBe(true);
    expect(['tema-sistema', 'tema-claro', 'tema-oscuro'].map((id) => buscar(menus, id).marcado)).toEqual([false, false, true]);
    expect(menus[1].items.find((x) => x.tipo === 'nativo')).toEqual({ tipo: 'nativo', nativo: 'Cut', texto: 'Cortar' });
  });

  it('reconstruye con recientes o pestañas nuevas; si no, solo habilita y marca', async () => {
    const shell = { instalarMenu: vi.fn(async () => null), estadoMenu: vi.fn(async () => null) };
    const quitar = seguirMenu(shell, leerEstado(), false);
    expect(shell.instalarMenu).toHaveBeenCalledTimes(1);
    expect(buscar(shell.instalarMenu.mock.calls[0][0], 'guardar').activo).toBe(false);

    agregarPestana(info(1));
    const instalados = shell.instalarMenu.mock.calls.length;
    expect(instalados).toBeGreaterThan(1);
    const menus = shell.instalarMenu.mock.calls.at(-1)[0];
    expect(buscar(menus, 'guardar').activo).toBe(true);
    expect(buscar(menus, 'ventana-doc-1').texto).toBe('1. doc1.pdf');

    fijarEstado({ activo: null });
    expect(shell.instalarMenu).toHaveBeenCalledTimes(instalados);
    const cambios = shell.estadoMenu.mock.calls.at(-1)[0];
    expect(cambios).toContainEqual({ id: 'guardar', activo: false });
    expect(cambios).not.toContainEqual(expect.objectContaining({ id: 'abrir' }));

    fijarEstado({ tema: 'claro' });
    expect(shell.estadoMenu.mock.calls.at(-1)[0]).toEqual([
      { id: 'tema-sistema', marcado: false },
      { id: 'tema-claro', marcado: true },
      { id: 'tema-oscuro', marcado: false },
    ]);

    fijarEstado({ recientes: [{ ruta: '/x.pdf', nombre: 'x.pdf' }] });
    expect(shell.instalarMenu).toHaveBeenCalledTimes(instalados + 1);
    // Renaming a tab (saving under a new name) rebuilds too.
    fijarEstado((e) => ({ docs: e.docs.map((d) => ({ ...d, info: { ...d.info, nombre: 'nuevo.pdf' } })) }));
    expect(shell.instalarMenu).toHaveBeenCalledTimes(instalados + 2);
    quitar();
  });
});

describe('teclas de la página', () => {
  const pulsar = (key, extra = {}, destino = document.body) => {
    const ev = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...extra });
    Object.defineProperty(ev, 'target', { value: destino });
    return [atajoDeMenu(ev, leerEstado(), false), ev.defaultPrevented];
  };
  const campos = {
    input: () => document.createElement('input'),
    textarea: () => document.createElement('textarea'),
    editable: () => {
      const d = document.createElement('div');
      d.contentEditable = 'true';
      return d;
    },
  };

  it.each([
    ['z', { ctrlKey: true, code: 'KeyZ' }, 'Undo'],
    ['Z', { ctrlKey: true, shiftKey: true, code: 'KeyZ' }, 'Redo'],
  ])('%s %o deshace o rehace en el campo, no en el documento', (key, extra, orden) => {
    agregarPestana(info(1));
    const s = servicios({ deshacer: vi.fn(), rehacer: vi.fn() });
    const edicion = vi.spyOn(ventana, 'edicion').mockResolvedValue(null);
    for (const [clase, crear] of Object.entries(campos)) {
      const campo = crear();
      document.body.append(campo);
      campo.focus();
      expect(pulsar(key, extra, campo), clase).toEqual([true, true]);
      expect(edicion).toHaveBeenLastCalledWith(orden);
      campo.remove();
    }
    expect(s.deshacer).not.toHaveBeenCalled();
    expect(s.rehacer).not.toHaveBeenCalled();
  });

  it.each([
    ['a', { ctrlKey: true, code: 'KeyA' }],
    ['Home', {}],
    ['End', {}],
    ['ArrowLeft', { ctrlKey: true }],
    ['ArrowRight', { ctrlKey: true }],
  ])('%s %o se queda en el campo de texto', (key, extra) => {
    agregarPestana(info(1));
    for (const [clase, crear] of Object.entries(campos)) {
      const campo = crear();
      document.body.append(campo);
      campo.focus();
      expect(pulsar(key, extra, campo), clase).toEqual([false, false]);
      campo.remove();
    }
  });

  it('fuera de un campo la tecla ejecuta el elemento; un elemento inactivo solo la consume', () => {
    expect(pulsar('k', { ctrlKey: true, code: 'KeyK' })).toEqual([true, true]);
    expect(leerEstado().modal).toBe('preferencias');
    fijarEstado({ modal: null });
    const s = servicios({ guardar: vi.fn() });
    expect(pulsar('s', { ctrlKey: true, code: 'KeyS' })).toEqual([true, true]);
    expect(s.guardar).not.toHaveBeenCalled();
    expect(pulsar('q', { code: 'KeyQ' })).toEqual([false, false]);
  });

  it('Seleccionar todo selecciona el campo; fuera de un campo avisa a la vista', () => {
    const campo = document.createElement('input');
    campo.value = 'hola';
    document.body.append(campo);
    campo.focus();
    seleccionarTodo(true);
    expect([campo.selectionStart, campo.selectionEnd]).toEqual([0, 4]);
    campo.blur();
    const oido = vi.fn();
    window.addEventListener('plumara:seleccionar-todo', oido);
    seleccionarTodo(false);
    window.removeEventListener('plumara:seleccionar-todo', oido);
    expect(oido.mock.calls[0][0].detail).toBe(false);
  });

  it('la lista de atajos sale de la descripción', async () => {
    mostrarAtajos(leerEstado(), false);
    const { titulo, texto, botones } = leerEstado().dialogo;
    expect(titulo).toBe('Atajos de teclado');
    expect(botones.map((b) => b.etiqueta)).toEqual(['Cerrar']);
    const partes = texto.split(' · ');
    expect(partes[0]).toBe('Abrir: Ctrl+O');
    expect(partes).toEqual(expect.arrayContaining(['Guardar como: Ctrl+Shift+S', 'Modo lectura: Ctrl+H', 'Acercar: Ctrl+=']));
  });

  it('elegir un tema en el menú lo aplica y lo guarda', () => {
    ejecutarItem('tema-oscuro');
    expect(leerEstado().tema).toBe('oscuro');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });
});
