import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { accionApp } from '../src/acciones/acciones.js';
import { agregarPestana } from '../src/acciones/documentos.js';
import { SIN_MODELOS } from '../src/acciones/ocr.js';
import { puenteVista } from '../src/acciones/vista.js';
import { PanelHerramientas } from '../src/componentes/PanelHerramientas.jsx';
import { fijarEstado, leerEstado, suscribir } from '../src/estado/tienda.js';
import { conAvance, opcionesIdioma, paginasElegidas, progresoInicial, textoResultado } from '../src/lib/ocr.js';
import { leerRango } from '../src/lib/rangos.js';
import { info, reiniciar, responder, servicios } from './ayuda.js';

beforeEach(reiniciar);
afterEach(cleanup);

describe('leerRango', () => {
  it.each([
    ['1-3, 5', 10, [0, 1, 2, 4]],
    ['3-', 5, [2, 3, 4]],
    ['-2', 5, [0, 1]],
    ['-', 3, [0, 1, 2]],
    ['2; 2 - 3', 5, [1, 1, 2]],
    [' 4 ,, ', 5, [3]],
    ['12', 10, null],
    ['0-2', 10, null],
    ['3-1', 10, null],
    ['', 4, null],
    [' , ; ', 4, null],
    ['1-2a', 4, null],
    ['5 7', 9, null],
    ['1--2', 4, null],
  ])('«%s» de %i páginas', (texto, total, esperado) => expect(leerRango(texto, total)).toEqual(esperado));
});

describe('opcionesIdioma', () => {
  it.each([
    [['eng', 'osd', 'spa'], ['Castellano + inglés', 'Inglés', 'Castellano'], 'spa+eng'],
    [['fra', 'xyz', 'cat'], ['Francés', 'xyz', 'Catalán'], 'fra'],
    [['spa'], ['Castellano'], 'spa'],
    [['osd'], [], undefined],
  ])('%j', (codigos, etiquetas, primero) => {
    const o = opcionesIdioma(codigos);
    expect(o.map((x) => x.etiqueta)).toEqual(etiquetas);
    expect(o[0]?.valor).toBe(primero);
  });
});

describe('paginasElegidas y textoResultado', () => {
  it.each([
    [{ paginas: 'todas', intervalo: 'x' }, null],
    [{ paginas: 'actual', intervalo: 'x' }, [2]],
    [{ paginas: 'intervalo', intervalo: '2-3' }, [1, 2]],
    [{ paginas: 'intervalo', intervalo: '2-9' }, undefined],
  ])('%j', (valores, esperado) => expect(paginasElegidas(valores, 2, 4)).toEqual(esperado));

  it.each([
    [[0, 1], [], 12, 87.5, 1, '2 página(s) reconocida(s) · 12 palabras · confianza media 88 % · 1 palabra(s) dudosa(s).'],
    [[], [0, 1, 2], 0, 0, 0, '0 página(s) reconocida(s), 3 omitida(s) porque ya tenían texto · 0 palabras · confianza media 0 % · 0 palabra(s) dudosa(s).'],
  ])('%j procesadas, %j omitidas', (procesadas, omitidas, palabras, media, dudosas, texto) =>
    expect(
      textoResultado({
        paginas_procesadas: procesadas,
        paginas_omitidas: omitidas,
        palabras,
        confianza_media: media,
        dudosas: Array(dudosas).fill({}),
      }),
    ).toBe(texto));
});

describe('conAvance', () => {
  const inicial = progresoInicial(1, [2, 5]);
  it.each([
    [{ id: 1, pagina: 5, estado: 'reconociendo', hechas: 0, total: 2 }, ['espera', 'reconociendo'], 0],
    [{ id: 1, pagina: 2, estado: 'omitida', hechas: 1, total: 2 }, ['omitida', 'espera'], 1],
    [{ id: 1, pagina: 9, estado: 'reconocida', hechas: 2, total: 2 }, ['espera', 'espera'], 2],
  ])('%j', (evento, estados, hechas) => {
    const p = conAvance(inicial, evento);
    expect(p.paginas.map((x) => x.estado)).toEqual(estados);
    expect(p.hechas).toBe(hechas);
  });
  it('un evento de otro documento, o sin reconocimiento en curso, no cambia nada', () => {
    expect(conAvance(inicial, { id: 2, pagina: 2, estado: 'reconocida', hechas: 1, total: 2 })).toBe(inicial);
    expect(conAvance(null, { id: 1 })).toBe(null);
  });
});

const DUDOSA = { pagina: 1, texto: 'Cafe', confianza: 41.6, caja: [10, 20, 40, 32] };
const resultado = (extra = {}) => ({
  documento: info(1, { revision: 2, deshacer: 'Reconocer texto', paginas: Array(3).fill({ ancho: 612, alto: 792 }) }),
  paginas_procesadas: [0, 1, 2],
  paginas_omitidas: [],
  palabras: 30,
  confianza_media: 90.2,
  dudosas: [DUDOSA],
  ...extra,
});

