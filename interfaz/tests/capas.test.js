import { beforeEach, describe, expect, it, vi } from 'vitest';
import { accionApp } from '../src/acciones/acciones.js';
import { agregarPestana } from '../src/acciones/documentos.js';
import { leerEstado, suscribir } from '../src/estado/tienda.js';
import { argsFondo, cfgBates, cfgEncabezado, cfgMarca, margenesDesdeMm } from '../src/lib/capas.js';
import { info, reiniciar, servicios } from './ayuda.js';

beforeEach(reiniciar);

describe('margenesDesdeMm', () => {
  it.each([
    [12, [34.016, 34.016, 51.024, 51.024]],
    ['0', [0, 0, 0, 0]],
    [25.4, [72, 72, 108, 108]],
  ])('%s mm', (mm, esperado) => {
    margenesDesdeMm(mm).forEach((v, i) => expect(v).toBeCloseTo(esperado[i], 2));
  });
});

describe('cfgBates', () => {
  const base = { prefijo: 'DOC-', sufijo: '', inicio: '1', digitos: '4', tamano: '9', margen: '12' };
  it.each([
    ['abajo2', ['', '', ''], ['', '', '<<bates>>']],
    ['abajo1', ['', '', ''], ['', '<<bates>>', '']],
    ['abajo0', ['', '', ''], ['<<bates>>', '', '']],
    ['arriba2', ['', '', '<<bates>>'], ['', '', '']],
  ])('%s', (pos, arriba, abajo) => {
    const cfg = cfgBates({ ...base, pos });
    expect(cfg.arriba).toEqual(arriba);
    expect(cfg.abajo).toEqual(abajo);
    expect(cfg.bates).toEqual({ prefijo: 'DOC-', sufijo: '', inicio: 1, digitos: 4 });
    expect(cfg.tamano).toBe(9);
    expect(cfg.paginas).toBeNull();
  });
});

describe('cfgEncabezado', () => {
  it('lleva los seis textos como se escribieron, gris normal y sin Bates', () => {
    const cfg = cfgEncabezado({
      a0: 'Izq', a1: '', a2: 'Der', b0: '', b1: 'Página <<n>> de <<N>>', b2: ' ', tamano: 10, margen: 12,
    });
    expect(Object.keys(cfg)).toEqual(['arriba', 'abajo', 'tamano', 'color', 'negrita', 'margenes', 'paginas', 'bates']);
    expect(cfg.arriba).toEqual(['Izq', '', 'Der']);
    expect(cfg.abajo).toEqual(['', 'Página <<n>> de <<N>>', ' ']);
    expect(cfg.color).toEqual([0.2, 0.2, 0.2]);
    expect(cfg.negrita).toBe(false);
    expect(cfg.bates).toBeNull();
    expect(cfg.margenes[0]).toBeCloseTo(34.02, 2);
  });
});

describe('cfgMarca y argsFondo', () => {
  it('los valores por defecto de la marca de agua', () => {
    const cfg = cfgMarca({ texto: 'BORRADOR', tamano: 0, rotacion: 45, opacidad: 25, color: '#808080', negrita: true, delante: false });
    expect(Object.keys(cfg)).toEqual(['texto', 'tamano', 'color', 'opacidad', 'rotacion', 'delante', 'negrita', 'paginas']);
    expect(cfg.opacidad).toBe(0.25);
    cfg.color.forEach((c) => expect(c).toBeCloseTo(0.502, 3));
    expect(cfg).toMatchObject({ texto: 'BORRADOR', tamano: 0, rotacion: 45, delante: false, negrita: true, paginas: null });
  });
  it('el fondo', () => {
    const a = argsFondo({ color: '#f5f1e6', opacidad: '100' });
    expect(a.color.map((c) => Math.round(c * 255))).toEqual([245, 241, 230]);
    expect(a.opacidad).toBe(1);
    expect(a.paginas).toBeNull();
  });
});

// Answers the next question with `boton`, its fields at their defaults but for `cambios`, as a
// user who changes only those; records what the question showed and the busy text of the change.
function contestar(boton, cambios = {}) {
  const visto = { ocupado: [] };
  const quitar = suscribir((e) => {
    if (e.ocupado) visto.ocupado.push(e.ocupado);
    const d = e.dialogo;
    if (!d || visto.dialogo) return;
    visto.dialogo = d;
    const valores = { ...Object.fromEntries(d.campos.map((c) => [c.id, c.valor])), ...cambios };
    queueMicrotask(() => d.responder(boton, valores));
  });
  return { visto, quitar };
}

