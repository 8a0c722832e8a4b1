import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  abrirArchivo,
  abrirIniciales,
  abrirRecibidos,
  agregarPestana,
  alternarDestacado,
  cerrarPestana,
  cerrarVentana,
  deshacerRehacer,
  guardarDocumento,
} from '../src/acciones/documentos.js';
import { fijarEstado, leerEstado, preguntar } from '../src/estado/tienda.js';
import { fijarPreferencias } from '../src/estado/preferencias.js';
import { ventana } from '../src/servicios.js';
import { info, reiniciar, responder, servicios, siguientePregunta } from './ayuda.js';

beforeEach(reiniciar);

const ids = () => leerEstado().docs.map((d) => d.info.id);

// 'hecha' when the promise settles within a few turns of the event loop, else 'colgada'.
const asentada = (p) =>
  Promise.race([p.then(() => 'hecha'), new Promise((r) => setTimeout(() => r('colgada'), 30))]);

describe('abrirArchivo', () => {
  it('una ruta ya abierta solo activa su pestaña', async () => {
    const s = servicios({ abrir: vi.fn() });
    agregarPestana(info(1));
    agregarPestana(info(2));
    await abrirArchivo('/tmp/doc1.pdf');
    expect(leerEstado().activo).toBe(1);
    expect(s.abrir).not.toHaveBeenCalled();
  });

  it('una ruta que llega dos veces mientras se abre se abre una sola vez', async () => {
    let terminar;
    const s = servicios({ abrir: vi.fn(() => new Promise((r) => (terminar = r))) });
    const a = abrirArchivo('/tmp/doc1.pdf');
    const b = abrirRecibidos(['/tmp/doc1.pdf', '/tmp/otro.PNG']);
    terminar(info(1));
    await Promise.all([a, b]);
    expect(s.abrir).toHaveBeenCalledTimes(1);
    expect(ids()).toEqual([1]);
    expect(leerEstado().ocupado).toBe(null);
  });

  it('abre la pestaña, anota el reciente y guarda la sesión', async () => {
    servicios({ abrir: vi.fn().mockResolvedValue(info(5)) });
    await abrirArchivo('/tmp/doc5.pdf');
    expect(leerEstado().activo).toBe(5);
    expect(leerEstado().recientes[0].ruta).toBe('/tmp/doc5.pdf');
    expect(JSON.parse(localStorage.getItem('plumara.sesion'))).toEqual(['/tmp/doc5.pdf']);
  });

  it('pide la contraseña, avisa si no es correcta y abre con la buena', async () => {
    const abrir = vi.fn((ruta, c) => (c === 'buena' ? Promise.resolve(info(9)) : Promise.reject('CONTRASENA')));
    servicios({ abrir });
    const r = responder([['abrir', { contrasena: 'mala' }], ['abrir', { contrasena: 'buena' }]]);
    await abrirArchivo('/datos/Secreto.pdf');
    r.quitar();
    expect(r.vistas.map((d) => d.texto)).toEqual([
      'Secreto.pdf está protegido con contraseña.',
      'Secreto.pdf está protegido con contraseña. La contraseña no es correcta.',
    ]);
    expect(r.vistas[0]).toMatchObject({ titulo: 'Documento protegido' });
    expect(abrir.mock.calls.map((c) => c[1])).toEqual([undefined, 'mala', 'buena']);
    expect(ids()).toEqual([9]);
  });

  it('tras el cuarto intento fallido no vuelve a preguntar', async () => {
    const abrir = vi.fn().mockRejectedValue('CONTRASENA');
    servicios({ abrir });
    const r = responder([['abrir', { contrasena: '1' }], ['abrir', { contrasena: '2' }], ['abrir', { contrasena: '3' }], ['abrir', {}]]);
    await abrirArchivo('/a.pdf');
    r.quitar();
    expect(abrir).toHaveBeenCalledTimes(4);
    expect(r.vistas).toHaveLength(3);
    expect(leerEstado().ocupado).toBe(null);
  });

  it('cancelar la contraseña termina sin mensaje; otro error se muestra', async () => {
    servicios({ abrir: vi.fn().mockRejectedValue('CONTRASENA') });
    const r = responder([[null, {}]]);
    await abrirArchivo('/a.pdf');
    r.quitar();
    expect(leerEstado().avisos).toEqual([]);
    servicios({ abrir: vi.fn().mockRejectedValue('no se pudo leer el PDF: dañado') });
    await abrirArchivo('/b.pdf');
    expect(leerEstado().avisos.map((a) => [a.tipo, a.texto])).toEqual([['error', 'no se pudo leer el PDF: dañado']]);
  });
});

