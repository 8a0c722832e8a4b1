import { beforeEach, describe, expect, it, vi } from 'vitest';
import { agregarPestana } from '../src/acciones/documentos.js';
import { exportar, textoImagenes } from '../src/acciones/exportar.js';
import { leerEstado, suscribir } from '../src/estado/tienda.js';
import { info, reiniciar, servicios } from './ayuda.js';

beforeEach(reiniciar);

// Answers the next question with `boton` and the fields at their defaults but for `cambios`;
// records the question and the busy texts.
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

const avisos = () => leerEstado().avisos.map((a) => [a.texto, a.tipo]);

describe('el botón Exportar', () => {
  it.each([
    ['word', 'Documento de Word (*.docx)', 'docx', 'Documento de Word', 'Informe.docx'],
    ['excel', 'Libro de Excel (*.xlsx)', 'xlsx', 'Libro de Excel', 'Informe.xlsx'],
    ['ppt', 'Presentación (*.pptx)', 'pptx', 'Presentación de PowerPoint', 'Informe.pptx'],
    ['otro', 'Texto enriquecido (*.rtf)', 'rtf', 'Texto enriquecido', 'Informe.rtf'],
    ['otro', 'HTML', 'html', 'Página web', 'Informe.html'],
  ])('%s / %s exporta a %s por el diálogo de guardar con su filtro', async (opcion, sub, formato, nombre, propuesto) => {
    const s = servicios({
      elegirDestinoCon: vi.fn().mockResolvedValue(`/tmp/salida/${propuesto}`),
      exportarOficina: vi.fn().mockResolvedValue(null),
    });
    agregarPestana(info(1, { nombre: 'Informe.PDF' }));
    const vistos = [];
    const quitar = suscribir((e) => e.ocupado && vistos.push(e.ocupado));
    await exportar(opcion, sub);
    quitar();
    expect(s.elegirDestinoCon).toHaveBeenCalledWith(propuesto, `Exportar a ${nombre}`, [
      { nombre, extensiones: [formato] },
    ]);
    expect(s.exportarOficina).toHaveBeenCalledWith(1, formato, `/tmp/salida/${propuesto}`);
    expect(vistos).toContain(`Exportando a ${nombre}…`);
    expect(avisos()).toEqual([[`Exportado: ${propuesto}`, 'ok']]);
  });

  it('sin destino elegido no exporta; sin documento pide uno', async () => {
    const s = servicios({ elegirDestinoCon: vi.fn().mockResolvedValue(null), exportarOficina: vi.fn() });
    await exportar('word', 'Documento de Word (*.docx)');
    expect(avisos()).toEqual([['Abre un documento primero.', 'info']]);
    agregarPestana(info(1));
    await exportar('word', 'Documento de Word (*.docx)');
    expect(s.exportarOficina).not.toHaveBeenCalled();
  });

  it('el texto va por elegirDestino con .txt', async () => {
    const s = servicios({
      elegirDestino: vi.fn().mockResolvedValue('/tmp/a.txt'),
      exportarTexto: vi.fn().mockResolvedValue(null),
    });
    agregarPestana(info(1, { nombre: 'Acta.pdf' }));
    await exportar('otro', 'Texto (*.txt)');
    expect(s.elegirDestino).toHaveBeenCalledWith('Acta.txt', 'Exportar texto');
    expect(s.exportarTexto).toHaveBeenCalledWith(1, '/tmp/a.txt');
    expect(avisos()).toEqual([['Texto exportado.', 'ok']]);
  });

  it.each([
    ['PNG', 'todas', 'Png', null],
    ['TIFF', 'actual', 'Tiff', [0]],
    ['JPEG', 'todas', 'Jpeg', null],
  ])('las imágenes %s (%s)', async (sub, rango, formato, paginas) => {
    const s = servicios({
      elegirCarpeta: vi.fn().mockResolvedValue('/tmp/c'),
      exportarImagenes: vi.fn().mockResolvedValue(['/tmp/c/a.png']),
    });
    agregarPestana(info(1));
    const { visto, quitar } = contestar('elegir', { rango });
    await exportar('img', sub);
    quitar();
    expect(visto.dialogo.titulo).toBe(`Exportar a ${sub}`);
    expect(visto.dialogo.campos.find((c) => c.id === 'rango').opciones.map((o) => o.etiqueta)).toEqual([
      'Todas',
      'Solo la actual (1)',
    ]);
    expect(s.elegirCarpeta).toHaveBeenCalledWith('Carpeta de destino');
    expect(s.exportarImagenes).toHaveBeenCalledWith(1, '/tmp/c', formato, 150, paginas);
    expect(avisos()).toEqual([['1 imagen exportada.', 'ok']]);
  });

  it('el progreso del motor cuenta las páginas en el aviso de ocupado', async () => {
    const evento = (hechas, total) =>
      window.dispatchEvent(
        new CustomEvent('plumara:evento', { detail: { nombre: 'exportacion-progreso', datos: { hechas, total } } }),
      );
    servicios({
      elegirCarpeta: vi.fn().mockResolvedValue('/tmp/c'),
      exportarImagenes: vi.fn(async () => {
        evento(1, 2);
        evento(2, 2);
        return ['/tmp/c/a_pagina1.png', '/tmp/c/a_pagina2.png'];
      }),
    });
    agregarPestana(info(1));
    const { visto, quitar } = contestar('elegir', { rango: 'todas' });
    await exportar('img', 'PNG');
    evento(3, 3); // after the export: nothing listens any more
    quitar();
    expect(visto.ocupado).toEqual(['Exportando…', 'Exportando… 1/2', 'Exportando… 2/2']);
    expect(leerEstado().ocupado).toBe(null);
  });

  it('el recuento de imágenes', () => {
    expect(textoImagenes(1)).toBe('1 imagen exportada.');
    expect(textoImagenes(3)).toBe('3 imagenes exportadas.');
  });
});
