// The export panel's actions: pages as images, the text, and office files, each for the active
// document.
import { avisar, documentoActivo, fijarEstado, leerEstado, preguntar } from '../estado/tienda.js';
import { escuchar } from '../lib/puente.js';
import { servicios } from '../servicios.js';
import { conOcupado, mostrarError } from './cambios.js';

export const FORMATOS_OFICINA = {
  docx: 'Documento de Word',
  xlsx: 'Libro de Excel',
  pptx: 'Presentación de PowerPoint',
  rtf: 'Texto enriquecido',
  html: 'Página web',
};

// The panel's choices: id, label, sub-choices (the first is the default).
export const OPCIONES_EXPORTAR = [
  { id: 'word', etiqueta: 'Microsoft Word', sub: ['Documento de Word (*.docx)'] },
  { id: 'ppt', etiqueta: 'Microsoft PowerPoint', sub: ['Presentación (*.pptx)'] },
  { id: 'excel', etiqueta: 'Hoja de cálculo', sub: ['Libro de Excel (*.xlsx)'] },
  { id: 'img', etiqueta: 'Formato de imagen', sub: ['JPEG', 'PNG', 'TIFF'] },
  { id: 'otro', etiqueta: 'Otro formato', sub: ['Texto enriquecido (*.rtf)', 'Texto (*.txt)', 'HTML'] },
];

const conExtension = (nombre, ext) => nombre.replace(/\.pdf$/i, '') + `.${ext}`;
const nombreDeRuta = (ruta) => ruta.slice(Math.max(ruta.lastIndexOf('/'), ruta.lastIndexOf('\\')) + 1);

function activo() {
  const doc = documentoActivo();
  if (!doc) avisar('Abre un documento primero.', 'info');
  return doc;
}

export function textoImagenes(n) {
  return `${n} imagen${n === 1 ? '' : 'es'} exportada${n === 1 ? '' : 's'}.`;
}

export async function exportarImagenes(formato) {
  const doc = activo();
  if (!doc) return;
  const { boton, valores } = await preguntar({
    titulo: `Exportar a ${formato.toUpperCase()}`,
    campos: [
      {
        id: 'dpi',
        etiqueta: 'Resolución (ppp)',
        tipo: 'select',
        valor: '150',
        opciones: [72, 96, 150, 200, 300, 600].map((v) => ({ valor: String(v), etiqueta: String(v) })),
      },
      {
        id: 'rango',
        etiqueta: 'Páginas',
        tipo: 'select',
        valor: 'todas',
        opciones: [
          { valor: 'todas', etiqueta: 'Todas' },
          { valor: 'actual', etiqueta: `Solo la actual (${doc.pagina + 1})` },
        ],
      },
    ],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Elegir carpeta…', valor: 'elegir', principal: true },
    ],
  });
  if (boton !== 'elegir') return;
  let carpeta;
  try {
    carpeta = await servicios.elegirCarpeta('Carpeta de destino');
  } catch (e) {
    mostrarError(e);
    return;
  }
  if (!carpeta) return;
  const tipo = formato === 'PNG' ? 'Png' : formato === 'TIFF' ? 'Tiff' : 'Jpeg';
  const paginas = valores.rango === 'actual' ? [doc.pagina] : null;
  // The engine reports each page written ("exportacion-progreso"): the busy text counts them.
  const dejar = escuchar('exportacion-progreso', ({ hechas, total }) => {
    if (leerEstado().ocupado?.startsWith('Exportando…')) fijarEstado({ ocupado: `Exportando… ${hechas}/${total}` });
  });
  let escritas;
  try {
    escritas = await conOcupado('Exportando…', () =>
      servicios.exportarImagenes(doc.info.id, carpeta, tipo, Number(valores.dpi), paginas),
    );
  } finally {
    dejar();
  }
  if (escritas) avisar(textoImagenes(escritas.length), 'ok');
}

export async function exportarTexto() {
  const doc = activo();
  if (!doc) return;
  let ruta;
  try {
    ruta = await servicios.elegirDestino(conExtension(doc.info.nombre, 'txt'), 'Exportar texto');
  } catch (e) {
    mostrarError(e);
    return;
  }
  if (!ruta) return;
  const hecho = await conOcupado('Exportando…', async () => {
    await servicios.exportarTexto(doc.info.id, ruta);
    return true;
  });
  if (hecho) avisar('Texto exportado.', 'ok');
}

export async function exportarOficina(formato) {
  const doc = activo();
  if (!doc) return;
  const nombre = FORMATOS_OFICINA[formato];
  let ruta = null;
  try {
    ruta = await servicios.elegirDestinoCon(conExtension(doc.info.nombre, formato), `Exportar a ${nombre}`, [
      { nombre, extensiones: [formato] },
    ]);
  } catch {
    return;
  }
  if (!ruta) return;
  const hecho = await conOcupado(`Exportando a ${nombre}…`, async () => {
    await servicios.exportarOficina(doc.info.id, formato, ruta);
    return true;
  });
  if (hecho) avisar(`Exportado: ${nombreDeRuta(ruta)}`, 'ok');
}

// The "Exportar" button: what the chosen entry and sub-choice run.
export function exportar(opcion, sub) {
  if (opcion === 'img') return exportarImagenes(sub);
  if (sub === 'Texto (*.txt)') return exportarTexto();
  if (opcion === 'word') return exportarOficina('docx');
  if (opcion === 'excel') return exportarOficina('xlsx');
  if (opcion === 'ppt') return exportarOficina('pptx');
  if (sub.startsWith('HTML')) return exportarOficina('html');
  if (sub.startsWith('Texto enriquecido')) return exportarOficina('rtf');
  return undefined;
}
