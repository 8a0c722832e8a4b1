import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { agregarPestana } from '../src/acciones/documentos.js';
import { accionApp } from '../src/acciones/acciones.js';
import { refrescarDocumento } from '../src/acciones/cambios.js';
import { verFirma } from '../src/acciones/anotaciones_marcas.js';
import { olvidarValidaciones } from '../src/acciones/firma_validacion.js';
import { PanelFirmas } from '../src/componentes/PanelFirmas.jsx';
import { VistaDocumento } from '../src/componentes/VistaDocumento.jsx';
import { leerEstado } from '../src/estado/tienda.js';
import { fijarPreferencias, preferencias } from '../src/estado/preferencias.js';
import { claveValidacion, resumenFirmas, sinCambiosDesdeFirma } from '../src/lib/firma.js';
import { info, reiniciar, servicios } from './ayuda.js';

beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 800 });
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 1000 });
});
beforeEach(() => {
  reiniciar();
  olvidarValidaciones();
});
afterEach(cleanup);

const esperar = (ms = 0) => new Promise((r) => setTimeout(r, ms));
const pausa = () => act(() => esperar(5));

const firma = (campo, estado, extra = {}) => ({
  campo,
  tipo: 'Aprobación',
  firmante: `Firmante ${campo}`,
  emisor: 'CA Prueba',
  fecha: 'D:20261214093005Z',
  motivo: null,
  ubicacion: null,
  sello: null,
  integridad: true,
  firma_valida: true,
  cubre_documento: true,
  cadena: ['Firmante', 'CA Prueba'],
  cadena_confiable: estado !== 'Desconocida',
  ltv: false,
  estado,
  errores: [],
  avisos: [],
  cambios: [],
  ...extra,
});

// A promise per call, settled by the test.
function diferido() {
  const llamadas = [];
  const fn = vi.fn(
    (...args) =>
      new Promise((resolver, rechazar) => {
        llamadas.push({ args, resolver, rechazar });
      }),
  );
  return { fn, llamadas };
}

describe('resumen y clave', () => {
  it.each([
    [[], null],
    [[firma('a', 'Valida'), firma('b', 'ValidaConAvisos')], ['ok', 'Firmado y todas las firmas son válidas.']],
    [[firma('a', 'Desconocida'), firma('b', 'Valida')], ['warn', 'Validez desconocida: al menos una firma necesita validación (su certificado no es de confianza).']],
    [[firma('a', 'Desconocida'), firma('b', 'NoValida')], ['err', 'Al menos una firma tiene problemas.']],
  ])('%#', (lista, esperado) => {
    const r = resumenFirmas(lista);
    expect(r && [r.clase, r.texto]).toEqual(esperado);
  });

  // A byte altered inside a signed range reports no change of its own, only a broken integrity.
  it.each([
    ['íntegras y sin cambios', [firma('a', 'Valida'), firma('b', 'Desconocida')], true],
    ['una alterada', [firma('a', 'Valida'), firma('b', 'NoValida', { integridad: false, firma_valida: false })], false],
    ['una con cambios', [firma('a', 'Valida', { cambios: ['1 revisión(es) posteriores'] })], false],
    ['ninguna', [], false],
  ])('«sin cambios desde la firma»: %s', (_, lista, esperado) => expect(sinCambiosDesdeFirma(lista)).toBe(esperado));

  it('la clave cambia con la revisión y con cada raíz', () => {
    const claves = [claveValidacion(1, []), claveValidacion(2, []), claveValidacion(1, ['/a.crt']), claveValidacion(1, ['/a.crt', '/b.crt'])];
    expect(new Set(claves).size).toBe(4);
  });
});

