// The page actions: rotate, delete, insert, extract, replace, split, crop, relabel and page
// properties of the active document.
import { aPuntos, formatoMedida, preferencias } from '../estado/preferencias.js';
import { avisar, documentoActivo, leerEstado, preguntar } from '../estado/tienda.js';
import {
  contar,
  listaPaginas,
  nDivision,
  nombreExtraidas,
  numero,
  paginasObjetivo,
  rangosEtiquetas,
} from '../lib/paginas.js';
import { nombreDeRuta } from '../lib/texto.js';
import { servicios } from '../servicios.js';
import { aplicarCambio, conOcupado } from './cambios.js';

const objetivo = (doc) => paginasObjetivo(doc, leerEstado().herramienta);
const CANCELAR = { etiqueta: 'Cancelar', valor: 'cancelar' };
const principal = (etiqueta) => ({ etiqueta, valor: 'aceptar', principal: true });

// The active document, or a notice and null.
function conDocumento() {
  const doc = documentoActivo();
  if (!doc) avisar('Abre un documento primero.', 'info');
  return doc;
}

// A failing dialog counts as no choice.
const elegir = (p, vacio) => p.catch(() => vacio);

const girar = (grados) => () =>
  aplicarCambio('Girando…', (d) => servicios.girar(d.info.id, objetivo(d), grados));

async function eliminar() {
  const doc = conDocumento();
  if (!doc) return;
  const paginas = objetivo(doc);
  const mensaje = `¿Eliminar ${contar(paginas.length, 'página')} (${listaPaginas(paginas)})?`;
  if (!(await elegir(servicios.confirmar(mensaje, 'Eliminar páginas'), false))) return;
  await aplicarCambio('Eliminando…', (d) => servicios.eliminar(d.info.id, paginas));
}

async function insertar() {
  const doc = conDocumento();
  if (!doc) return;
  const [ruta] = await elegir(servicios.elegirPdf(false, 'Insertar páginas de…'), []);
  if (!ruta) return;
  const posicion = Math.max(...objetivo(doc)) + 1;
  await aplicarCambio('Insertando…', (d) => servicios.insertarDesdeArchivo(d.info.id, ruta, posicion));
}

const insertarBlanco = () =>
  aplicarCambio('Insertando…', (d) => servicios.insertarEnBlanco(d.info.id, Math.max(...objetivo(d)) + 1, d.pagina));

async function extraer() {
  const doc = conDocumento();
  if (!doc) return;
  const paginas = objetivo(doc);
  const { boton, valores } = await preguntar({
    titulo: 'Extraer páginas',
    texto: `Se extraerán ${contar(paginas.length, 'página')} (${listaPaginas(paginas)}) a un PDF nuevo.`,
    campos: [
      { id: 'eliminar', etiqueta: 'Eliminar las páginas del documento después de extraerlas', tipo: 'casilla', valor: false },
    ],
    botones: [CANCELAR, principal('Extraer…')],
  });
  if (boton !== 'aceptar') return;
  const destino = await elegir(
    servicios.elegirDestino(nombreExtraidas(doc.info.nombre), 'Guardar páginas extraídas'),
    null,
  );
  if (!destino) return;
  const info = await aplicarCambio('Extrayendo…', (d) =>
    servicios.extraer(d.info.id, paginas, destino, !!valores.eliminar),
  );
  if (info) avisar(`Páginas extraídas en ${nombreDeRuta(destino)}`, 'ok');
}

async function reemplazar() {
  const doc = conDocumento();
  if (!doc) return;
  const [ruta] = await elegir(servicios.elegirPdf(false, 'Reemplazar con páginas de…'), []);
  if (!ruta) return;
  const paginas = objetivo(doc);
  const { boton, valores } = await preguntar({
    titulo: 'Reemplazar páginas',
    texto: `Se sustituirán ${contar(paginas.length, 'página')} (${listaPaginas(paginas)}) por páginas de «${nombreDeRuta(ruta)}».`,
    campos: [{ id: 'desde', etiqueta: 'Desde la página del archivo de origen', tipo: 'numero', valor: 1, min: 1 }],
    botones: [CANCELAR, principal('Reemplazar')],
  });
  if (boton !== 'aceptar') return;
  const desde = numero(valores.desde);
  const origen = paginas.map((_, k) => desde - 1 + k);
  await aplicarCambio('Reemplazando…', (d) => servicios.reemplazar(d.info.id, paginas, ruta, origen));
}

const CAMPO_DIVISION = {
  cada: { etiqueta: 'Número máximo de páginas por archivo', valor: 1, min: 1 },
  tamano: { etiqueta: 'Tamaño máximo por archivo (MB)', valor: 10, min: 0.1, paso: 0.5 },
};

