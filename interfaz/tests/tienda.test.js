import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  anotarReciente,
  avisar,
  enCacheParrafos,
  enCacheTexto,
  fijarEstado,
  leerEstado,
  nuevaPestana,
  olvidarDocumento,
  preguntar,
  suscribir,
} from '../src/estado/tienda.js';
import { fijarPreferencias } from '../src/estado/preferencias.js';
import { info, reiniciar } from './ayuda.js';

beforeEach(reiniciar);

describe('tienda', () => {
  it('sustituye el objeto y avisa a los suscriptores en orden', () => {
    const orden = [];
    const antes = leerEstado();
    const q1 = suscribir(() => orden.push(1));
    const q2 = suscribir(() => orden.push(2));
    fijarEstado({ activo: 3 });
    fijarEstado((e) => ({ activo: e.activo + 1 }));
    q1();
    q2();
    expect(antes.activo).toBe(null);
    expect(leerEstado().activo).toBe(4);
    expect(orden).toEqual([1, 2, 1, 2]);
  });

  it('lee los valores guardados al cargar y cae en los de fábrica si no se leen', () => {
    localStorage.setItem('plumara.recientes', '{roto');
    localStorage.setItem('plumara.destacados', '["/a.pdf"]');
    localStorage.setItem('plumara.tema', '"oscuro"');
    reiniciar();
    expect(leerEstado().recientes).toEqual([]);
    expect(leerEstado().destacados).toEqual(['/a.pdf']);
    expect(leerEstado().tema).toBe('oscuro');
  });
});

describe('avisos', () => {
  it('deja los cuatro últimos y quita cada uno a su tiempo', () => {
    vi.useFakeTimers();
    for (let i = 1; i <= 5; i++) avisar(`a${i}`, 'info', i === 5 ? 1000 : 5000);
    expect(leerEstado().avisos.map((a) => a.texto)).toEqual(['a2', 'a3', 'a4', 'a5']);
    vi.advanceTimersByTime(1000);
    expect(leerEstado().avisos.map((a) => a.texto)).toEqual(['a2', 'a3', 'a4']);
    vi.advanceTimersByTime(4000);
    expect(leerEstado().avisos).toEqual([]);
  });
});

describe('preguntar', () => {
  it('responde con el botón y los valores y cierra el diálogo', async () => {
    const p = preguntar({ titulo: 'T', botones: [{ etiqueta: 'A', valor: 'a' }] });
    leerEstado().dialogo.responder('a', { x: 1 });
    await expect(p).resolves.toEqual({ boton: 'a', valores: { x: 1 } });
    expect(leerEstado().dialogo).toBe(null);
  });

  it('una pregunta nueva sustituye a la abierta, cuyo llamador no sigue', async () => {
    const primera = vi.fn();
    preguntar({ titulo: '1' }).then(primera);
    const viejo = leerEstado().dialogo;
    const segunda = preguntar({ titulo: '2' });
    expect(leerEstado().dialogo.titulo).toBe('2');
    leerEstado().dialogo.responder('ok');
    await segunda;
    expect(primera).not.toHaveBeenCalled();
    expect(viejo).not.toBe(leerEstado().dialogo);
  });
});

describe('cachés por revisión', () => {
  it('comparte una promesa por clave, reintenta tras un fallo y olvida por documento', async () => {
    const d = info(7);
    const carga = vi.fn().mockRejectedValueOnce('falla').mockResolvedValue('texto');
    await expect(enCacheTexto(d, 0, carga)).rejects.toBe('falla');
    const a = enCacheTexto(d, 0, carga);
    const b = enCacheTexto(d, 0, carga);
    expect(a).toBe(b);
    await expect(a).resolves.toBe('texto');
    expect(carga).toHaveBeenCalledTimes(2);

    await enCacheTexto({ ...d, revision: 2 }, 0, carga);
    expect(carga).toHaveBeenCalledTimes(3);

    const otro = vi.fn().mockResolvedValue('p');
    await enCacheParrafos(info(70), 0, otro);
    await enCacheParrafos(d, 0, otro);
    olvidarDocumento(7);
    await enCacheTexto(d, 0, carga);
    await enCacheParrafos(d, 0, otro);
    await enCacheParrafos(info(70), 0, otro);
    expect(carga).toHaveBeenCalledTimes(4);
    expect(otro).toHaveBeenCalledTimes(3);
  });
});

describe('nuevaPestana', () => {
  it.each([
    ['ancho', 1, 'ancho'],
    ['pagina', 1, 'pagina'],
    ['75', 0.75, null],
    ['150', 1.5, null],
  ])('zoom inicial %s', (pref, zoom, ajuste) => {
    fijarPreferencias('presentacion', { zoomInicial: pref });
    const t = nuevaPestana(info(1));
    expect(t).toMatchObject({ zoom, ajuste, pagina: 0, rotacionVista: 0, seleccion: null, paginasSel: [0] });
  });

  it('marca como destacado solo un documento con ruta en la lista', () => {
    fijarEstado({ destacados: ['/tmp/doc1.pdf'] });
    expect(nuevaPestana(info(1)).destacado).toBe(true);
    expect(nuevaPestana(info(2)).destacado).toBe(false);
    expect(nuevaPestana(info(1, { ruta: null })).destacado).toBe(false);
  });
});

describe('anotarReciente', () => {
  it('pone el documento delante sin repetirlo y respeta el máximo', () => {
    anotarReciente(info(1));
    anotarReciente(info(2));
    anotarReciente(info(1));
    anotarReciente(info(3, { ruta: null }));
    expect(leerEstado().recientes.map((r) => r.ruta)).toEqual(['/tmp/doc1.pdf', '/tmp/doc2.pdf']);
    expect(JSON.parse(localStorage.getItem('plumara.recientes'))).toHaveLength(2);
    fijarPreferencias('documentos', { maxRecientes: 1 });
    anotarReciente(info(2));
    expect(leerEstado().recientes.map((r) => r.ruta)).toEqual(['/tmp/doc2.pdf']);
  });
});
