// Password protection, the security status and removing protection of the active document. The
// settings take effect when the document is saved.
import { preferencias } from '../estado/preferencias.js';
import { avisar, documentoActivo, preguntar } from '../estado/tienda.js';
import { CAMBIOS, IMPRESION, textoEstadoSeguridad } from '../lib/seguridad.js';
import { servicios } from '../servicios.js';
import { aplicarCambio, mostrarError } from './cambios.js';

function conDocumento() {
  const doc = documentoActivo();
  if (!doc) avisar('Abre un documento primero.', 'info');
  return doc;
}

const opciones = (tabla) => tabla.map(([valor, etiqueta]) => ({ valor, etiqueta }));

async function proteger() {
  const doc = conDocumento();
  if (!doc) return;
  if (doc.info.protegido) {
    avisar('El documento ya está protegido. Quita antes la seguridad actual (Proteger un PDF › Quitar seguridad).');
    return;
  }
  const { boton, valores } = await preguntar({
    titulo: 'Proteger con contraseña',
    texto: 'Cifrado AES de 256 bits. La protección se aplica al guardar.',
    campos: [
      { id: 'apertura', etiqueta: 'Contraseña para abrir el documento (opcional)', tipo: 'texto', valor: '' },
      { id: 'permisos', etiqueta: 'Contraseña de permisos (opcional)', tipo: 'texto', valor: '' },
      { id: 'impresion', etiqueta: 'Impresión permitida', tipo: 'select', valor: 'AltaResolucion', opciones: opciones(IMPRESION) },
      { id: 'cambios', etiqueta: 'Cambios permitidos', tipo: 'select', valor: 'Todos', opciones: opciones(CAMBIOS) },
      { id: 'copiar', etiqueta: 'Permitir copiar texto, imágenes y otro contenido', tipo: 'casilla', valor: true },
      { id: 'accesibilidad', etiqueta: 'Permitir el acceso de lectores de pantalla', tipo: 'casilla', valor: true },
    ],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Proteger', valor: 'proteger', principal: true },
    ],
  });
  if (boton !== 'proteger') return;
  const permisos = {
    impresion: valores.impresion,
    cambios: valores.cambios,
    copiar: !!valores.copiar,
    accesibilidad: !!valores.accesibilidad,
  };
  const info = await aplicarCambio('Protegiendo…', (d) =>
    servicios.protegerDocumento(d.info.id, valores.apertura ?? '', valores.permisos ?? '', permisos),
  );
  if (info) avisar('Protección preparada: se aplicará al guardar el documento.', 'ok', 6000);
}

async function estado() {
  const doc = conDocumento();
  if (!doc) return;
  let e;
  try {
    e = await servicios.estadoSeguridad(doc.info.id);
  } catch (err) {
    mostrarError(err);
    return;
  }
  await preguntar({
    titulo: 'Seguridad del documento',
    texto: textoEstadoSeguridad(e),
    botones: [{ etiqueta: 'Cerrar', valor: 'cerrar', principal: true }],
  });
}

async function quitar() {
  const doc = conDocumento();
  if (!doc) return;
  if (!doc.info.protegido) {
    avisar('Este documento no está protegido.');
    return;
  }
  if (preferencias.seguridad.confirmarQuitarSeguridad) {
    const si = await servicios
      .confirmar('¿Quitar la seguridad? El documento se guardará sin contraseña ni restricciones.', 'Quitar seguridad')
      .catch(() => false);
    if (!si) return;
  }
  const info = await aplicarCambio('Quitando seguridad…', (d) => servicios.quitarSeguridad(d.info.id));
  if (info) avisar('Seguridad quitada. Se aplicará al guardar.', 'ok');
}

export const ACCIONES_SEGURIDAD = {
  'seguridad.proteger': proteger,
  'seguridad.estado': estado,
  'seguridad.quitar': quitar,
};
