import { beforeEach, describe, expect, it, vi } from 'vitest';
import { accionApp, ejecutarAccion, registrarAcciones } from '../src/acciones/acciones.js';
import { atajoUnaTecla, HERRAMIENTAS } from '../src/acciones/herramientas.js';
import { textoPlan } from '../src/acciones/secciones.js';
import { agregarPestana } from '../src/acciones/documentos.js';
import { fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { fijarPreferencias } from '../src/estado/preferencias.js';
import { info, reiniciar, servicios } from './ayuda.js';

beforeEach(reiniciar);

describe('ejecutarAccion', () => {
  it.each([
    ['plan', { t: 'plan', texto: textoPlan('V2', 'OCR') }, 'Aún no disponible: OCR: prevista para la V2 de Plumara.', 'pendiente'],
    ['plan sin prefijo', { t: 'plan', texto: textoPlan('V3') }, 'Aún no disponible: prevista para la V3 de Plumara.', 'pendiente'],
    ['pendiente', { t: 'pendiente', clave: 'exportar.pdfa' }, 'Aún no disponible: el motor todavía no incluye la conversión a PDF/A.', 'pendiente'],
    ['pendiente con otro error', { t: 'pendiente', clave: 'x' }, 'roto', 'error'],
    ['acción desconocida', { t: 'app', id: 'capas.marcaNueva' }, 'Acción desconocida: capas.marcaNueva', 'error'],
    ['prefijo sin registrar', { t: 'app', id: 'inexistente.nota' }, 'Acción desconocida: inexistente.nota', 'error'],
  ])('%s', async (_, accion, texto, tipo) => {
    servicios({
      pendiente: vi.fn((clave) =>
        Promise.reject(clave === 'x' ? 'roto' : 'Aún no disponible: el motor todavía no incluye la conversión a PDF/A.'),
      ),
    });
    await ejecutarAccion(accion);
    expect(leerEstado().avisos).toMatchObject([{ texto, tipo }]);
  });

  it('abre herramientas y encamina por nombre exacto o por prefijo', async () => {
    const exacta = vi.fn();
    const prefijo = vi.fn();
    registrarAcciones({ 'prueba.exacta': exacta, 'campo.': prefijo });
    await ejecutarAccion({ t: 'app', id: 'prueba.exacta' });
    await accionApp('campo.Texto');
    expect(exacta).toHaveBeenCalledOnce();
    expect(prefijo).toHaveBeenCalledWith('Texto');
    await ejecutarAccion({ t: 'herramienta', id: 'organizar' });
    expect(leerEstado()).toMatchObject({ herramienta: 'organizar', panelIzq: true });
    expect(leerEstado().avisos).toEqual([]);
  });

  // Every `app` action of the catalogue either has a handler or answers as unknown, never both
  // silently: the page actions are all registered.
  it('las acciones de página del catálogo están registradas', async () => {
    const nombres = new Set();
    const recorrer = (comandos) =>
      comandos.forEach((c) => {
        if (c.accion.t === 'app' && c.accion.id.startsWith('pagina.')) nombres.add(c.accion.id);
        recorrer(c.sub ?? []);
      });
    HERRAMIENTAS.forEach((h) => h.secciones.forEach((s) => recorrer(s.comandos)));
    expect(nombres.size).toBeGreaterThan(8);
    servicios();
    for (const n of nombres) await accionApp(n);
    expect(leerEstado().avisos.filter((a) => a.texto.startsWith('Acción desconocida'))).toEqual([]);
  });
});

describe('atajoUnaTecla', () => {
  const tecla = (key, extra = {}) => ({ key, target: document.body, ...extra });
  it.each([
    ['V con todo en orden', tecla('v'), {}, true],
    ['preferencia apagada', tecla('v'), { pref: false }, false],
    ['sin documento', tecla('v'), { sinDoc: true }, false],
    ['con Ctrl', tecla('v', { ctrlKey: true }), {}, false],
    ['con Alt', tecla('v', { altKey: true }), {}, false],
    ['con Super', tecla('v', { metaKey: true }), {}, false],
    ['desde un campo', tecla('v', { target: document.createElement('input') }), {}, false],
    ['con un diálogo', tecla('v'), { dialogo: true }, false],
    ['con una ventana modal', tecla('v'), { modal: true }, false],
    ['otra tecla', tecla('q'), {}, false],
  ])('%s', (_, evento, { pref = true, sinDoc, dialogo, modal }, usada) => {
    fijarPreferencias('general', { teclasUnaTecla: pref });
    if (!sinDoc) agregarPestana(info(1));
    fijarEstado({ rapida: 'mano', dialogo: dialogo ? {} : null, modal: modal ? 'x' : null });
    expect(atajoUnaTecla(evento, vi.fn())).toBe(usada);
    expect(leerEstado().rapida).toBe(usada ? 'seleccionar' : 'mano');
  });

  it.each([
    ['H', { rapida: 'mano' }],
    ['E', { herramienta: 'editar' }],
    ['F', { herramienta: 'rellenar' }],
  ])('%s', (key, esperado) => {
    fijarPreferencias('general', { teclasUnaTecla: true });
    agregarPestana(info(1));
    expect(atajoUnaTecla({ key, target: document.body }, vi.fn())).toBe(true);
    expect(leerEstado()).toMatchObject(esperado);
    if (key === 'E') {
      atajoUnaTecla({ key: 'e', target: document.body }, vi.fn());
      expect(leerEstado().herramienta).toBe(null);
    }
  });

  it('K empieza una nota', () => {
    fijarPreferencias('general', { teclasUnaTecla: true });
    agregarPestana(info(1));
    const anotar = vi.fn();
    atajoUnaTecla({ key: 'K', target: document.body }, anotar);
    expect(anotar).toHaveBeenCalledWith('nota');
  });
});