describe('preguntas sustituidas', () => {
  it('una contraseña sustituida por otra pregunta no deja la ruta sin poder abrirse', async () => {
    const abrir = vi.fn((ruta, c) => (c === 'buena' ? Promise.resolve(info(1, { ruta })) : Promise.reject('CONTRASENA')));
    servicios({ abrir });
    const primera = siguientePregunta();
    const a = abrirArchivo('/tmp/a.pdf');
    await primera;
    const segunda = siguientePregunta();
    const b = abrirArchivo('/tmp/b.pdf');
    (await segunda).responder('cancelar', {});
    await b;
    // The first opening ends without a tab, and the path can be opened again.
    expect(await asentada(a)).toBe('hecha');
    const r = responder([['abrir', { contrasena: 'buena' }]]);
    await abrirArchivo('/tmp/a.pdf');
    r.quitar();
    expect(abrir.mock.calls.map((c) => c.slice(0, 2))).toEqual([
      ['/tmp/a.pdf', undefined],
      ['/tmp/b.pdf', undefined],
      ['/tmp/a.pdf', undefined],
      ['/tmp/a.pdf', 'buena'],
    ]);
    expect(ids()).toEqual([1]);
  });

  it('la lista de inicio sigue cuando la contraseña de un archivo queda sustituida', async () => {
    const abrir = vi.fn((ruta) => (ruta === '/tmp/p.pdf' ? Promise.reject('CONTRASENA') : Promise.resolve(info(2, { ruta }))));
    servicios({ abrir, archivosIniciales: vi.fn().mockResolvedValue(['/tmp/p.pdf', '/tmp/doc2.pdf']) });
    const pregunta = siguientePregunta();
    const inicio = abrirIniciales();
    await pregunta;
    const otra = preguntar({ titulo: 'Otra' });
    leerEstado().dialogo.responder('ok');
    await otra;
    expect(await asentada(inicio)).toBe('hecha');
    expect(ids()).toEqual([2]);
  });

  it('el cierre de la ventana cuya pregunta quedó sustituida se puede pedir de nuevo', async () => {
    servicios({ cerrar: vi.fn().mockResolvedValue(null) });
    ventana.destruir = vi.fn().mockResolvedValue(null);
    agregarPestana(info(1, { modificado: true }));
    const pregunta = siguientePregunta();
    cerrarVentana();
    await pregunta;
    const otra = preguntar({ titulo: 'Otra' });
    leerEstado().dialogo.responder('ok');
    await otra;
    expect(ventana.destruir).not.toHaveBeenCalled();
    expect(ids()).toEqual([1]);
    const r = responder([['no', {}]]);
    await cerrarVentana();
    r.quitar();
    expect(r.vistas.map((d) => d.titulo)).toEqual(['Cambios sin guardar']);
    expect(ventana.destruir).toHaveBeenCalled();
  });
});

describe('abrir al empezar', () => {
  it.each([
    [true, ['/s1.pdf', '/comun.pdf'], ['/comun.pdf', '/cli.pdf'], ['/s1.pdf', '/comun.pdf', '/cli.pdf']],
    [false, ['/s1.pdf'], ['/cli.pdf'], ['/cli.pdf']],
  ])('restaurar sesión %s', async (restaurar, sesion, esperando, abiertas) => {
    fijarPreferencias('documentos', { restaurarSesion: restaurar });
    localStorage.setItem('plumara.sesion', JSON.stringify(sesion));
    let n = 0;
    const abrir = vi.fn((ruta) => Promise.resolve(info(++n, { ruta })));
    servicios({ abrir, archivosIniciales: vi.fn().mockResolvedValue(esperando) });
    await abrirIniciales();
    expect(abrir.mock.calls.map((c) => c[0])).toEqual(abiertas);
  });
});

