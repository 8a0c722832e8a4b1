// The redaction panel's actions: marking zones (a text selection, a drawn rectangle, whole pages,
// search results), the look of the marks, and applying them.
import { actualizarDocumento, avisar, documentoActivo, fijarEstado, leerEstado, preguntar } from '../estado/tienda.js';
import { fijarPreferencias, preferencias } from '../estado/preferencias.js';
import { PATRONES, aparienciaDe, fusionarCajas, textoInforme, zonasDePaginas } from '../lib/censura.js';
import { leerRango } from '../lib/rangos.js';
import { servicios } from '../servicios.js';
import { autorActual, empezarAnotacion, registrarArrastre, terminarAnotacion } from './anotaciones.js';
import { aplicarCambio, conOcupado, mostrarError } from './cambios.js';
import { trozosDeSeleccion } from './texto.js';

export async function marcarCensura(zonas) {
  if (!zonas?.length) return undefined;
  const autor = await autorActual();
  const apariencia = aparienciaDe(preferencias.censura);
  const info = await aplicarCambio('Marcando para censurar…', (d) =>
    servicios.censuraMarcar(d.info.id, zonas, apariencia, autor),
  );
  if (info) {
    const a = leerEstado().anotar;
    if (a && !a.fijo) terminarAnotacion();
  }
  return info;
}

// A rectangle drawn in the mode `censura`: one zone, no text.
registrarArrastre('censura', (pagina, caja) => marcarCensura([{ pagina, cajas: [caja], texto: null }]));

async function censurarSeleccion() {
  const doc = documentoActivo();
  if (!doc || !doc.seleccion) {
    if (!doc) return;
    await empezarAnotacion('censura', null, null, { fijo: true, color: null });
    avisar('Arrastra un rectángulo sobre el texto o la imagen que quieras censurar, o selecciona texto antes.', 'info', 5000);
    return;
  }
  const trozos = await trozosDeSeleccion(doc.info, doc.seleccion);
  const zonas = [];
  for (const t of trozos) {
    const cajas = fusionarCajas(t.cajas);
    if (cajas.length) zonas.push({ pagina: t.pagina, cajas, texto: t.chars.join('').trim() });
  }
  actualizarDocumento(doc.info.id, { seleccion: null });
  await marcarCensura(zonas);
}

async function censurarPaginas() {
  const doc = documentoActivo();
  if (!doc) return;
  const { boton, valores } = await preguntar({
    titulo: 'Censurar páginas',
    texto: 'Se marcará la página entera.',
    campos: [{ id: 'i', etiqueta: 'Páginas (p. ej. 2, 4-5)', tipo: 'texto', valor: String(doc.pagina + 1) }],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Marcar', valor: 'marcar', principal: true },
    ],
  });
  if (boton !== 'marcar') return;
  const indices = leerRango(valores.i, doc.info.paginas.length);
  if (!indices) {
    mostrarError('Intervalo de páginas no válido.');
    return;
  }
  await marcarCensura(zonasDePaginas(indices, doc.info.paginas));
}

async function buscarYCensurar() {
  const doc = documentoActivo();
  if (!doc) return;
  const { boton, valores } = await preguntar({
    titulo: 'Buscar texto y censurar',
    campos: [
      { id: 't', etiqueta: 'Palabra o frase', tipo: 'texto', valor: '' },
      ...PATRONES.map(([id, etiqueta]) => ({ id, etiqueta, tipo: 'casilla', valor: false })),
      { id: 'may', etiqueta: 'Distinguir mayúsculas', tipo: 'casilla', valor: false },
      { id: 'pal', etiqueta: 'Solo palabras completas', tipo: 'casilla', valor: false },
    ],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Buscar', valor: 'buscar', principal: true },
    ],
  });
  if (boton !== 'buscar') return;
  const texto = String(valores.t ?? '');
  const patrones = PATRONES.map(([id]) => id).filter((id) => valores[id]);
  if (!texto.trim() && !patrones.length) {
    avisar('Escribe un texto o elige algún patrón.', 'info');
    return;
  }
  // A failed search (conOcupado shows its error) keeps the earlier results.
  const zonas = await conOcupado('Buscando…', () =>
    servicios.censuraBuscar(doc.info.id, texto, patrones, !!valores.may, !!valores.pal),
  );
  if (!zonas) return;
  if (!zonas.length) {
    avisar('Sin resultados.', 'info');
    return;
  }
  fijarEstado({ censuraResultados: zonas.map((z) => ({ ...z, elegida: true })) });
}

async function propiedades() {
  const p = preferencias.censura ?? {};
  const { boton, valores } = await preguntar({
    titulo: 'Propiedades de censura',
    campos: [
      { id: 'relleno', etiqueta: 'Color del relleno', tipo: 'color', valor: p.relleno ?? '#000000', ancho: 'mitad' },
      { id: 'tamano', etiqueta: 'Tamaño del texto (pt)', tipo: 'numero', min: 4, max: 48, valor: p.tamano ?? 9, ancho: 'mitad' },
      { id: 'texto', etiqueta: 'Texto superpuesto (opcional)', tipo: 'texto', valor: p.texto ?? '' },
    ],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Aceptar', valor: 'aceptar', principal: true },
    ],
  });
  if (boton !== 'aceptar') return;
  const tamano = Math.min(48, Math.max(4, Number(valores.tamano) || 9));
  fijarPreferencias('censura', { relleno: valores.relleno, tamano, texto: String(valores.texto ?? '') });
}

export async function marcarResultados() {
  const r = leerEstado().censuraResultados ?? [];
  const zonas = r.filter((z) => z.elegida).map(({ pagina, cajas, texto }) => ({ pagina, cajas, texto }));
  const info = await marcarCensura(zonas);
  if (info || !zonas.length) fijarEstado({ censuraResultados: null });
}

export const descartarResultados = () => fijarEstado({ censuraResultados: null });

export async function censurarTodo(marcadas) {
  const doc = documentoActivo();
  if (!doc) return;
  if (!marcadas) {
    avisar('No hay nada marcado para censurar.', 'info');
    return;
  }
  const { boton } = await preguntar({
    titulo: 'Censurar todo',
    texto:
      `Se eliminará definitivamente el contenido de ${marcadas} zona(s) marcada(s): texto, imágenes, trazados y ` +
      'comentarios que haya debajo. Cuando guardes el documento no se podrá recuperar. Puedes deshacerlo antes de guardar.',
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Censurar definitivamente', valor: 'censurar', principal: true },
    ],
  });
  if (boton !== 'censurar') return;
  let informe = null;
  const info = await aplicarCambio('Censurando…', async (d) => {
    const r = await servicios.censuraAplicar(d.info.id);
    informe = r.informe;
    return r.documento;
  });
  if (!info || !informe) return;
  await preguntar({
    titulo: 'Contenido censurado',
    texto: textoInforme(informe),
    botones: [{ etiqueta: 'Cerrar', valor: 'cerrar', principal: true }],
  });
}

export const ACCIONES_CENSURA = {
  'censura.seleccion': censurarSeleccion,
  'censura.paginas': censurarPaginas,
  'censura.buscar': buscarYCensurar,
  'censura.propiedades': propiedades,
};
