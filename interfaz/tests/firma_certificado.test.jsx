import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { agregarPestana } from '../src/acciones/documentos.js';
import { accionApp } from '../src/acciones/acciones.js';
import { accionArrastre, terminarAnotacion } from '../src/acciones/anotaciones.js';
import { firmarCampo } from '../src/acciones/anotaciones_marcas.js';
import { olvidarFirmaPendiente } from '../src/acciones/firma.js';
import { DialogoCertificado } from '../src/componentes/DialogoCertificado.jsx';
import { ListaApariencias } from '../src/componentes/ListaApariencias.jsx';
import { VistaApariencia } from '../src/componentes/VistaApariencia.jsx';
import { Pregunta } from '../src/componentes/Pregunta.jsx';
import { fijarEstado, leerEstado, useTienda } from '../src/estado/tienda.js';
import { fijarPreferencias, preferencias } from '../src/estado/preferencias.js';
import {
  caducaPronto,
  lineaCertificado,
  lineaFormato,
  nombreCopia,
  peticionApariencia,
  rechazoArchivo,
  textosMuestra,
  zonaMinutos,
} from '../src/lib/firma.js';
import { info, reiniciar, responder, servicios } from './ayuda.js';

beforeEach(() => {
  reiniciar();
  olvidarFirmaPendiente();
});
afterEach(cleanup);

const esperar = (ms = 0) => new Promise((r) => setTimeout(r, ms));
const textos = () => leerEstado().avisos.map((a) => a.texto);
const DIA = 86400;
const ahora = Date.UTC(2026, 11, 14, 12);

const cert = (extra = {}) => ({ origen: 'archivo', nombre: 'Ana Pérez', emisor: 'CA Prueba', id: '/tmp/ana.p12', caduca: null, dn: 'cn=Ana Pérez, c=ES', ...extra });
const llavero = (extra = {}) => cert({ origen: 'llavero', id: 'AB'.repeat(20), ...extra });

describe('textos del diálogo', () => {
  it.each([
    ['sin nombre', {}, { nombre: 'Nombre Apellido', dn: 'cn=Nombre Apellido, c=ES' }],
    ['nombre con espacios y organización', { nombre: ' Ana ', organizacion: 'Acme' }, { nombre: 'Ana', dn: 'cn=Ana, o=Acme, c=ES' }],
  ])('textos de muestra %s', (_, identidad, esperado) => {
    expect(textosMuestra(identidad)).toMatchObject({ ...esperado, motivo: 'Soy el autor de este documento' });
  });

  it.each([
    ['archivo que caduca en 10 días', cert({ caduca: ahora / 1000 + 10 * DIA + 60 }), 'Emisor: CA Prueba · archivo .p12 · caduca en 10 días', true],
    ['archivo con un año por delante', cert({ caduca: ahora / 1000 + 365 * DIA }), 'Emisor: CA Prueba · archivo .p12 · caduca en 365 días', false],
    ['archivo ya caducado', cert({ caduca: ahora / 1000 - 3600 }), 'Emisor: CA Prueba · archivo .p12 · caduca en -1 días', true],
    ['almacén sin fecha', llavero(), 'Emisor: CA Prueba · almacén de certificados', false],
  ])('%s', (_, c, linea, pronto) => {
    expect(lineaCertificado(c, ahora)).toBe(linea);
    expect(caducaPronto(c, ahora)).toBe(pronto);
  });

  it.each([
    [false, false, 'PAdES B-B'],
    [false, true, 'PAdES B-T'],
    [true, false, 'PAdES B-LT'],
    [true, true, 'PAdES B-LT'],
  ])('formato con LTV %s y sello %s: %s', (ltv, sello, t) => expect(lineaFormato(ltv, sello)).toBe(t));

  it('duplicar dos veces da «(copia)» y «(copia 2)»; un hueco se reutiliza', () => {
    const uno = nombreCopia('Estándar', ['Estándar', 'Firma manuscrita']);
    const dos = nombreCopia('Estándar', ['Estándar', 'Firma manuscrita', uno]);
    expect([uno, dos]).toEqual(['Estándar (copia)', 'Estándar (copia 2)']);
    expect(nombreCopia('Estándar', ['Estándar (copia)', 'Estándar (copia 3)'])).toBe('Estándar (copia 2)');
  });

  it.each([
    [{ name: 'logo.PNG', type: '', size: 10 }, null],
    [{ name: 'firma.jpeg', type: '', size: 10 }, null],
    [{ name: 'sin_extension', type: 'application/pdf', size: 10 }, null],
    [{ name: 'dibujo.svg', type: 'image/svg+xml', size: 10 }, 'Elige un archivo PNG, JPEG o PDF.'],
    [{ name: 'foto.png.exe', type: '', size: 10 }, 'Elige un archivo PNG, JPEG o PDF.'],
    [{ name: 'grande.png', type: 'image/png', size: 3145728 }, null],
    [{ name: 'grande.png', type: 'image/png', size: 3145729 }, 'El archivo es demasiado grande (máximo 3 MB).'],
  ])('archivo %j → %j', (archivo, esperado) => expect(rechazoArchivo(archivo)).toBe(esperado));

  it.each([
    [-60, 60],
    [300, -300],
    [0, 0],
  ])('getTimezoneOffset %i da zona_minutos %i', (desfase, zona) => {
    expect(Object.is(zonaMinutos({ getTimezoneOffset: () => desfase }), zona)).toBe(true);
  });
});