describe('cerrarPestana', () => {
  it.each([
    ['la del medio activa', 2, [1, 3], 3],
    ['la última activa', 3, [1, 2], 2],
  ])('cerrar %s', async (_, cerrar, quedan, activa) => {
    const s = servicios({ cerrar: vi.fn().mockRejectedValue('documento cerrado') });
    [1, 2, 3].forEach((i) => agregarPestana(info(i)));
    fijarEstado({ activo: cerrar });
    await cerrarPestana();
    expect(ids()).toEqual(quedan);
    expect(leerEstado().activo).toBe(activa);
    expect(s.cerrar).toHaveBeenCalledWith(cerrar);
    expect(JSON.parse(localStorage.getItem('plumara.sesion'))).toEqual(quedan.map((i) => `/tmp/doc${i}.pdf`));
  });

  it('cerrar la única pestaña vuelve al inicio', async () => {
    servicios({ cerrar: vi.fn().mockResolvedValue(null) });
    agregarPestana(info(1));
    await cerrarPestana(1);
    expect(leerEstado().activo).toBe(null);
  });

  it.each([
    ['Cancelar', 'cancelar', [1, 2], 0],
    ['cerrar la pregunta', null, [1, 2], 0],
    ['No guardar', 'no', [2], 0],
    ['Guardar', 'guardar', [2], 1],
  ])('con cambios y %s', async (_, boton, quedan, guardados) => {
    const s = servicios({
      cerrar: vi.fn().mockResolvedValue(null),
      guardar: vi.fn((id) => Promise.resolve(info(id))),
    });
    agregarPestana(info(1, { modificado: true }));
    agregarPestana(info(2));
    const r = responder([[boton, {}]]);
    await cerrarPestana(1);
    r.quitar();
    expect(r.vistas[0]).toMatchObject({
      titulo: 'Cambios sin guardar',
      texto: '¿Quieres guardar los cambios de «doc1.pdf» antes de cerrarlo?',
    });
    expect(r.vistas[0].botones.map((b) => b.etiqueta)).toEqual(['Cancelar', 'No guardar', 'Guardar']);
    expect(ids()).toEqual(quedan);
    expect(s.guardar).toHaveBeenCalledTimes(guardados);
  });

  it('Guardar guarda el documento de la pregunta aunque otra pestaña se haya activado', async () => {
    const s = servicios({
      cerrar: vi.fn().mockResolvedValue(null),
      guardar: vi.fn((id) => Promise.resolve(info(id))),
    });
    agregarPestana(info(1, { modificado: true }));
    agregarPestana(info(2));
    const pregunta = siguientePregunta();
    const cierre = cerrarPestana(1);
    const d = await pregunta;
    // A file arrives from the system while the question is up.
    agregarPestana(info(3));
    d.responder('guardar', {});
    await cierre;
    expect(s.guardar.mock.calls).toEqual([[1, null]]);
    expect(ids()).toEqual([2, 3]);
  });

  it('un documento nuevo sin ruta: Guardar pide destino y cancelarlo mantiene la pestaña', async () => {
    const s = servicios({ elegirDestino: vi.fn().mockResolvedValue(null), guardar: vi.fn() });
    agregarPestana(info(1, { ruta: null, nombre: 'Sin título.pdf', modificado: true }));
    const r = responder([['guardar', {}]]);
    await cerrarPestana(1);
    r.quitar();
    expect(s.elegirDestino).toHaveBeenCalledWith('Sin título.pdf', 'Guardar como', null);
    expect(s.guardar).not.toHaveBeenCalled();
    expect(ids()).toEqual([1]);
    expect(leerEstado().docs[0].info.modificado).toBe(true);
  });

  it('sin el aviso de cambios cierra sin preguntar', async () => {
    servicios({ cerrar: vi.fn().mockResolvedValue(null) });
    fijarPreferencias('documentos', { avisarCambiosSinGuardar: false });
    agregarPestana(info(1, { modificado: true }));
    await cerrarPestana(1);
    expect(ids()).toEqual([]);
    expect(leerEstado().dialogo).toBe(null);
  });
});

