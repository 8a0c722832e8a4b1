import { beforeEach, describe, expect, it, vi } from 'vitest';
import { accionApp } from '../src/acciones/acciones.js';
import { agregarPestana } from '../src/acciones/documentos.js';
import { actualizarDocumento, fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { fijarPreferencias } from '../src/estado/preferencias.js';
import {
  describirSeleccion,
  nDivision,
  nombreExtraidas,
  paginasObjetivo,
  rangosEtiquetas,
  seleccionarPaginas,
} from '../src/lib/paginas.js';
import { info, reiniciar, responder, servicios } from './ayuda.js';

beforeEach(reiniciar);

describe('ayudas de las acciones de página', () => {
  it.each([
    [[0], 10, 'Página 1 (1 de 10)'],
    [[4, 2, 3], 10, 'Páginas 3–5 (3 de 10)'],
    [[0, 2], 3, '2 páginas (2 de 3)'],
  ])('describirSeleccion(%j, %i)', (sel, total, texto) => expect(describirSeleccion(sel, total)).toBe(texto));

  it.each([
    ['todas', 4, [0, 1, 2, 3]],
    ['impares', 5, [0, 2, 4]],
    ['pares', 5, [1, 3]],
  ])('seleccionarPaginas(%s, %i)', (tipo, total, r) => expect(seleccionarPaginas(tipo, total)).toEqual(r));

  it.each([
    ['Informe.PDF', 'Informe_paginas.pdf'],
    ['a.pdf.pdf', 'a.pdf_paginas.pdf'],
    ['notas', 'notas_paginas.pdf'],
  ])('nombreExtraidas(%s)', (n, r) => expect(nombreExtraidas(n)).toBe(r));

  it.each([
    ['cada', '0', 1],
    ['cada', '3', 3],
    ['tamano', '2.5', 2621440],
    ['tamano', 10, 10485760],
    ['marcadores', '', null],
  ])('nDivision(%s, %j)', (modo, v, n) => expect(nDivision(modo, v)).toBe(n));

  it.each([
    [1, 'r', '', 1, [{ desde: 0, estilo: 'r', prefijo: '', inicio: 1 }]],
    [4, '', 'A-', 3, [{ desde: 0, estilo: 'D', prefijo: '', inicio: 1 }, { desde: 3, estilo: null, prefijo: 'A-', inicio: 3 }]],
  ])('rangosEtiquetas desde %i', (desde, estilo, prefijo, inicio, r) =>
    expect(rangosEtiquetas(desde, estilo, prefijo, inicio)).toEqual(r));

  it.each([
    ['organizar', [4, 1], [1, 4]],
    ['organizar', [], [2]],
    ['editar', [4, 1], [2]],
  ])('paginasObjetivo en %s con %j', (h, sel, r) =>
    expect(paginasObjetivo({ pagina: 2, paginasSel: sel }, h)).toEqual(r));
});

const SEIS = Array(6).fill({ ancho: 595.28, alto: 841.89, etiqueta: null });

// Each row: the action, the store around it (tool, selection, current page), the answers to its
// questions and dialogs, the service call expected and the notice shown.
const CASOS = [
  ['girar a la derecha dos seleccionadas', 'pagina.girarDer', { herramienta: 'organizar', sel: [3, 1] }, [],
    ['girar', 1, [1, 3], 90]],
  ['girar fuera de organizar solo la actual', 'pagina.girar', { herramienta: 'editar', sel: [3, 1], pagina: 2 }, [],
    ['girar', 1, [2], 90]],
  ['girar a la izquierda', 'pagina.girarIzq', {}, [], ['girar', 1, [0], -90]],
  ['eliminar tras confirmar', 'pagina.eliminar', { herramienta: 'organizar', sel: [1, 4] }, [],
    ['eliminar', 1, [1, 4]], { confirmar: ['¿Eliminar 2 páginas (2, 5)?', 'Eliminar páginas'] }],
  ['eliminar cancelado', 'pagina.eliminar', {}, [], null, { confirmado: false }],
  ['insertar tras las páginas 2 y 5', 'pagina.insertar', { herramienta: 'organizar', sel: [1, 4] }, [],
    ['insertarDesdeArchivo', 1, '/x/otro.pdf', 5], { pdf: ['/x/otro.pdf'] }],
  ['insertar sin archivo elegido', 'pagina.insertar', {}, [], null, { pdf: [] }],
  ['insertar en blanco', 'pagina.insertarBlanco', { pagina: 3 }, [], ['insertarEnBlanco', 1, 4, 3]],
  ['extraer y eliminar', 'pagina.extraer', { nombre: 'Informe.PDF' }, [['aceptar', { eliminar: true }]],
    ['extraer', 1, [0], '/d/sacadas.pdf', true], { destino: '/d/sacadas.pdf', aviso: 'Páginas extraídas en sacadas.pdf', propuesto: 'Informe_paginas.pdf' }],
  ['extraer cancelado en el diálogo de destino', 'pagina.extraer', {}, [['aceptar', {}]], null, { destino: null }],
  ['reemplazar desde la página 3', 'pagina.reemplazar', { herramienta: 'organizar', sel: [2, 3] }, [['aceptar', { desde: '3' }]],
    ['reemplazar', 1, [2, 3], '/x/o.pdf', [2, 3]], { pdf: ['/x/o.pdf'] }],
  ['dividir cada 2', 'pagina.dividir', {}, [['aceptar', { n: '2' }]], ['dividir', 1, 'cada', 2, null, '/c'],
    { carpeta: '/c', aviso: 'Documento dividido en 3 archivos.' }],
  ['dividir por tamaño', 'pagina.dividirTamano', {}, [['aceptar', { n: '2.5' }]], ['dividir', 1, 'tamano', 2621440, null, '/c'],
    { carpeta: '/c', aviso: 'Documento dividido en 3 archivos.' }],
  ['dividir por marcadores sin pregunta', 'pagina.dividirMarcadores', {}, [], ['dividir', 1, 'marcadores', null, null, '/c'],
    { carpeta: '/c', aviso: 'Documento dividido en 3 archivos.' }],
  ['dividir sin carpeta', 'pagina.dividirMarcadores', {}, [], null, { carpeta: null }],
  ['recortar 10 mm arriba en todas', 'pagina.recortar', {},
    [['aceptar', { sup: '10', inf: '0', izq: '0', der: '0', rango: 'todas' }]],
    ['recortar', 1, [0, 1, 2, 3, 4, 5], [0, 0, 0, (10 * 72) / 25.4]]],
  ['etiquetas desde la página 4', 'pagina.etiquetas', {},
    [['aceptar', { desde: '4', inicio: '1', estilo: 'r', prefijo: '' }]],
    ['etiquetar', 1, [{ desde: 0, estilo: 'D', prefijo: '', inicio: 1 }, { desde: 3, estilo: 'r', prefijo: '', inicio: 1 }]]],
  ['etiquetas canceladas', 'pagina.etiquetas', {}, [['cancelar', {}]], null],
];

describe('acciones de página', () => {
  it.each(CASOS)('%s', async (_, accion, estado, respuestas, llamada, extra = {}) => {
    fijarPreferencias('unidades', { unidad: 'mm' });
    const resultado = info(1, { revision: 2, paginas: SEIS });
    const s = servicios({
      girar: vi.fn().mockResolvedValue(resultado),
      eliminar: vi.fn().mockResolvedValue(resultado),
      insertarDesdeArchivo: vi.fn().mockResolvedValue(resultado),
      insertarEnBlanco: vi.fn().mockResolvedValue(resultado),
      extraer: vi.fn().mockResolvedValue(resultado),
      reemplazar: vi.fn().mockResolvedValue(resultado),
      recortar: vi.fn().mockResolvedValue(resultado),
      etiquetar: vi.fn().mockResolvedValue(resultado),
      dividir: vi.fn().mockResolvedValue(['/c/a', '/c/b', '/c/c']),
      confirmar: vi.fn().mockResolvedValue(extra.confirmado ?? true),
      elegirPdf: vi.fn().mockResolvedValue(extra.pdf ?? []),
      elegirDestino: vi.fn().mockResolvedValue(extra.destino ?? null),
      elegirCarpeta: vi.fn().mockResolvedValue(extra.carpeta ?? null),
    });
    agregarPestana(info(1, { nombre: estado.nombre ?? 'doc1.pdf', paginas: SEIS }));
    actualizarDocumento(1, { pagina: estado.pagina ?? 0, paginasSel: estado.sel ?? [0] });
    fijarEstado({ herramienta: estado.herramienta ?? null });
    const r = responder(respuestas);
    await accionApp(accion);
    r.quitar();

    const cambios = ['girar', 'eliminar', 'insertarDesdeArchivo', 'insertarEnBlanco', 'extraer', 'reemplazar', 'recortar', 'etiquetar', 'dividir'];
    const hechas = cambios.filter((n) => s[n].mock.calls.length > 0);
    if (!llamada) {
      expect(hechas).toEqual([]);
      expect(leerEstado().avisos).toEqual([]);
      return;
    }
    expect(hechas).toEqual([llamada[0]]);
    const args = s[llamada[0]].mock.calls[0];
    if (llamada[0] === 'recortar') {
      expect(args.slice(0, 2)).toEqual(llamada.slice(1, 3));
      args[2].forEach((m, i) => expect(m).toBeCloseTo(llamada[3][i], 6));
      expect(args[2][3]).toBeCloseTo(28.35, 2);
    } else expect(args).toEqual(llamada.slice(1));
    if (extra.confirmar) expect(s.confirmar).toHaveBeenCalledWith(...extra.confirmar);
    if (extra.propuesto) expect(s.elegirDestino.mock.calls[0][0]).toBe(extra.propuesto);
    expect(leerEstado().avisos.map((a) => a.texto)).toEqual(extra.aviso ? [extra.aviso] : []);
    expect(leerEstado().ocupado).toBe(null);
    // Splitting writes files only: the open document keeps its summary.
    expect(leerEstado().docs[0].info.revision).toBe(llamada[0] === 'dividir' ? 1 : 2);
  });

  it('sin documento: «Abre un documento primero.»', async () => {
    servicios();
    for (const a of ['pagina.eliminar', 'pagina.extraer', 'pagina.dividir', 'pagina.propiedades', 'pagina.girar']) {
      await accionApp(a);
      expect(leerEstado().avisos.at(-1)).toMatchObject({ texto: 'Abre un documento primero.', tipo: 'info' });
    }
  });

  it('propiedades de la página con su etiqueta', async () => {
    fijarPreferencias('unidades', { unidad: 'mm' });
    servicios();
    agregarPestana(info(1, { paginas: [{ ancho: 595.28, alto: 841.89, etiqueta: 'iv' }] }));
    const r = responder([['cerrar', {}]]);
    await accionApp('pagina.propiedades');
    r.quitar();
    expect(r.vistas[0]).toMatchObject({
      titulo: 'Propiedades de página 1',
      texto: 'Tamaño visible: 210,0 mm × 297,0 mm · Etiqueta: iv',
    });
  });
});
