// The OCR panel's actions: recognise the active document, show the doubtful words of the last
// recognition, and remove the recognised text.
import { avisar, documentoActivo, fijarEstado, leerEstado, preguntar } from '../estado/tienda.js';
import {
  conAvance,
  opcionesIdioma,
  paginasElegidas,
  progresoInicial,
  resultadoDudosa,
  textoResultado,
} from '../lib/ocr.js';
import { escuchar } from '../lib/puente.js';
import { servicios } from '../servicios.js';
import { aplicarCambio, CANCELADO, mostrarError } from './cambios.js';
import { irAPagina, puenteVista } from './vista.js';

export const SIN_MODELOS =
  'No se encuentran los modelos de idioma de Tesseract (paquete tesseract-ocr-spa o PLUMARA_TESSDATA).';

const mitad = 'mitad';

// The engine's answer when the recognition was called off.
export const RECONOCIMIENTO_CANCELADO = 'reconocimiento de texto cancelado';
const RECONOCIENDO = 'Reconociendo texto…';

function camposReconocer(idiomas, doc) {
  const total = doc.info.paginas.length;
  return [
    { id: 'idioma', etiqueta: 'Idioma del documento', tipo: 'select', valor: idiomas[0]?.valor ?? 'spa', opciones: idiomas },
    {
      id: 'paginas',
      etiqueta: 'Páginas',
      tipo: 'select',
      valor: 'todas',
      ancho: mitad,
      opciones: [
        { valor: 'todas', etiqueta: 'Todas' },
        { valor: 'actual', etiqueta: `Página actual (${doc.pagina + 1})` },
        { valor: 'intervalo', etiqueta: 'Intervalo…' },
      ],
    },
    { id: 'intervalo', etiqueta: 'Intervalo (p. ej. 1-3, 5)', tipo: 'texto', valor: `1-${total}`, ancho: mitad },
    {
      id: 'ppp',
      etiqueta: 'Resolución de análisis',
      tipo: 'select',
      valor: '300',
      opciones: [
        { valor: '200', etiqueta: '200 ppp (más rápido)' },
        { valor: '300', etiqueta: '300 ppp (recomendado)' },
        { valor: '400', etiqueta: '400 ppp (texto pequeño)' },
      ],
    },
    { id: 'forzar', etiqueta: 'Reconocer también las páginas que ya tienen texto', tipo: 'casilla', valor: false },
  ];
}

export const alternarDudosas = () => fijarEstado((e) => ({ ocrVerDudosas: !e.ocrVerDudosas }));

async function reconocer() {
  const doc = documentoActivo();
  if (!doc) {
    avisar('Abre un documento primero.', 'info');
    return;
  }
  // One at a time: its Tesseracts take every processor.
  if (leerEstado().ocrProgreso) {
    avisar('Ya hay un reconocimiento de texto en curso.', 'info');
    return;
  }
  const codigos = await servicios.ocrIdiomas().catch(() => []);
  if (!Array.isArray(codigos) || !codigos.length) {
    mostrarError(SIN_MODELOS);
    return;
  }
  const { boton, valores } = await preguntar({
    titulo: 'Reconocer texto',
    texto:
      'Añade una capa de texto invisible bajo la imagen de las páginas digitalizadas para poder buscar, seleccionar y copiar.',
    campos: camposReconocer(opcionesIdioma(codigos), doc),
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Reconocer', valor: 'reconocer', principal: true },
    ],
  });
  if (boton !== 'reconocer') return;
  const paginas = paginasElegidas(valores, doc.pagina, doc.info.paginas.length);
  if (paginas === undefined) {
    mostrarError('Intervalo de páginas no válido.');
    return;
  }
  let resultado = null;
  let cancelado = false;
  // The engine reports each page as it starts and ends ("ocr-progreso"): the panel lists them and
  // the busy text counts them.
  fijarEstado({ ocrProgreso: progresoInicial(doc.info.id, paginas ?? doc.info.paginas.map((_, i) => i)) });
  const dejar = escuchar('ocr-progreso', (evento) =>
    fijarEstado((e) => {
      const ocrProgreso = conAvance(e.ocrProgreso, evento);
      const contar = ocrProgreso !== e.ocrProgreso && e.ocupado?.startsWith(RECONOCIENDO);
      return contar ? { ocrProgreso, ocupado: `${RECONOCIENDO} ${ocrProgreso.hechas}/${ocrProgreso.total}` } : { ocrProgreso };
    }),
  );
  try {
    await aplicarCambio(RECONOCIENDO, async (d) => {
      try {
        resultado = await servicios.ocrReconocer(d.info.id, valores.idioma || 'spa', paginas, !!valores.forzar, Number(valores.ppp));
      } catch (e) {
        if (e !== RECONOCIMIENTO_CANCELADO) throw e;
        cancelado = true;
        throw CANCELADO;
      }
      return resultado.documento;
    });
  } finally {
    dejar();
    fijarEstado({ ocrProgreso: null });
  }
  if (cancelado) avisar('Reconocimiento cancelado: el documento no ha cambiado.', 'info');
  if (!resultado) return;
  fijarEstado({ ocrDudosas: resultado.dudosas });
  const r = await preguntar({
    titulo: 'Texto reconocido',
    texto: textoResultado(resultado),
    botones: [
      { etiqueta: 'Cerrar', valor: 'cerrar' },
      ...(resultado.dudosas.length ? [{ etiqueta: 'Revisar dudosas', valor: 'revisar', principal: true }] : []),
    ],
  });
  if (r.boton === 'revisar') fijarEstado({ ocrVerDudosas: true });
}

// Asks the engine to stop the recognition going on; its answer ends `reconocer`.
export async function cancelarOcr() {
  const p = leerEstado().ocrProgreso;
  if (!p || p.cancelando) return;
  fijarEstado((e) => ({ ocrProgreso: e.ocrProgreso && { ...e.ocrProgreso, cancelando: true } }));
  try {
    await servicios.ocrCancelar(p.id);
  } catch (e) {
    mostrarError(e);
  }
}

async function quitar() {
  if (!documentoActivo()) {
    avisar('Abre un documento primero.', 'info');
    return;
  }
  const si = await servicios
    .confirmar('¿Quitar la capa de texto reconocido de todo el documento?', 'Quitar texto reconocido')
    .catch(() => false);
  if (!si) return;
  await aplicarCambio('Quitando…', (d) => servicios.ocrQuitar(d.info.id));
}

// Goes to the word's page, centres its box a moment later (once the page is laid out) and shows it
// as the search bar's one hit.
export function irADudosa(d) {
  irAPagina(d.pagina);
  setTimeout(() => puenteVista.centrar(d.pagina, d.caja), 60);
  fijarEstado((e) => ({
    busqueda: { ...e.busqueda, abierta: true, consulta: d.texto, resultados: [resultadoDudosa(d)], actual: 0, buscando: false },
  }));
}

export const ACCIONES_OCR = {
  'ocr.reconocer': reconocer,
  'ocr.dudosas': alternarDudosas,
  'ocr.quitar': quitar,
};