describe('apariencia → petición', () => {
  const base = preferencias.firmas.apariencias[0];
  const png = 'data:image/png;base64,AQID';
  it.each([
    ['firma guardada sin firma: el nombre', { grafico: 'firma' }, null, { grafico: 'nombre', imagen: null }],
    ['firma guardada: sus bytes como imagen', { grafico: 'firma' }, new Uint8Array([9, 8]), { grafico: 'imagen', imagen: [9, 8] }],
    ['importar sin archivo: ninguno', { grafico: 'imagen' }, null, { grafico: 'ninguno', imagen: null }],
    ['importado: los bytes del archivo', { grafico: 'imagen', imagen: png }, null, { grafico: 'imagen', imagen: [1, 2, 3] }],
    ['logotipo en bytes', { logotipo: png }, null, { grafico: 'nombre', logotipo: [1, 2, 3] }],
  ])('%s', (_, cambios, firma, esperado) => {
    const pedida = vi.fn(() => firma);
    const p = peticionApariencia({ ...base, ...cambios }, pedida, 120);
    expect(p).toMatchObject({ ...esperado, zona_minutos: 120 });
    expect(pedida).toHaveBeenCalledTimes(cambios.grafico === 'firma' ? 1 : 0);
  });

  it('lleva los campos en el orden del motor; «etiquetas» se lee fuera o dentro de «mostrar»', () => {
    const p = peticionApariencia(base, () => null, 0);
    expect(Object.keys(p)).toEqual([
      'grafico', 'imagen', 'mostrar_nombre', 'mostrar_fecha', 'mostrar_motivo', 'mostrar_ubicacion',
      'mostrar_dn', 'mostrar_version', 'etiquetas', 'logotipo', 'direccion', 'zona_minutos',
    ]);
    expect(p).toMatchObject({ mostrar_nombre: true, mostrar_dn: false, etiquetas: true, direccion: 'auto' });
    const vieja = { id: 'v', nombre: 'Vieja', grafico: 'nombre', mostrar: { nombre: true, etiquetas: false }, direccion: 'rtl' };
    expect(peticionApariencia(vieja, () => null, 0)).toMatchObject({ etiquetas: false, mostrar_fecha: false, direccion: 'rtl' });
    expect(peticionApariencia({ ...vieja, etiquetas: true }, () => null, 0).etiquetas).toBe(true);
  });
});

// The shell's overlays as far as these tests need them: the dialog and the page's questions.
function Ventana() {
  const modal = useTienda((e) => e.modal);
  const dialogo = useTienda((e) => e.dialogo);
  return (
    <>
      {modal === 'certificado' && <DialogoCertificado />}
      {dialogo && <Pregunta key={dialogo.id} dialogo={dialogo} />}
    </>
  );
}