// Answers the first question with its own defaults changed by `cambios`, and closes the next.
function contestar(cambios) {
  const vistas = [];
  const quitar = suscribir((e) => {
    const d = e.dialogo;
    if (!d || vistas.includes(d)) return;
    vistas.push(d);
    const valores = Object.fromEntries((d.campos ?? []).map((c) => [c.id, c.valor]));
    queueMicrotask(() =>
      vistas.length === 1 ? d.responder('reconocer', { ...valores, ...cambios }) : d.responder('cerrar'),
    );
  });
  return { vistas, quitar };
}

describe('reconocer desde el panel', () => {
  const conDocumento = () => agregarPestana(info(1, { paginas: Array(3).fill({ ancho: 612, alto: 792 }) }));

  it('sin modelos instalados (o si falla la consulta) avisa y no pregunta', async () => {
    for (const ocrIdiomas of [vi.fn().mockResolvedValue([]), vi.fn().mockRejectedValue('x')]) {
      reiniciar();
      const s = servicios({ ocrIdiomas });
      conDocumento();
      await accionApp('ocr.reconocer');
      expect(leerEstado().dialogo).toBe(null);
      expect(leerEstado().avisos.map((a) => a.texto)).toEqual([SIN_MODELOS]);
      expect(s.ocrReconocer).not.toHaveBeenCalled();
    }
  });

  it.each([
    [['spa', 'eng'], { paginas: 'intervalo', intervalo: '2-3', ppp: '400', forzar: true }, ['spa+eng', [1, 2], true, 400]],
    [['osd'], { paginas: 'actual' }, ['spa', [0], false, 300]],
  ])('con %j envía los argumentos elegidos', async (codigos, cambios, args) => {
    const ocrReconocer = vi.fn().mockResolvedValue(resultado());
    servicios({ ocrIdiomas: vi.fn().mockResolvedValue(codigos), ocrReconocer });
    conDocumento();
    const { vistas, quitar } = contestar(cambios);
    await accionApp('ocr.reconocer');
    quitar();
    expect(ocrReconocer).toHaveBeenCalledWith(1, ...args);
    expect(vistas[0].campos.find((c) => c.id === 'intervalo').valor).toBe('1-3');
    expect(vistas[1].titulo).toBe('Texto reconocido');
    expect(vistas[1].botones.map((b) => b.etiqueta)).toEqual(['Cerrar', 'Revisar dudosas']);
    expect(leerEstado().docs[0].info.deshacer).toBe('Reconocer texto');
    expect(leerEstado().ocrDudosas).toEqual([DUDOSA]);
  });

  it('un intervalo no válido no llama al motor; un error del motor deja las dudosas anteriores', async () => {
    const ocrReconocer = vi.fn().mockRejectedValue('Tesseract ha fallado: sin memoria');
    servicios({ ocrIdiomas: vi.fn().mockResolvedValue(['spa']), ocrReconocer });
    conDocumento();
    fijarEstado({ ocrDudosas: [DUDOSA] });
    const r = responder([
      ['reconocer', { idioma: 'spa', paginas: 'intervalo', intervalo: '4', ppp: '300', forzar: false }],
      ['reconocer', { idioma: 'spa', paginas: 'todas', intervalo: '', ppp: '300', forzar: false }],
    ]);
    await accionApp('ocr.reconocer');
    expect(ocrReconocer).not.toHaveBeenCalled();
    await accionApp('ocr.reconocer');
    r.quitar();
    expect(leerEstado().avisos.map((a) => a.texto)).toEqual([
      'Intervalo de páginas no válido.',
      'Tesseract ha fallado: sin memoria',
    ]);
    expect(leerEstado().ocrDudosas).toEqual([DUDOSA]);
    expect(leerEstado().ocupado).toBe(null);
  });

  it('quitar pide confirmación y solo entonces cambia el documento', async () => {
    for (const [si, llamadas] of [[false, 0], [true, 1]]) {
      reiniciar();
      const ocrQuitar = vi.fn().mockResolvedValue(info(1, { revision: 2 }));
      const confirmar = vi.fn().mockResolvedValue(si);
      servicios({ ocrQuitar, confirmar });
      conDocumento();
      await accionApp('ocr.quitar');
      expect(confirmar).toHaveBeenCalledWith('¿Quitar la capa de texto reconocido de todo el documento?', 'Quitar texto reconocido');
      expect(ocrQuitar).toHaveBeenCalledTimes(llamadas);
    }
  });
});