describe('panel Firmas', () => {
  it('dos firmas, una desconocida: resumen, estados, detalles de una en una', async () => {
    const s = servicios({
      validarFirmas: vi.fn(async () => [
        firma('F1', 'Desconocida', { sello: '20261214093010Z (verificado)', motivo: 'Apruebo este documento' }),
        firma('F2', 'Valida', { cambios: ['1 revisión(es) posteriores'], cubre_documento: false, avisos: ['ojo'] }),
      ]),
      camposFirma: vi.fn(async () => [
        { nombre: 'F1', firmado: true, obligatorio: false, cajas: [] },
        { nombre: 'Vacia', firmado: false, obligatorio: true, cajas: [{ pagina: 2, caja: [0, 0, 1, 1] }] },
        { nombre: 'Oculta', firmado: false, obligatorio: false, cajas: [] },
      ]),
    });
    agregarPestana(info(1));
    await act(() => accionApp('firmas.validar'));
    expect(leerEstado().panelDer).toBe('firmas');
    render(<PanelFirmas />);
    await pausa();
    expect(s.validarFirmas).toHaveBeenCalledWith(1, [], false);
    expect(screen.getByText('Validez desconocida: al menos una firma necesita validación (su certificado no es de confianza)')).toBeTruthy();
    expect(screen.getByText('2 firmas')).toBeTruthy();
    expect([...document.querySelectorAll('.firma-validada .chip')].map((c) => [c.textContent, c.className])).toEqual([
      ['Identidad desconocida', 'chip chip-warn'],
      ['Válida', 'chip chip-ok'],
    ]);
    expect(screen.getByText('Aprobación · 14/12/2026 09:30 · sello de tiempo 20261214093010Z (verificado)')).toBeTruthy();
    expect(screen.getByText('Motivo: Apruebo este documento')).toBeTruthy();
    expect([...document.querySelectorAll('.campos-sin-firmar small')].map((e) => e.textContent)).toEqual([
      'página 3 · obligatorio',
      'invisible',
    ]);
    fireEvent.click(screen.getByText('Firmante F1'));
    expect(screen.getByText('Cadena: Firmante → CA Prueba (sin raíz de confianza: añádela en Preferencias › Firmas)')).toBeTruthy();
    fireEvent.click(screen.getByText('Firmante F2'));
    expect(screen.queryByText(/sin raíz de confianza/)).toBeNull();
    expect(screen.getByText('Integridad: correcta · firma criptográfica: correcta · hay revisiones posteriores')).toBeTruthy();
    expect(screen.getByText('Cambio: 1 revisión(es) posteriores').className).toBe('');
    expect(screen.getByText('ojo').className).toBe('detalle-aviso');
  });

  it('una respuesta de una revisión anterior que llega tarde se descarta', async () => {
    const { fn, llamadas } = diferido();
    servicios({ validarFirmas: fn, camposFirma: vi.fn(async () => []) });
    agregarPestana(info(1));
    render(<PanelFirmas />);
    await pausa();
    await act(() => refrescarDocumento(info(1, { revision: 2 })));
    await pausa();
    expect(llamadas).toHaveLength(2);
    await act(async () => {
      llamadas[1].resolver([firma('nueva', 'Valida')]);
      await esperar();
      llamadas[0].resolver([firma('vieja', 'NoValida')]);
      await esperar();
    });
    expect(screen.getByText('Firmante nueva')).toBeTruthy();
    expect(screen.queryByText('Firmante vieja')).toBeNull();
    expect(screen.getByText('1 firma · documento sin cambios desde la firma')).toBeTruthy();
  });

  it('forzar conserva la lista mientras valida; un error se muestra y el botón reintenta', async () => {
    const { fn, llamadas } = diferido();
    servicios({ validarFirmas: fn, camposFirma: vi.fn(async () => []) });
    agregarPestana(info(1));
    render(<PanelFirmas />);
    await pausa();
    expect(screen.getByText('Validando…')).toBeTruthy();
    await act(async () => {
      llamadas[0].rechazar('certificado de confianza ilegible: /x.crt');
      await esperar();
    });
    expect(screen.getByText('certificado de confianza ilegible: /x.crt')).toBeTruthy();
    const boton = screen.getByTitle('Validar todas las firmas (comprobando la revocación en línea)');
    await act(async () => {
      fireEvent.click(boton);
      await esperar();
    });
    expect(llamadas[1].args).toEqual([1, [], true]);
    await act(async () => {
      llamadas[1].resolver([firma('F1', 'Valida')]);
      await esperar();
    });
    fireEvent.click(boton);
    await pausa();
    expect(boton.disabled).toBe(true);
    expect(screen.getByText('Firmante F1')).toBeTruthy();
    expect(screen.queryByText('Validando…')).toBeNull();
    expect(llamadas).toHaveLength(3);
  });

  it('añadir una raíz de confianza revalida el panel abierto; sin firmas lo dice', async () => {
    const s = servicios({ validarFirmas: vi.fn(async () => []), camposFirma: vi.fn(async () => []) });
    agregarPestana(info(1));
    render(<PanelFirmas />);
    await pausa();
    expect(screen.getByText('Este documento no tiene firmas digitales.')).toBeTruthy();
    await act(() => fijarPreferencias('firmas', { raices: ['/home/ana/raiz.crt'] }));
    await pausa();
    expect(s.validarFirmas.mock.calls.map((c) => c[1])).toEqual([[], ['/home/ana/raiz.crt']]);
  });

  it('«ver la validación» de un campo firmado abre su detalle cuando llega la lista', async () => {
    servicios({ validarFirmas: vi.fn(async () => [firma('F1', 'Valida'), firma('F2', 'Valida')]), camposFirma: vi.fn(async () => []) });
    agregarPestana(info(1));
    verFirma('F2');
    render(<PanelFirmas />);
    await pausa();
    expect(document.querySelector('.firma-validada.abierta')?.dataset.campo).toBe('F2');
    expect(leerEstado().firmaPedida).toBeNull();
  });
});