const firmado = (rev, ltv = null) => vi.fn(async () => ({ documento: info(1, { revision: rev }), ltv }));

async function abrirDialogo(s, extra = {}) {
  agregarPestana(info(1, extra));
  fijarEstado({ panelDer: null });
  const vista = render(<Ventana />);
  await act(() => accionApp('certificado.firmar'));
  await act(esperar);
  return vista;
}

const elegirAspecto = (valor) => {
  const sel = screen.getByLabelText('Aspecto de la firma');
  fireEvent.change(sel, { target: { value: valor } });
};

describe('diálogo de firma con certificado', () => {
  it('lista los certificados del almacén y firma invisible al momento', async () => {
    const s = servicios({
      certificadosSistema: vi.fn(async () => [llavero()]),
      firmarCertificado: firmado(2),
      vistaApariencia: vi.fn(async () => [137, 80, 78, 71]),
    });
    await abrirDialogo(s);
    expect(screen.getByText('doc1.pdf · página 1')).toBeTruthy();
    expect(screen.getByText('Emisor: CA Prueba · almacén de certificados')).toBeTruthy();
    expect(screen.getByText('El token puede pedir su PIN; no se guarda')).toBeTruthy();
    elegirAspecto('invisible');
    expect(screen.getByText('La firma no se verá en la página; aparece en el panel de Firmas.')).toBeTruthy();
    fireEvent.click(screen.getByLabelText(/Incluir información de validación/));
    expect(screen.getByText('PAdES B-LT')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByText('Firmar'));
      await esperar();
    });
    expect(s.firmarCertificado).toHaveBeenCalledWith(1, {
      origen: 'llavero',
      id: 'AB'.repeat(20),
      contrasena: null,
      pagina: 0,
      caja: null,
      motivo: 'Soy el autor de este documento',
      ubicacion: '',
      tsa: preferencias.firmas.tsa,
      ltv: true,
      certificar: null,
      aspecto: 'invisible',
      imagen: null,
      nombre: null,
      campo: null,
      apariencia: null,
    });
    expect(leerEstado()).toMatchObject({ modal: null, panelDer: 'firmas' });
    expect(leerEstado().docs[0].info.revision).toBe(2);
    expect(textos()).toEqual(['Documento firmado. Guárdalo para conservar la firma.']);
    expect(preferencias.firmas.aparienciaUltima).toBe('invisible');
  });

  it.each([
    [null, 'Documento firmado. Guárdalo para conservar la firma.'],
    ['LTV: 2 certificados con datos de revocación', 'Documento firmado. Guárdalo para conservar la firma.'],
    ['No se pudo añadir la información LTV: sin red', 'Documento firmado. No se pudo añadir la información LTV: sin red Guárdalo para conservar la firma.'],
  ])('el aviso tras firmar con ltv %j', async (ltv, aviso) => {
    servicios({ certificadosSistema: vi.fn(async () => [cert()]), firmarCertificado: firmado(2, ltv) });
    fijarPreferencias('firmas', { aparienciaUltima: 'invisible' });
    await abrirDialogo();
    await act(async () => {
      fireEvent.click(screen.getByText('Firmar'));
      await esperar();
    });
    expect(textos()).toEqual([aviso]);
  });

  it('sin certificados, con error o con el documento protegido no deja firmar', async () => {
    servicios({ certificadosSistema: vi.fn(async () => []) });
    await abrirDialogo();
    expect(screen.getByText('No hay certificados con clave privada en el almacén de certificados.')).toBeTruthy();
    expect(screen.getByText('Colocar firma…').disabled).toBe(true);
    cleanup();
    reiniciar();
    servicios({ certificadosSistema: vi.fn(async () => Promise.reject('p11-kit: sin módulos')) });
    await abrirDialogo();
    expect(screen.getByText('p11-kit: sin módulos')).toBeTruthy();
    expect(screen.queryByText(/No hay certificados/)).toBeNull();
    cleanup();
    reiniciar();
    servicios({ certificadosSistema: vi.fn(async () => [cert()]) });
    await abrirDialogo(null, { protegido: true });
    expect(screen.getByText(/documento protegido: no se puede firmar/)).toBeTruthy();
    expect(screen.getByText('Colocar firma…').disabled).toBe(true);
  });

  it('un .p12 se abre con su contraseña, queda elegido y la lleva en la petición', async () => {
    const s = servicios({
      certificadosSistema: vi.fn(async () => [llavero()]),
      elegirArchivo: vi.fn(async () => ['/home/ana/ana.p12']),
      certificadoArchivo: vi.fn(async (ruta, clave) =>
        clave === 'buena' ? cert({ id: ruta, caduca: Date.now() / 1000 + 10.5 * DIA }) : Promise.reject('contraseña incorrecta'),
      ),
      firmarCertificado: firmado(2),
    });
    fijarPreferencias('firmas', { aparienciaUltima: 'invisible' });
    await abrirDialogo(s);
    const { vistas, quitar } = responder([['abrir', { contrasena: 'mala' }], ['abrir', { contrasena: 'buena' }]]);
    await act(async () => {
      fireEvent.click(screen.getByText('Usar un archivo .p12 / .pfx'));
      await esperar(5);
    });
    expect(textos()).toEqual(['contraseña incorrecta']);
    await act(async () => {
      fireEvent.click(screen.getByText('Usar un archivo .p12 / .pfx'));
      await esperar(5);
    });
    quitar();
    expect(s.elegirArchivo).toHaveBeenCalledWith('Certificado (.p12 o .pfx)');
    expect(vistas.map((d) => [d.titulo, d.texto])).toEqual([
      ['Contraseña del certificado', 'ana.p12'],
      ['Contraseña del certificado', 'ana.p12'],
    ]);
    expect(screen.getByText('Emisor: CA Prueba · archivo .p12 · caduca en 10 días')).toBeTruthy();
    expect(screen.getByText('Caduca pronto')).toBeTruthy();
    expect(screen.getByText('La contraseña del certificado no se guarda')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByText('Firmar'));
      await esperar();
    });
    expect(s.firmarCertificado).toHaveBeenCalledWith(1, expect.objectContaining({ origen: 'archivo', id: '/home/ana/ana.p12', contrasena: 'buena' }));
  });

  it('tras una firma fallida el .p12 leído vuelve elegido con su contraseña; una firma lograda lo olvida', async () => {
    let falla = true;
    const s = servicios({
      certificadosSistema: vi.fn(async () => [llavero()]),
      elegirArchivo: vi.fn(async () => ['/home/ana/ana.p12']),
      certificadoArchivo: vi.fn(async (ruta) => cert({ id: ruta })),
      firmarCertificado: vi.fn(async () => (falla ? Promise.reject('el servidor de sellos no responde') : { documento: info(1, { revision: 2 }), ltv: null })),
    });
    fijarPreferencias('firmas', { aparienciaUltima: 'invisible' });
    await abrirDialogo(s);
    const { quitar } = responder([['abrir', { contrasena: 'buena' }]]);
    await act(async () => {
      fireEvent.click(screen.getByText('Usar un archivo .p12 / .pfx'));
      await esperar(5);
    });
    quitar();
    await act(async () => {
      fireEvent.click(screen.getByText('Firmar'));
      await esperar(5);
    });
    expect(s.firmarCertificado).toHaveBeenCalledTimes(1);
    expect(leerEstado().modal).toBe(null);
    // Opened again: the file certificate is listed and chosen, and signs with its password.
    falla = false;
    await act(() => accionApp('certificado.firmar'));
    await act(esperar);
    expect(s.elegirArchivo).toHaveBeenCalledTimes(1);
    const elegido = [...document.querySelectorAll('.certificado')].find((c) => c.querySelector('input').checked);
    expect(elegido.textContent).toContain('archivo .p12');
    await act(async () => {
      fireEvent.click(screen.getByText('Firmar'));
      await esperar(5);
    });
    expect(s.firmarCertificado.mock.calls[1][1]).toMatchObject({ origen: 'archivo', id: '/home/ana/ana.p12', contrasena: 'buena' });
    // After a signature that went through, the next opening starts from the store's list only.
    await act(() => accionApp('certificado.firmar'));
    await act(esperar);
    expect([...document.querySelectorAll('.certificado')].map((c) => c.textContent).some((t) => t.includes('archivo .p12'))).toBe(false);
  });

  it('un campo se firma sin dibujar, sin «Invisible», con la primera apariencia', async () => {
    const s = servicios({
      certificadosSistema: vi.fn(async () => [cert()]),
      firmarCertificado: firmado(2),
      vistaApariencia: vi.fn(async () => [1]),
    });
    fijarPreferencias('firmas', { aparienciaUltima: 'invisible' });
    agregarPestana(info(1, { paginas: [{ ancho: 612, alto: 792 }, { ancho: 612, alto: 792 }] }));
    render(<Ventana />);
    await act(async () => {
      firmarCampo({ nombre: 'Firma1', firmado: false, cajas: [{ pagina: 1, caja: [0, 0, 10, 10] }] });
      await esperar();
    });
    await act(esperar);
    expect(screen.getByText('doc1.pdf · campo «Firma1»')).toBeTruthy();
    expect([...screen.getByLabelText('Aspecto de la firma').options].map((o) => o.text)).toEqual(['Estándar', 'Firma manuscrita']);
    await act(async () => {
      fireEvent.click(screen.getByText('Firmar'));
      await esperar();
    });
    const [, p] = s.firmarCertificado.mock.calls[0];
    expect(p).toMatchObject({ pagina: 1, campo: 'Firma1', aspecto: 'estandar', caja: null });
    expect(p.apariencia).toMatchObject({ grafico: 'nombre', mostrar_nombre: true });
    expect(leerEstado().anotar).toBeNull();
  });

  it('«Colocar firma…» espera la caja: el arrastre firma con la página y la caja, una sola vez', async () => {
    const s = servicios({
      certificadosSistema: vi.fn(async () => [cert()]),
      firmarCertificado: firmado(2),
      vistaApariencia: vi.fn(async () => [1]),
    });
    await abrirDialogo(s);
    fireEvent.input(screen.getByPlaceholderText('Ciudad'), { target: { value: 'Teruel' } });
    fireEvent.change(screen.getByLabelText('Tipo de firma'), { target: { value: '2' } });
    await act(async () => {
      fireEvent.click(screen.getByText('Colocar firma…'));
      await esperar();
    });
    expect(leerEstado()).toMatchObject({ modal: null, anotar: { modo: 'certificado', fijo: false } });
    expect(textos()).toContain('Arrastra en la página para dibujar el recuadro de la firma.');
    expect(s.firmarCertificado).not.toHaveBeenCalled();
    await act(() => accionArrastre(0, [[300, 200], [100, 150]]));
    expect(s.firmarCertificado).toHaveBeenCalledTimes(1);
    expect(s.firmarCertificado.mock.calls[0][1]).toMatchObject({
      pagina: 0,
      caja: [100, 150, 300, 200],
      ubicacion: 'Teruel',
      certificar: 2,
      aspecto: 'estandar',
      apariencia: expect.objectContaining({ grafico: 'nombre' }),
    });
    expect(leerEstado().anotar).toBeNull();
    expect(preferencias.firmas.aparienciaUltima).toBe('estandar');
  });

  it.each([
    ['Escape', () => terminarAnotacion()],
    ['otro modo', () => accionApp('anotar.rectangulo')],
    ['la pestaña cerrada', () => fijarEstado({ docs: [], activo: null })],
  ])('la contraseña pendiente se olvida al salir del modo sin caja (%s)', async (_, salir) => {
    const s = servicios({
      certificadosSistema: vi.fn(async () => []),
      elegirArchivo: vi.fn(async () => ['/tmp/ana.p12']),
      certificadoArchivo: vi.fn(async (ruta) => cert({ id: ruta })),
      firmarCertificado: firmado(2),
      agregarAnotacion: vi.fn(async () => info(1, { revision: 5 })),
      autorSistema: vi.fn(async () => 'ana'),
      vistaApariencia: vi.fn(async () => [1]),
    });
    await abrirDialogo(s);
    const { quitar } = responder([['abrir', { contrasena: 'secreta' }]]);
    await act(async () => {
      fireEvent.click(screen.getByText('Usar un archivo .p12 / .pfx'));
      await esperar(5);
    });
    quitar();
    await act(async () => {
      fireEvent.click(screen.getByText('Colocar firma…'));
      await esperar();
    });
    await act(salir);
    if (!leerEstado().docs.length) agregarPestana(info(1));
    fijarEstado({ anotar: { modo: 'certificado', fijo: false } });
    await act(() => accionArrastre(0, [[10, 10], [100, 60]]));
    expect(s.firmarCertificado).not.toHaveBeenCalled();
    expect(leerEstado().anotar).toBeNull();
  });

  it('el almacén pide el PIN: se pregunta oculto y se reenvía; cancelar no avisa de nada', async () => {
    let pin = null;
    const s = servicios({
      certificadosSistema: vi.fn(async () => [llavero()]),
      firmarCertificado: vi.fn(async (id, p) => {
        if (p.contrasena == null) throw 'PIN';
        pin = p.contrasena;
        return { documento: info(1, { revision: 2 }), ltv: null };
      }),
    });
    fijarPreferencias('firmas', { aparienciaUltima: 'invisible' });
    await abrirDialogo(s);
    const { vistas, quitar } = responder([['aceptar', { pin: '1234' }]]);
    await act(async () => {
      fireEvent.click(screen.getByText('Firmar'));
      await esperar(5);
    });
    quitar();
    expect(vistas.map((d) => d.titulo)).toEqual(['PIN del almacén de certificados']);
    cleanup();
    render(<Pregunta dialogo={{ ...vistas[0], responder: () => {} }} />);
    expect(document.getElementById('campo-pin').type).toBe('password');
    expect(s.firmarCertificado).toHaveBeenCalledTimes(2);
    expect(pin).toBe('1234');
    expect(textos()).toEqual(['Documento firmado. Guárdalo para conservar la firma.']);

    cleanup();
    reiniciar();
    const s2 = servicios({ certificadosSistema: vi.fn(async () => [llavero()]), firmarCertificado: vi.fn(async () => Promise.reject('PIN')) });
    fijarPreferencias('firmas', { aparienciaUltima: 'invisible' });
    await abrirDialogo(s2);
    const r2 = responder([['cancelar', {}]]);
    await act(async () => {
      fireEvent.click(screen.getByText('Firmar'));
      await esperar(5);
    });
    r2.quitar();
    expect(s2.firmarCertificado).toHaveBeenCalledTimes(1);
    expect(textos()).toEqual([]);
    expect(leerEstado().ocupado).toBeNull();
  });

  it('Escape cierra el editor de apariencia sin cerrar el diálogo; guardar lo elige y lo guarda', async () => {
    servicios({ certificadosSistema: vi.fn(async () => [cert()]), vistaApariencia: vi.fn(async () => [1]) });
    await abrirDialogo();
    fireEvent.click(screen.getByText('Crear apariencia…'));
    expect(screen.getByRole('dialog', { name: 'Crear apariencia' })).toBeTruthy();
    fireEvent.keyDown(screen.getByLabelText('Nombre de la apariencia'), { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Crear apariencia' })).toBeNull();
    expect(leerEstado().modal).toBe('certificado');
    fireEvent.click(screen.getByText('Crear apariencia…'));
    const nombre = screen.getByLabelText('Nombre de la apariencia');
    const casos = [
      ['   ', 'Escribe un nombre para la apariencia.'],
      [' Estándar ', 'Ya hay una apariencia llamada «Estándar».'],
    ];
    for (const [t, aviso] of casos) {
      fireEvent.input(nombre, { target: { value: t } });
      fireEvent.click(screen.getByText('Guardar'));
      expect(textos().at(-1)).toBe(aviso);
    }
    fireEvent.input(nombre, { target: { value: ' Sello ' } });
    fireEvent.click(screen.getByText('Ninguno'));
    fireEvent.click(screen.getByText('Guardar'));
    const guardada = preferencias.firmas.apariencias.at(-1);
    expect(guardada).toMatchObject({ nombre: 'Sello', grafico: 'ninguno', etiquetas: true });
    expect(guardada.mostrar).not.toHaveProperty('etiquetas');
    expect(guardada.id).toMatch(/^ap-[0-9a-z]+$/);
    expect(screen.getByLabelText('Aspecto de la firma').value).toBe(guardada.id);
  });
});

