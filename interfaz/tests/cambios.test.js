import { beforeEach, describe, expect, it, vi } from 'vitest';
import { aplicarCambio, mostrarError, refrescarDocumento } from '../src/acciones/cambios.js';
import { agregarPestana } from '../src/acciones/documentos.js';
import { actualizarDocumento, leerEstado } from '../src/estado/tienda.js';
import { olvidarValidaciones } from '../src/acciones/firma_validacion.js';
import { info, reiniciar, responder, servicios } from './ayuda.js';

beforeEach(reiniciar);

describe('mostrarError', () => {
  it.each([
    ['un texto', 'algo falló', 'error', 'algo falló'],
    ['un aviso pendiente', 'Aún no disponible: X.', 'pendiente', 'Aún no disponible: X.'],
    ['modo de ejemplo', 'Modo de ejemplo: nada', 'pendiente', 'Modo de ejemplo: nada'],
    ['una excepción', new Error('roto'), 'error', 'roto'],
    ['otro valor', { a: 1 }, 'error', '{"a":1}'],
  ])('%s', (_, e, tipo, texto) => {
    vi.useFakeTimers();
    mostrarError(e);
    expect(leerEstado().avisos).toMatchObject([{ tipo, texto }]);
    vi.advanceTimersByTime(6999);
    expect(leerEstado().avisos).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(leerEstado().avisos).toHaveLength(0);
  });
});