describe('acciones de capas', () => {
  const preparar = () => {
    const nuevo = info(1, { revision: 2 });
    const s = servicios({
      marcaAgua: vi.fn().mockResolvedValue(nuevo),
      encabezadoPie: vi.fn().mockResolvedValue(nuevo),
      fondo: vi.fn().mockResolvedValue(nuevo),
      quitarCapas: vi.fn().mockResolvedValue(nuevo),
    });
    agregarPestana(info(1));
    return s;
  };

  it('la marca de agua por defecto', async () => {
    const s = preparar();
    const { visto, quitar } = contestar('aplicar');
    await accionApp('capas.marca');
    quitar();
    expect(visto.dialogo.titulo).toBe('Agregar marca de agua');
    expect(visto.dialogo.campos.map((c) => [c.id, c.etiqueta, c.ancho ?? null])).toEqual([
      ['texto', 'Texto', null],
      ['tamano', 'Tamaño (pt, 0 = ajustar)', 'mitad'],
      ['rotacion', 'Rotación (°)', 'mitad'],
      ['opacidad', 'Opacidad (%)', 'mitad'],
      ['color', 'Color', 'mitad'],
      ['negrita', 'Negrita', null],
      ['delante', 'Delante del contenido', null],
    ]);
    expect(visto.dialogo.botones.map((b) => b.etiqueta)).toEqual(['Cancelar', 'Aplicar']);
    expect(visto.ocupado).toContain('Aplicando marca de agua…');
    const [id, cfg] = s.marcaAgua.mock.calls[0];
    expect(id).toBe(1);
    expect(cfg).toMatchObject({ texto: 'BORRADOR', tamano: 0, rotacion: 45, opacidad: 0.25, negrita: true, delante: false });
    cfg.color.forEach((c) => expect(c).toBeCloseTo(128 / 255, 6));
    expect(leerEstado().docs[0].info.revision).toBe(2);
  });

  it('Bates arriba a la derecha, con prefijo y cuatro dígitos', async () => {
    const s = preparar();
    const { visto, quitar } = contestar('aplicar', { prefijo: 'DOC-', digitos: '4', pos: 'arriba2' });
    await accionApp('capas.bates');
    quitar();
    expect(visto.dialogo.titulo).toBe('Agregar numeración Bates');
    expect(visto.dialogo.texto).toBeUndefined();
    const cfg = s.encabezadoPie.mock.calls[0][1];
    expect(cfg.arriba).toEqual(['', '', '<<bates>>']);
    expect(cfg.abajo).toEqual(['', '', '']);
    expect(cfg.bates).toEqual({ prefijo: 'DOC-', sufijo: '', inicio: 1, digitos: 4 });
    expect(cfg.tamano).toBe(9);
    cfg.margenes.forEach((m, i) => expect(m).toBeCloseTo([34.02, 34.02, 51.02, 51.02][i], 2));
  });

  it('el encabezado y pie por defecto', async () => {
    const s = preparar();
    const { visto, quitar } = contestar('aplicar');
    await accionApp('capas.encabezado');
    quitar();
    expect(visto.dialogo.titulo).toBe('Agregar encabezado y pie de página');
    expect(visto.dialogo.texto).toBe(
      'Marcadores disponibles: <<n>> página, <<N>> total de páginas, <<fecha>> fecha de hoy. Sustituye el encabezado y pie existentes.',
    );
    expect(visto.ocupado).toContain('Aplicando…');
    const cfg = s.encabezadoPie.mock.calls[0][1];
    expect(cfg).toMatchObject({ arriba: ['', '', ''], abajo: ['', 'Página <<n>> de <<N>>', ''], bates: null, paginas: null });
  });

  it('el fondo y las tres retiradas, estas sin pregunta', async () => {
    const s = preparar();
    const { quitar } = contestar('aplicar');
    await accionApp('capas.fondo');
    quitar();
    const [id, color, opacidad, paginas] = s.fondo.mock.calls[0];
    expect([id, color.map((c) => Math.round(c * 255)), opacidad, paginas]).toEqual([1, [245, 241, 230], 1, null]);
    for (const [accion, tipos] of [
      ['capas.quitarEncabezado', ['Encabezado', 'Pie']],
      ['capas.quitarMarca', ['MarcaAgua']],
      ['capas.quitarFondo', ['Fondo']],
    ]) {
      await accionApp(accion);
      expect(s.quitarCapas).toHaveBeenLastCalledWith(1, tipos);
    }
    expect(leerEstado().dialogo).toBe(null);
  });

  it('cancelar no cambia nada; sin documento, el aviso y ninguna pregunta', async () => {
    const s = preparar();
    const { quitar } = contestar('cancelar');
    await accionApp('capas.marca');
    quitar();
    expect(s.marcaAgua).not.toHaveBeenCalled();
    expect(leerEstado().avisos).toEqual([]);

    reiniciar();
    servicios();
    await accionApp('capas.fondo');
    expect(leerEstado().dialogo).toBe(null);
    expect(leerEstado().avisos.at(-1)).toMatchObject({ texto: 'Abre un documento primero.', tipo: 'info' });
  });

  it('el error del motor se muestra', async () => {
    const s = preparar();
    s.marcaAgua.mockRejectedValue('la marca de agua no tiene texto');
    const { quitar } = contestar('aplicar', { texto: '  ' });
    await accionApp('capas.marca');
    quitar();
    expect(leerEstado().avisos.at(-1)).toMatchObject({ texto: 'la marca de agua no tiene texto', tipo: 'error' });
  });
});