describe('vista previa de una apariencia', () => {
  it('pide una sola vista 120 ms después del último cambio, con el ancho en píxeles', async () => {
    vi.useFakeTimers();
    const s = servicios({ vistaApariencia: vi.fn(async () => [137, 80, 78, 71]) });
    const ap = preferencias.firmas.apariencias[0];
    const datos = textosMuestra({});
    const { rerender } = render(<VistaApariencia apariencia={ap} datos={datos} ancho={330} />);
    expect(screen.getByText('Generando vista previa…')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(100));
    rerender(<VistaApariencia apariencia={ap} datos={{ ...datos, motivo: 'Apruebo este documento' }} ancho={330} />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(s.vistaApariencia).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(30));
    expect(s.vistaApariencia).toHaveBeenCalledTimes(1);
    const [peticion, d, ancho, alto, px] = s.vistaApariencia.mock.calls[0];
    expect([d.motivo, ancho, alto, px]).toEqual(['Apruebo este documento', 210, 70, 660]);
    expect(peticion.grafico).toBe('nombre');
    expect(screen.getByAltText('Vista previa de la firma')).toBeTruthy();
    s.vistaApariencia.mockRejectedValueOnce('logotipo ilegible');
    rerender(<VistaApariencia apariencia={{ ...ap, direccion: 'rtl' }} datos={datos} ancho={330} />);
    await act(() => vi.advanceTimersByTimeAsync(130));
    expect(screen.getByText('logotipo ilegible')).toBeTruthy();
  });

  it('«Firma guardada» sin firma pide el nombre', async () => {
    const s = servicios({ vistaApariencia: vi.fn(async () => [1]) });
    render(<VistaApariencia apariencia={preferencias.firmas.apariencias[1]} datos={textosMuestra({})} />);
    await act(() => esperar(150));
    expect(s.vistaApariencia.mock.calls[0][0].grafico).toBe('nombre');
  });
});