describe('reconocimiento en curso', () => {
  const evento = (datos) =>
    act(() => window.dispatchEvent(new CustomEvent('plumara:evento', { detail: { nombre: 'ocr-progreso', datos } })));

  it('el panel sigue cada página y «Cancelar» la detiene sin cambiar el documento', async () => {
    let rechazar;
    const ocrReconocer = vi.fn(() => new Promise((_, r) => (rechazar = r)));
    const ocrCancelar = vi.fn().mockResolvedValue(true);
    servicios({ ocrIdiomas: vi.fn().mockResolvedValue(['spa']), ocrReconocer, ocrCancelar });
    agregarPestana(info(1, { paginas: Array(3).fill({ ancho: 612, alto: 792 }) }));
    fijarEstado({ herramienta: 'ocr', panelIzq: true });
    render(<PanelHerramientas />);
    const r = responder([['reconocer', { idioma: 'spa', paginas: 'todas', intervalo: '', ppp: '300', forzar: false }]]);
    const hecho = accionApp('ocr.reconocer');
    await waitFor(() => expect(ocrReconocer).toHaveBeenCalled());
    expect(screen.getAllByText('En espera')).toHaveLength(3);
    await evento({ id: 1, pagina: 0, estado: 'reconociendo', hechas: 0, total: 3 });
    await evento({ id: 1, pagina: 1, estado: 'omitida', hechas: 1, total: 3 });
    await evento({ id: 7, pagina: 2, estado: 'reconocida', hechas: 1, total: 1 });
    expect(screen.getByText('Reconociendo…').closest('li').textContent).toBe('Página 1Reconociendo…');
    expect(screen.getByText('Ya tenía texto').closest('li').textContent).toBe('Página 2Ya tenía texto');
    expect(screen.getByText('1 de 3 página(s)')).toBeTruthy();
    expect(leerEstado().ocupado).toBe('Reconociendo texto… 1/3');
    await accionApp('ocr.reconocer');
    expect(leerEstado().avisos.map((a) => a.texto)).toEqual(['Ya hay un reconocimiento de texto en curso.']);
    expect(ocrReconocer).toHaveBeenCalledTimes(1);

    await act(() => fireEvent.click(screen.getByText('Cancelar')));
    expect(ocrCancelar).toHaveBeenCalledWith(1);
    expect(screen.getByText('Cancelar').disabled).toBe(true);
    rechazar('reconocimiento de texto cancelado');
    await act(() => hecho);
    r.quitar();
    expect(leerEstado().ocrProgreso).toBe(null);
    expect(screen.queryByText('Cancelar')).toBe(null);
    expect(leerEstado().avisos.map((a) => a.texto)).toEqual([
      'Ya hay un reconocimiento de texto en curso.',
      'Reconocimiento cancelado: el documento no ha cambiado.',
    ]);
    expect(leerEstado().docs[0].info.deshacer).toBe(null);
    expect(leerEstado().ocupado).toBe(null);
  });
});

describe('el panel de OCR', () => {
  it('muestra la sección una vez, la cuenta de dudosas y la lista que lleva a la palabra', async () => {
    vi.useFakeTimers();
    try {
      servicios();
      agregarPestana(info(1, { paginas: Array(3).fill({ ancho: 612, alto: 792 }) }));
      fijarEstado({ herramienta: 'ocr', panelIzq: true });
      render(<PanelHerramientas />);
      expect(screen.getAllByText('Reconocer texto')).toHaveLength(1);
      for (const e of ['En este archivo', 'En varios archivos', 'Corregir texto reconocido', 'Quitar texto reconocido'])
        expect(screen.getByText(e)).toBeTruthy();
      await act(() => fireEvent.click(screen.getByText('Corregir texto reconocido')));
      expect(screen.getByText('No hay palabras dudosas del último reconocimiento.')).toBeTruthy();

      await act(() => fijarEstado({ ocrDudosas: [DUDOSA] }));
      expect(screen.getByText('Corregir texto reconocido').closest('button').textContent).toContain('1');
      const centrar = vi.spyOn(puenteVista, 'centrar');
      await act(() => fireEvent.click(screen.getByText('2 · «Cafe»')));
      expect(screen.getByText('42 %')).toBeTruthy();
      expect(leerEstado().docs[0].pagina).toBe(1);
      expect(leerEstado().busqueda).toMatchObject({
        abierta: true,
        consulta: 'Cafe',
        actual: 0,
        resultados: [{ pagina: 1, cajas: [[10, 20, 40, 32]], extracto: 'Cafe' }],
      });
      expect(centrar).not.toHaveBeenCalled();
      vi.advanceTimersByTime(60);
      expect(centrar).toHaveBeenCalledWith(1, [10, 20, 40, 32]);

      await act(() => fireEvent.click(screen.getByText('En varios archivos')));
      expect(leerEstado().avisos.at(-1).texto).toBe(
        'Aún no disponible: OCR de varios archivos a la vez, prevista para la V2 de Plumara.',
      );
    } finally {
      vi.useRealTimers();
    }
  });
});