describe('barra e insignias sobre un documento firmado', () => {
  const montar = (campos, validarFirmas) => {
    servicios({
      urlPagina: () => '',
      camposFirma: vi.fn(async () => campos),
      validarFirmas,
      formulario: vi.fn(async () => ({ campos: [], tiene_xfa: false, xfa_dinamico: false })),
    });
    agregarPestana(info(1));
    return render(<VistaDocumento />);
  };
  const firmadoEn = (nombre) => ({ nombre, firmado: true, obligatorio: false, cajas: [{ pagina: 0, caja: [10, 10, 110, 50] }] });

  it('sin campos firmados no hay barra ni validación', async () => {
    const validar = vi.fn(async () => []);
    const { container } = montar([{ ...firmadoEn('F1'), firmado: false }], validar);
    await pausa();
    expect(container.querySelector('.barra-firmas')).toBeNull();
    expect(validar).not.toHaveBeenCalled();
  });

  it('la barra espera, resume y lleva al panel; la insignia dice el estado y el firmante', async () => {
    const { fn, llamadas } = diferido();
    const { container } = montar([firmadoEn('F1')], fn);
    await pausa();
    expect(container.querySelector('.barra-firmas').textContent).toBe('Validando las firmas…');
    await act(async () => {
      llamadas[0].resolver([firma('F1', 'NoValida', { integridad: false })]);
      await esperar();
    });
    const barra = container.querySelector('.barra-firmas');
    expect([barra.className, barra.querySelector('span').textContent]).toEqual(['barra-firmas err', 'Al menos una firma tiene problemas.']);
    const insignia = container.querySelector('.campo-firma .insignia-firma');
    expect([insignia.className, insignia.title]).toEqual(['insignia-firma err', 'La firma tiene problemas: Firmante F1']);
    expect(container.querySelector('.campo-firma').title).toBe('«F1» firmado: ver la validación');
    fireEvent.click(screen.getByText('Panel de firmas'));
    expect(leerEstado().panelDer).toBe('firmas');
  });

  it('un error de validación se muestra en la barra', async () => {
    const { container } = montar([firmadoEn('F1')], vi.fn(async () => Promise.reject('sin memoria')));
    await pausa();
    await pausa();
    expect(container.querySelector('.barra-firmas').textContent).toContain('No se han podido validar las firmas: sin memoria');
  });
});

describe('Marca de hora', () => {
  it('confirma con el servidor preferido y abre el panel; cancelar no pide nada', async () => {
    const s = servicios({
      confirmar: vi.fn(async () => false),
      sellarDocumento: vi.fn(async () => info(1, { revision: 2 })),
    });
    agregarPestana(info(1));
    await accionApp('firmas.sellar');
    expect(s.confirmar).toHaveBeenCalledWith(
      `Se pedirá un sello de tiempo a ${preferencias.firmas.tsa} y se añadirá al documento (§12.8.5).`,
      'Marca de hora',
    );
    expect(s.sellarDocumento).not.toHaveBeenCalled();
    s.confirmar.mockResolvedValue(true);
    await accionApp('firmas.sellar');
    expect(s.sellarDocumento).toHaveBeenCalledWith(1, preferencias.firmas.tsa);
    expect(leerEstado().panelDer).toBe('firmas');
    expect(leerEstado().docs[0].info.revision).toBe(2);
  });
});