const dividir = (modo) => async () => {
  const doc = conDocumento();
  if (!doc) return;
  let n = null;
  if (CAMPO_DIVISION[modo]) {
    const { boton, valores } = await preguntar({
      titulo: 'Dividir documento',
      campos: [{ id: 'n', tipo: 'numero', ...CAMPO_DIVISION[modo] }],
      botones: [CANCELAR, principal('Elegir carpeta…')],
    });
    if (boton !== 'aceptar') return;
    n = nDivision(modo, valores.n);
  }
  const carpeta = await elegir(servicios.elegirCarpeta('Carpeta de destino'), null);
  if (!carpeta) return;
  const rutas = await conOcupado('Dividiendo…', () => servicios.dividir(doc.info.id, modo, n, null, carpeta));
  if (rutas) avisar(`Documento dividido en ${contar(rutas.length, 'archivo')}.`, 'ok');
};

async function recortar() {
  const doc = conDocumento();
  if (!doc) return;
  const u = preferencias.unidades.unidad;
  const margen = (id, etiqueta) => ({ id, etiqueta: `${etiqueta} (${u})`, tipo: 'numero', valor: 0, min: 0, paso: 0.1, ancho: 'mitad' });
  const { boton, valores } = await preguntar({
    titulo: 'Recortar páginas',
    texto: 'Márgenes que se quitan, medidos desde el borde del soporte (MediaBox).',
    campos: [
      margen('sup', 'Superior'),
      margen('inf', 'Inferior'),
      margen('izq', 'Izquierdo'),
      margen('der', 'Derecho'),
      {
        id: 'rango',
        etiqueta: 'Aplicar a',
        tipo: 'select',
        valor: 'actual',
        opciones: [
          { valor: 'actual', etiqueta: 'Página actual o seleccionadas' },
          { valor: 'todas', etiqueta: 'Todas las páginas' },
        ],
      },
    ],
    botones: [CANCELAR, principal('Recortar')],
  });
  if (boton !== 'aceptar') return;
  const pt = (id) => aPuntos(numero(valores[id]), u);
  const margenes = [pt('izq'), pt('inf'), pt('der'), pt('sup')];
  await aplicarCambio('Recortando…', (d) => {
    const paginas = valores.rango === 'todas' ? d.info.paginas.map((_, i) => i) : objetivo(d);
    return servicios.recortar(d.info.id, paginas, margenes);
  });
}

async function etiquetas() {
  const doc = conDocumento();
  if (!doc) return;
  const { boton, valores } = await preguntar({
    titulo: 'Etiquetas de página',
    texto:
      'Numera las páginas desde la indicada. Las anteriores quedan con números arábigos desde 1. Sustituye las etiquetas existentes.',
    campos: [
      { id: 'desde', etiqueta: 'Desde la página', tipo: 'numero', valor: objetivo(doc)[0] + 1, min: 1, max: doc.info.paginas.length, ancho: 'mitad' },
      { id: 'inicio', etiqueta: 'Empezar en', tipo: 'numero', valor: 1, min: 1, ancho: 'mitad' },
      {
        id: 'estilo',
        etiqueta: 'Estilo',
        tipo: 'select',
        valor: 'D',
        opciones: [
          { valor: 'D', etiqueta: '1, 2, 3' },
          { valor: 'r', etiqueta: 'i, ii, iii' },
          { valor: 'R', etiqueta: 'I, II, III' },
          { valor: 'a', etiqueta: 'a, b, c' },
          { valor: 'A', etiqueta: 'A, B, C' },
          { valor: '', etiqueta: 'Sin número (solo prefijo)' },
        ],
      },
      { id: 'prefijo', etiqueta: 'Prefijo', tipo: 'texto', valor: '' },
    ],
    botones: [CANCELAR, principal('Aplicar')],
  });
  if (boton !== 'aceptar') return;
  const rangos = rangosEtiquetas(numero(valores.desde), valores.estilo, valores.prefijo ?? '', numero(valores.inicio));
  await aplicarCambio('Aplicando etiquetas…', (d) => servicios.etiquetar(d.info.id, rangos));
}

async function propiedades() {
  const doc = conDocumento();
  if (!doc) return;
  const p = objetivo(doc)[0];
  const { ancho, alto, etiqueta } = doc.info.paginas[p];
  await preguntar({
    titulo: `Propiedades de página ${p + 1}`,
    texto: `Tamaño visible: ${formatoMedida(ancho)} × ${formatoMedida(alto)}${etiqueta ? ` · Etiqueta: ${etiqueta}` : ''}`,
    botones: [{ etiqueta: 'Cerrar', valor: 'cerrar', principal: true }],
  });
}

export const ACCIONES_PAGINA = {
  'pagina.girar': girar(90),
  'pagina.girarDer': girar(90),
  'pagina.girarIzq': girar(-90),
  'pagina.eliminar': eliminar,
  'pagina.insertar': insertar,
  'pagina.insertarBlanco': insertarBlanco,
  'pagina.extraer': extraer,
  'pagina.reemplazar': reemplazar,
  'pagina.dividir': dividir('cada'),
  'pagina.dividirTamano': dividir('tamano'),
  'pagina.dividirMarcadores': dividir('marcadores'),
  'pagina.recortar': recortar,
  'pagina.etiquetas': etiquetas,
  'pagina.propiedades': propiedades,
};
