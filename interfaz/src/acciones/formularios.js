// Form fields of the active document: the form per revision, filling a control, drawing a new
// field, deleting one, and the form-data and comment-data actions.
import { useEffect, useState } from 'preact/hooks';
import { servicios } from '../servicios.js';
import { avisar, documentoActivo, preguntar } from '../estado/tienda.js';
import { campoNuevo, cambiaValor, nombreXfdf, preguntasNuevoCampo } from '../lib/formularios.js';
import { aplicarCambio, conOcupado, mostrarError } from './cambios.js';
import { empezarAnotacion, registrarArrastre, trasUsar } from './anotaciones.js';

// One answer per document id and revision; a failed load is forgotten for a retry.
const formas = new Map();

export function cargarFormulario(info) {
  const clave = `${info.id}:${info.revision}`;
  let p = formas.get(clave);
  if (!p) {
    p = Promise.resolve()
      .then(() => servicios.formulario(info.id))
      .then((f) => ({
        campos: Array.isArray(f?.campos) ? f.campos : [],
        tiene_xfa: !!f?.tiene_xfa,
        xfa_dinamico: !!f?.xfa_dinamico,
      }))
      .catch((e) => {
        if (formas.get(clave) === p) formas.delete(clave);
        throw e;
      });
    formas.set(clave, p);
    if (formas.size > 20) formas.delete(formas.keys().next().value);
  }
  return p;
}

// For tests: forget every loaded form.
export const olvidarFormularios = () => formas.clear();

// The form of a document while `cargar` holds, reloaded per id and revision; null while loading,
// after an error, or when not asked for.
export function useFormulario(info, cargar = true) {
  const [forma, fijar] = useState(null);
  useEffect(() => {
    if (!info || !cargar) {
      fijar(null);
      return undefined;
    }
    let vigente = true;
    cargarFormulario(info).then(
      (f) => vigente && fijar(f),
      () => vigente && fijar(null),
    );
    return () => {
      vigente = false;
    };
  }, [info?.id, info?.revision, cargar]);
  return forma;
}

// Commits a control's value when it differs from the field's.
export async function rellenarCampo(campo, valor) {
  if (!cambiaValor(campo, valor)) return undefined;
  return aplicarCambio('Rellenando…', (doc) => servicios.rellenarCampos(doc.info.id, [[campo.nombre, valor]]));
}

// The drag of the mode `campo`: the dialog "Nuevo campo", then `crear_campo` with the box.
export async function crearCampo(pagina, tipo, caja) {
  const { boton, valores } = await preguntar({
    titulo: 'Nuevo campo',
    campos: preguntasNuevoCampo(tipo, caja[3] - caja[1], Date.now()),
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Crear', valor: 'crear', principal: true },
    ],
  });
  if (boton !== 'crear') return undefined;
  const campo = campoNuevo(tipo, pagina, caja, valores);
  if (!campo) return undefined;
  const info = await aplicarCambio('Creando campo…', (doc) => servicios.crearCampo(doc.info.id, campo));
  if (info) trasUsar({ panel: false });
  return info;
}

registrarArrastre('campo', (pagina, caja, _puntos, modo) => crearCampo(pagina, modo.campo, caja));

export async function eliminarCampo(campos) {
  if (!campos.length) return undefined;
  const { boton, valores } = await preguntar({
    titulo: 'Eliminar campo',
    campos: [
      {
        id: 'n',
        etiqueta: 'Campo',
        tipo: 'select',
        valor: campos[0].nombre,
        opciones: campos.map((c) => ({ valor: c.nombre, etiqueta: c.nombre })),
      },
    ],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Eliminar', valor: 'eliminar', principal: true },
    ],
  });
  if (boton !== 'eliminar' || !valores.n) return undefined;
  return aplicarCambio('Eliminando campo…', (doc) => servicios.eliminarCampo(doc.info.id, valores.n));
}

function activo() {
  const doc = documentoActivo();
  if (!doc) avisar('Abre un documento primero.', 'info');
  return doc;
}

// Dialogs of the shell: a failure is shown and counts as cancelled.
async function dialogo(abrir) {
  try {
    return await abrir();
  } catch (e) {
    mostrarError(e);
    return null;
  }
}

const FILTRO_XFDF = [{ nombre: 'Datos XFDF', extensiones: ['xfdf'] }];

async function confirmarYCambiar(mensaje, titulo, ocupado, cambio) {
  if (!activo()) return undefined;
  if (!(await dialogo(() => servicios.confirmar(mensaje, titulo)))) return undefined;
  return aplicarCambio(ocupado, cambio);
}

// Writes a file from the active document; the notice shows only after a success.
async function exportar(titulo, exportarA, hecho) {
  const doc = activo();
  if (!doc) return;
  const ruta = await dialogo(() => servicios.elegirDestinoCon(nombreXfdf(doc.info.nombre), titulo, FILTRO_XFDF));
  if (!ruta) return;
  const ok = await conOcupado('Exportando…', async () => {
    await exportarA(doc.info.id, ruta);
    return true;
  });
  if (ok) avisar(hecho, 'ok');
}

async function importar(titulo, importarDe) {
  if (!activo()) return undefined;
  const [ruta] = (await dialogo(() => servicios.elegirArchivo(titulo))) ?? [];
  if (!ruta) return undefined;
  return aplicarCambio('Importando…', (doc) => importarDe(doc.info.id, ruta));
}

export const ACCIONES_FORMULARIOS = {
  'campo.': (tipo) => empezarAnotacion('campo', tipo),
  'formulario.borrar': () =>
    confirmarYCambiar('¿Borrar los valores de todos los campos del formulario?', 'Borrar formulario', 'Borrando…', (doc) =>
      servicios.borrarFormulario(doc.info.id),
    ),
  'formulario.aplanar': () =>
    confirmarYCambiar(
      'Aplanar convierte los campos en contenido fijo de la página: ya no se podrán rellenar. ¿Continuar?',
      'Aplanar formulario',
      'Aplanando…',
      (doc) => servicios.aplanarFormulario(doc.info.id),
    ),
  'formulario.exportar': () =>
    exportar('Exportar datos del formulario', (id, ruta) => servicios.exportarDatosFormulario(id, ruta), 'Datos del formulario exportados.'),
  'formulario.importar': () =>
    importar('Importar datos (XFDF o JSON)', (id, ruta) => servicios.importarDatosFormulario(id, ruta)),
  'comentarios.exportar': () =>
    exportar('Exportar comentarios', (id, ruta) => servicios.exportarXfdf(id, ruta), 'Comentarios exportados en XFDF.'),
  'comentarios.importar': () => importar('Importar comentarios (XFDF)', (id, ruta) => servicios.importarXfdf(id, ruta)),
  'comentarios.aplanar': () =>
    confirmarYCambiar(
      'Aplanar convierte los comentarios en contenido fijo de las páginas. ¿Continuar?',
      'Aplanar comentarios',
      'Aplanando…',
      (doc) => servicios.aplanarAnotaciones(doc.info.id, null),
    ),
};