describe('aplicarCambio', () => {
  it('refresca el resumen, conserva la página si existe y sube la versión', async () => {
    servicios();
    agregarPestana(info(1, { paginas: Array(5).fill({ ancho: 10, alto: 10 }) }));
    actualizarDocumento(1, { pagina: 4, paginasSel: [0, 4], seleccion: { pagina: 0, a: 0, b: 1 } });
    const nuevo = info(1, { revision: 2, paginas: Array(3).fill({ ancho: 10, alto: 10 }) });
    const r = await aplicarCambio('Girando…', async () => nuevo);
    expect(r).toBe(nuevo);
    expect(leerEstado().docs[0]).toMatchObject({ pagina: 2, paginasSel: [0], seleccion: null, info: nuevo });
    expect(leerEstado().version).toBe(1);
    expect(leerEstado().ocupado).toBe(null);
  });

  it.each([
    ['sobre el resumen de la tienda, sin pedir más', 1, 0],
    ['sobre otro resumen, pidiendo el entero', 2, 1],
  ])('una respuesta con solo las páginas giradas: %s', async (_, base, pedidos) => {
    const entero = info(1, { revision: 3, paginas: [{ ancho: 1, alto: 2, etiqueta: 'x' }, { ancho: 792, alto: 612, etiqueta: 'y' }] });
    const s = servicios({ infoDocumento: vi.fn().mockResolvedValue(entero) });
    agregarPestana(info(1, { paginas: [{ ancho: 612, alto: 792, etiqueta: 'a' }, { ancho: 612, alto: 792, etiqueta: 'b' }] }));
    const parcial = {
      id: 1, base, revision: base + 1, total: 2, cambiadas: [{ pagina: 1, ancho: 792, alto: 612 }],
      modificado: true, deshacer: 'Girar páginas', rehacer: null, protegido: false, restringido: false,
    };
    const r = await aplicarCambio('Girando…', async () => parcial);
    expect(s.infoDocumento).toHaveBeenCalledTimes(pedidos);
    const esperado = pedidos
      ? entero
      : info(1, {
          revision: 2, modificado: true, deshacer: 'Girar páginas',
          paginas: [{ ancho: 612, alto: 792, etiqueta: 'a', revision: 1 }, { ancho: 792, alto: 612, etiqueta: 'b', revision: 2 }],
        });
    expect(r).toEqual(esperado);
    expect(leerEstado().docs[0].info).toEqual(esperado);
  });

  it('un resumen más viejo que el instalado no se instala', async () => {
    servicios();
    agregarPestana(info(1, { revision: 3 }));
    refrescarDocumento(info(1, { revision: 2, nombre: 'viejo.pdf' }));
    expect(leerEstado().docs[0].info).toMatchObject({ revision: 3, nombre: 'doc1.pdf' });
    refrescarDocumento(info(1, { revision: 4, nombre: 'nuevo.pdf' }));
    expect(leerEstado().docs[0].info).toMatchObject({ revision: 4, nombre: 'nuevo.pdf' });
  });

  it.each([
    ['tres contraseñas malas: se rinde sin más mensajes', ['m1', 'm2', 'm3'], 1, 3, false],
    ['la segunda es buena: repite la orden', ['m1', 'buena'], 2, 2, true],
    ['cancelar', [null], 1, 0, false],
  ])('PERMISOS: %s', async (_, contrasenas, cambios, desbloqueos, exito) => {
    const llamar = vi.fn((orden, { contrasena }) =>
      contrasena === 'buena' ? Promise.resolve(info(1)) : Promise.reject('la contraseña de permisos no es correcta'),
    );
    servicios({ llamar });
    agregarPestana(info(1));
    const cambio = vi.fn().mockRejectedValueOnce('PERMISOS').mockResolvedValue(info(1, { revision: 2 }));
    const r = responder(contrasenas.map((c) => (c ? ['aceptar', { contrasena: c }] : [null, {}])));
    const res = await aplicarCambio('Cambiando…', cambio);
    r.quitar();
    expect(cambio).toHaveBeenCalledTimes(cambios);
    expect(llamar).toHaveBeenCalledTimes(desbloqueos);
    expect(!!res).toBe(exito);
    expect(r.vistas.map((d) => d.texto.includes('La contraseña no es correcta.'))).toEqual(
      contrasenas.map((_, i) => i > 0),
    );
    expect(leerEstado().avisos).toEqual([]);
  });

  it('sin documento activo avisa', async () => {
    servicios();
    const cambio = vi.fn();
    await aplicarCambio('x', cambio);
    expect(cambio).not.toHaveBeenCalled();
    expect(leerEstado().avisos[0].texto).toBe('Abre un documento primero.');
  });

  // Intact signatures: the first change asks natively, once per document; a refusal sends nothing;
  // signing and time-stamps (appended to the file) never ask.
  const intacta = { integridad: true, firma_valida: true, cambios: [] };
  const rota = { integridad: false, firma_valida: false, cambios: [] };
  it.each([
    ['sin firmas', [], [], [true, true], 0, 2],
    ['firmas rotas', [{}], [rota], [true, true], 0, 2],
    ['firma íntegra aceptada: una sola pregunta', [{}], [intacta], [true, true], 1, 2],
    ['firma íntegra rechazada: vuelve a preguntar', [{}], [intacta], [false, false], 2, 0],
  ])('documento firmado: %s', async (_, firmas, validadas, respuestas, preguntas, cambios) => {
    olvidarValidaciones();
    const confirmar = vi.fn(async () => respuestas.shift() ?? false);
    const s = servicios({ firmasDocumento: vi.fn(async () => firmas), validarFirmas: vi.fn(async () => validadas), confirmar });
    agregarPestana(info(7, { nombre: 'contrato.pdf' }));
    const cambio = vi.fn(async () => info(7));
    await aplicarCambio('Cambiando…', cambio);
    await aplicarCambio('Cambiando…', cambio);
    expect(confirmar).toHaveBeenCalledTimes(preguntas);
    if (preguntas)
      expect(confirmar.mock.calls[0]).toEqual([
        '«contrato.pdf» tiene firmas digitales válidas. Los cambios se añaden tras lo firmado, pero los que reescriben el documento entero (borrar páginas o comentarios, aplanar, censurar, reconocer texto, optimizar, proteger…) hacen que al guardarlo esas firmas dejen de ser válidas.',
        'Documento firmado',
      ]);
    expect(cambio).toHaveBeenCalledTimes(cambios);
    expect(s.validarFirmas.mock.calls.length).toBeLessThanOrEqual(1);
    const incremental = vi.fn(async () => info(7));
    await aplicarCambio('Firmando…', incremental, { incremental: true });
    expect(incremental).toHaveBeenCalledTimes(1);
    expect(confirmar).toHaveBeenCalledTimes(preguntas);
    expect(leerEstado().avisos).toEqual([]);
  });
});
