import { beforeEach, describe, expect, it, vi } from 'vitest';
import { TEXTO_SIN_MOTOR, serviciosMotor, serviciosSinMotor } from '../src/servicios.js';
import { fijarPreferencias } from '../src/estado/preferencias.js';
import { invocar } from '../src/lib/puente.js';
import { reiniciar } from './ayuda.js';

beforeEach(reiniciar);

describe('urlPagina', () => {
  it.each([
    [true, 3, 0, 1.5, 7, 'plumara://localhost/pagina?doc=3&p=0&esc=1.500&rev=7'],
    [false, 3, 0, 1.5, 7, 'plumara://localhost/pagina?doc=3&p=0&esc=1.500&rev=7&suave=0'],
    [true, 1, 12, 2.8284271, 2, 'plumara://localhost/pagina?doc=1&p=12&esc=2.828&rev=2'],
    [true, 1, 0, 0.1, 1, 'plumara://localhost/pagina?doc=1&p=0&esc=0.100&rev=1'],
  ])('suavizado %s, doc %i página %i', (suave, id, p, esc, rev, url) => {
    fijarPreferencias('presentacion', { suavizarTexto: suave });
    expect(serviciosMotor(vi.fn()).urlPagina(id, p, esc, rev)).toBe(url);
  });
});

describe('sin motor', () => {
  it('todo falla con el texto de la aplicación y urlPagina no da dirección', async () => {
    const s = serviciosSinMotor();
    expect(s.modo).toBe('sin-motor');
    expect(s.urlPagina(1, 0, 1, 1)).toBe('');
    await expect(s.abrir('/x.pdf')).rejects.toBe(TEXTO_SIN_MOTOR);
    await expect(s.cualquierCosa()).rejects.toBe(TEXTO_SIN_MOTOR);
    await expect(Promise.resolve(s)).resolves.toBe(s);
  });
});

describe('serviciosMotor: valores por omisión', () => {
  it.each([
    ['abrir sin contraseña', (s) => s.abrir('/a.pdf'), 'abrir_pdf', { ruta: '/a.pdf', contrasena: null }],
    ['abrir con contraseña', (s) => s.abrir('/a.pdf', ''), 'abrir_pdf', { ruta: '/a.pdf', contrasena: '' }],
    ['guardar sin ruta', (s) => s.guardar(4), 'guardar', { id: 4, ruta: null }],
    ['insertarDesdeArchivo', (s) => s.insertarDesdeArchivo(4, '/b.pdf', 1), 'insertar_desde_archivo',
      { id: 4, ruta: '/b.pdf', paginasOrigen: null, posicion: 1 }],
    ['confirmar sin título', (s) => s.confirmar('¿Seguro?'), 'plugin:dialog|message',
      { mensaje: '¿Seguro?', titulo: 'Plumara', tipo: 'warning', botones: ['Aceptar', 'Cancelar'] }],
    ['elegirPdf', (s) => s.elegirPdf(true, 'Abrir'), 'plugin:dialog|open',
      { titulo: 'Abrir', multiple: true, directorio: false, carpeta: null,
        filtros: [{ nombre: 'Documentos PDF', extensiones: ['pdf'] }] }],
    ['elegirDestino', (s) => s.elegirDestino('a.pdf', 'Guardar como'), 'plugin:dialog|save',
      { titulo: 'Guardar como', nombre: 'a.pdf', carpeta: null,
        filtros: [{ nombre: 'Documentos PDF', extensiones: ['pdf'] }] }],
  ])('%s', async (_, llamar, orden, args) => {
    const o = vi.fn().mockResolvedValue(null);
    await llamar(serviciosMotor(o));
    expect(o).toHaveBeenCalledWith(orden, args);
  });

  it.each([
    [true, true],
    [false, false],
  ])('confirmar devuelve %s solo con Aceptar', async (respuesta, esperado) => {
    const s = serviciosMotor(vi.fn().mockResolvedValue(respuesta));
    expect(await s.confirmar('x', 'T')).toBe(esperado);
  });

  it('los diálogos cancelados dan lista vacía o null', async () => {
    const s = serviciosMotor(vi.fn().mockResolvedValue(null));
    expect(await s.elegirPdf(false, 'Abrir')).toEqual([]);
    expect(await s.elegirDestino('a.pdf', 'G')).toBe(null);
    expect(await s.elegirCarpeta('C')).toBe(null);
  });
});

describe('invocar', () => {
  it.each([
    ['{"ok":{"id":1}}', { id: 1 }, null],
    ['{"ok":null}', null, null],
    ['{"error":"CONTRASENA"}', null, 'CONTRASENA'],
    ['{"error":"Command nada not found"}', null, 'Command nada not found'],
  ])('%s', async (respuesta, valor, error) => {
    window.webkit = { messageHandlers: { plumara: { postMessage: vi.fn().mockResolvedValue(respuesta) } } };
    const p = invocar('orden', { a: 1 });
    if (error) await expect(p).rejects.toBe(error);
    else await expect(p).resolves.toEqual(valor);
    expect(window.webkit.messageHandlers.plumara.postMessage).toHaveBeenCalledWith({ orden: 'orden', args: { a: 1 } });
    delete window.webkit;
  });
});