describe('lista de apariencias de Preferencias', () => {
  it('duplicar, eliminar y la última que no se puede quitar', async () => {
    servicios({ vistaApariencia: vi.fn(async () => [1]) });
    let lista = preferencias.firmas.apariencias;
    const cambiar = vi.fn((l) => {
      lista = l;
      vista.rerender(<ListaApariencias lista={lista} cambiar={cambiar} />);
    });
    const vista = render(<ListaApariencias lista={lista} cambiar={cambiar} />);
    const nombres = () => screen.getAllByRole('option').map((o) => o.textContent);
    fireEvent.click(screen.getByText('Duplicar'));
    fireEvent.click(screen.getByText('Estándar'));
    fireEvent.click(screen.getByText('Duplicar'));
    expect(nombres()).toEqual(['Estándar', 'Firma manuscrita', 'Estándar (copia)', 'Estándar (copia 2)']);
    expect(new Set(lista.map((a) => a.id)).size).toBe(4);
    expect(screen.getByRole('option', { selected: true }).textContent).toBe('Estándar (copia 2)');
    for (let i = 0; i < 3; i++) fireEvent.click(screen.getByText('Eliminar'));
    expect(nombres()).toEqual(['Estándar (copia)']);
    const eliminar = screen.getByText('Eliminar');
    expect([eliminar.disabled, eliminar.title]).toEqual([true, 'Tiene que quedar al menos una']);
    expect(preferencias.firmas.apariencias).toHaveLength(2);
  });
});
