import { beforeEach, describe, expect, it, vi } from 'vitest';
import { accionApp } from '../src/acciones/acciones.js';
import { agregarPestana } from '../src/acciones/documentos.js';
import { preferencias } from '../src/estado/preferencias.js';
import { leerEstado } from '../src/estado/tienda.js';
import { fechaPdf, propiedadesCambiadas, textoPropiedades } from '../src/lib/propiedades.js';
import { textoEstadoSeguridad } from '../src/lib/seguridad.js';
import { info, reiniciar, responder, servicios } from './ayuda.js';

beforeEach(reiniciar);

describe('fechaPdf', () => {
  it.each([
    ['D:20240315', '15/03/2024'],
    ['D:2024031514', '15/03/2024 14:00'],
    ["D:20240315143005+01'00'", '15/03/2024 14:30'],
    ['x D:19991231235959Z', '31/12/1999 23:59'],
    ['2024-03-15', '—'],
    [null, '—'],
  ])('%j', (t, esperado) => expect(fechaPdf(t)).toBe(esperado));
});

describe('propiedadesCambiadas', () => {
  const leidas = { titulo: 'Informe', autor: null, asunto: 'X', palabras_clave: '' };
  const campos = { titulo: 'Informe', autor: '', asunto: 'X', palabras: '' };
  it.each([
    ['sin cambios no manda nada', {}, null],
    ['solo espacios en un campo ausente no cuenta', { autor: '   ' }, null],
    ['vaciar el título lo manda vacío con el resto como estaba', { titulo: ' ' }, { titulo: '', autor: '', asunto: 'X', palabras: '' }],
    ['un texto se manda tal cual, sin recortar', { autor: ' Ana ' }, { titulo: 'Informe', autor: ' Ana ', asunto: 'X', palabras: '' }],
  ])('%s', (_, cambios, esperado) => expect(propiedadesCambiadas(leidas, { ...campos, ...cambios })).toEqual(esperado));
});

describe('textos de propiedades y seguridad', () => {
  it('el resumen de propiedades', () => {
    expect(
      textoPropiedades({ version_pdf: '1.7', paginas: 3, cifrado: false, creacion: 'D:20240315', modificacion: null, creador: null, productor: 'Plumara' }),
    ).toBe('PDF 1.7 · 3 páginas · sin cifrar · Creado: 15/03/2024 · Modificado: — · Aplicación: — · Productor: Plumara');
  });

  const permisos = { impresion: 'BajaResolucion', cambios: 'Ninguno', copiar: false, accesibilidad: true };
  it.each([
    ['sin protección', { protegido: false }, 'Sin seguridad: cualquiera puede abrir, imprimir, copiar y modificar el documento.'],
    [
      'con restricciones bloqueadas',
      { protegido: true, metodo: 'AES de 256 bits', requiere_apertura: true, permisos, restringe: true, permisos_desbloqueados: false },
      'Método: AES de 256 bits · Contraseña de apertura: sí · Impresión: Baja resolución (150 ppp) · Cambios permitidos: Ninguno · ' +
        'Copiar contenido: no permitido · Lectores de pantalla: permitido · Para cambiar algo restringido se pedirá la contraseña de permisos.',
    ],
    [
      'desbloqueado, sin método',
      { protegido: true, metodo: null, requiere_apertura: false, permisos, restringe: true, permisos_desbloqueados: true },
      'Método: desconocido · Contraseña de apertura: no · Impresión: Baja resolución (150 ppp) · Cambios permitidos: Ninguno · ' +
        'Copiar contenido: no permitido · Lectores de pantalla: permitido · Permisos desbloqueados con la contraseña de permisos.',
    ],
  ])('%s', (_, e, texto) => expect(textoEstadoSeguridad(e)).toBe(texto));
});

describe('acciones de protección, propiedades y adjuntos', () => {
  const avisos = () => leerEstado().avisos.map((a) => a.texto);

  it('proteger un documento ya protegido avisa y no pregunta', async () => {
    servicios({});
    agregarPestana(info(1, { protegido: true }));
    await accionApp('seguridad.proteger');
    expect(leerEstado().dialogo).toBeNull();
    expect(avisos()).toEqual(['El documento ya está protegido. Quita antes la seguridad actual (Proteger un PDF › Quitar seguridad).']);
  });

  it('proteger manda las dos contraseñas tal cual y los permisos elegidos', async () => {
    const s = servicios({ protegerDocumento: vi.fn(async (id) => info(id, { protegido: true, modificado: true })) });
    agregarPestana(info(1));
    const { quitar } = responder([['proteger', { apertura: '', permisos: 'p', impresion: 'No', cambios: 'Ninguno', copiar: false, accesibilidad: true }]]);
    await accionApp('seguridad.proteger');
    expect(s.protegerDocumento).toHaveBeenCalledWith(1, '', 'p', { impresion: 'No', cambios: 'Ninguno', copiar: false, accesibilidad: true });
    expect(avisos()).toContain('Protección preparada: se aplicará al guardar el documento.');
    quitar();
  });

  it.each([
    ['con confirmación rechazada no quita nada', true, false, 0],
    ['con confirmación aceptada quita', true, true, 1],
    ['sin confirmación quita', false, false, 1],
  ])('quitar la seguridad %s', async (_, confirmar, acepta, veces) => {
    preferencias.seguridad.confirmarQuitarSeguridad = confirmar;
    const s = servicios({
      confirmar: vi.fn(async () => acepta),
      quitarSeguridad: vi.fn(async (id) => info(id, { modificado: true })),
    });
    agregarPestana(info(1, { protegido: true }));
    await accionApp('seguridad.quitar');
    expect(s.confirmar).toHaveBeenCalledTimes(confirmar ? 1 : 0);
    expect(s.quitarSeguridad).toHaveBeenCalledTimes(veces);
  });

  it('«Aplicar» sin cambios en las propiedades no manda nada', async () => {
    const leidas = { titulo: 'T', autor: null, asunto: null, palabras_clave: null, version_pdf: '1.4', paginas: 1, cifrado: false };
    const s = servicios({ propiedades: vi.fn(async () => leidas), fijarPropiedades: vi.fn() });
    agregarPestana(info(1));
    const { vistas, quitar } = responder([['aplicar', { titulo: 'T', autor: '', asunto: '', palabras: '' }]]);
    await accionApp('documento.propiedades');
    expect(vistas[0].campos.map((c) => [c.etiqueta, c.valor])).toEqual([['Título', 'T'], ['Autor', ''], ['Asunto', ''], ['Palabras clave', '']]);
    expect(s.fijarPropiedades).not.toHaveBeenCalled();
    quitar();
  });

  it('adjuntar sin elegir nada termina; con un archivo abre el panel de adjuntos', async () => {
    const s = servicios({
      elegirArchivo: vi.fn().mockResolvedValueOnce([]).mockResolvedValueOnce(['/tmp/f.xml']),
      agregarAdjunto: vi.fn(async (id) => info(id, { revision: 2 })),
    });
    agregarPestana(info(1));
    leerEstado().panelDer = 'marcadores';
    await accionApp('adjunto.agregar');
    expect(s.agregarAdjunto).not.toHaveBeenCalled();
    await accionApp('adjunto.agregar');
    expect(s.agregarAdjunto).toHaveBeenCalledWith(1, '/tmp/f.xml', null);
    expect(leerEstado().panelDer).toBe('adjuntos');
  });
});