describe('guardarDocumento', () => {
  it('guarda, anota el reciente y avisa', async () => {
    const s = servicios({ guardar: vi.fn().mockResolvedValue(info(1, { nombre: 'doc1.pdf' })) });
    agregarPestana(info(1, { modificado: true }));
    await guardarDocumento();
    expect(s.guardar).toHaveBeenCalledWith(1, null);
    expect(leerEstado().docs[0].info.modificado).toBe(false);
    expect(leerEstado().avisos.map((a) => [a.tipo, a.texto])).toEqual([['ok', 'Guardado: doc1.pdf']]);
  });

  it.each([
    ['/home/ana/informes/acta.pdf', '/home/ana/informes'],
    ['/acta.pdf', '/'],
    [null, null],
  ])('Guardar como de %s empieza en la carpeta del documento', async (ruta, carpeta) => {
    const s = servicios({ elegirDestino: vi.fn().mockResolvedValue(null), guardar: vi.fn() });
    agregarPestana(info(1, { ruta, nombre: 'acta.pdf' }));
    await guardarDocumento(true);
    expect(s.elegirDestino).toHaveBeenCalledWith('acta.pdf', 'Guardar como', carpeta);
    expect(s.guardar).not.toHaveBeenCalled();
  });

  it('PERMISOS pide la contraseña de permisos y repite el guardado', async () => {
    const guardar = vi.fn().mockRejectedValueOnce('PERMISOS').mockResolvedValue(info(1));
    const llamar = vi.fn().mockResolvedValue(info(1, { restringido: false }));
    servicios({ guardar, llamar });
    agregarPestana(info(1, { restringido: true }));
    const r = responder([['aceptar', { contrasena: 'p' }]]);
    await guardarDocumento();
    r.quitar();
    expect(llamar).toHaveBeenCalledWith('desbloquear_permisos', { id: 1, contrasena: 'p' });
    expect(guardar).toHaveBeenCalledTimes(2);
  });
});

describe('deshacerRehacer', () => {
  it('sin nada que deshacer avisa y no llama al motor', async () => {
    const s = servicios({ deshacer: vi.fn() });
    agregarPestana(info(1));
    await deshacerRehacer(true);
    expect(s.deshacer).not.toHaveBeenCalled();
    expect(leerEstado().avisos[0].texto).toBe('No hay nada que deshacer.');
  });

  it('deshace, refresca y avisa con la descripción', async () => {
    servicios({ rehacer: vi.fn().mockResolvedValue(info(1, { revision: 3 })) });
    agregarPestana(info(1, { rehacer: 'Girar páginas' }));
    await deshacerRehacer(false);
    expect(leerEstado().docs[0].info.revision).toBe(3);
    expect(leerEstado().avisos[0].texto).toBe('Rehecho: Girar páginas');
  });
});

describe('alternarDestacado', () => {
  it('destaca y quita; un documento sin ruta no se destaca', () => {
    servicios();
    agregarPestana(info(1));
    agregarPestana(info(2, { ruta: null }));
    alternarDestacado(1);
    expect(leerEstado().docs[0].destacado).toBe(true);
    expect(JSON.parse(localStorage.getItem('plumara.destacados'))).toEqual(['/tmp/doc1.pdf']);
    alternarDestacado(1);
    expect(leerEstado().destacados).toEqual([]);
    alternarDestacado(2);
    expect(leerEstado().avisos[0].texto).toBe('Guarda el documento para poder destacarlo.');
  });
});

describe('cerrarVentana', () => {
  it('sin cambios destruye la ventana sin preguntar', async () => {
    servicios();
    ventana.destruir = vi.fn().mockResolvedValue(null);
    agregarPestana(info(1));
    await cerrarVentana();
    expect(ventana.destruir).toHaveBeenCalled();
    expect(ids()).toEqual([1]);
  });

  it('Cancelar mantiene la ventana y la pestaña', async () => {
    servicios();
    ventana.destruir = vi.fn();
    agregarPestana(info(1, { modificado: true }));
    agregarPestana(info(2));
    const r = responder([['cancelar', {}]]);
    await cerrarVentana();
    r.quitar();
    expect(ventana.destruir).not.toHaveBeenCalled();
    expect(ids()).toEqual([1, 2]);
  });

  it('No guardar cierra los modificados, deja los demás en la sesión y destruye', async () => {
    servicios({ cerrar: vi.fn().mockResolvedValue(null) });
    ventana.destruir = vi.fn().mockResolvedValue(null);
    agregarPestana(info(1, { modificado: true }));
    agregarPestana(info(2));
    const r = responder([['no', {}]]);
    await cerrarVentana();
    r.quitar();
    expect(ventana.destruir).toHaveBeenCalled();
    expect(JSON.parse(localStorage.getItem('plumara.sesion'))).toEqual(['/tmp/doc2.pdf']);
  });
});
