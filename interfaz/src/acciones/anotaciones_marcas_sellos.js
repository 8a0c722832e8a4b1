// Stamps: choosing one, placing it with a click, and the user's own stamps.
import { servicios } from '../servicios.js';
import { avisar, fijarEstado, leerEstado, preguntar } from '../estado/tienda.js';
import { colorHex, fijarPreferencias, preferencias } from '../estado/preferencias.js';
import { predeterminadosDe } from '../lib/anotaciones.js';
import {
  COLOR_PROPIO,
  VERDE,
  aBase64,
  cajaSelloArchivo,
  cajaSelloFirma,
  cajaSelloTexto,
  datosDeDireccion,
  deBase64,
  enFrase,
  idSello,
  lineaDinamica,
  sinExtension,
} from '../lib/anotaciones_marcas_sellos.js';
import { nombreDeRuta } from '../lib/texto.js';
import { aplicarCambio, mostrarError } from './cambios.js';
import { autorActual, empezarAnotacion, registrarClic, registrarSelloDeTexto, trasUsar } from './anotaciones.js';

export const lineaActual = () =>
  lineaDinamica({
    nombre: preferencias.identidad.nombre,
    autor: leerEstado().autor,
    organizacion: preferencias.identidad.organizacion,
  });

export function elegirSello(def) {
  if (def.tipo === 'firma' && !preferencias.firmas[def.cual]) {
    avisar(`Primero crea tu ${def.cual === 'iniciales' ? 'inicial' : 'firma'} (se guarda en Preferencias › Firmas).`, 'info', 5000);
    fijarEstado({ modal: 'firma', modalDatos: { cual: def.cual } });
    return;
  }
  empezarAnotacion('sello', null, def);
}

// Natural size of an image address; 0 × 0 when it cannot be decoded.
export function tamanoNatural(url) {
  return new Promise((resolver) => {
    const img = new Image();
    img.onload = () => resolver([img.naturalWidth, img.naturalHeight]);
    img.onerror = () => resolver([0, 0]);
    img.src = url;
  });
}

// A PNG of stroke signature: 120 pixels high plus an 8-pixel margin.
export function pngDeTrazos(firma, tinta) {
  const n = Math.round(120 * (firma.proporcion || 3));
  const lienzo = document.createElement('canvas');
  lienzo.width = n + 16;
  lienzo.height = 136;
  const g = lienzo.getContext('2d');
  if (g) {
    g.strokeStyle = tinta;
    g.lineWidth = 4;
    g.lineCap = 'round';
    g.lineJoin = 'round';
    for (const t of firma.trazos) {
      g.beginPath();
      t.forEach(([px, py], i) => (i ? g.lineTo : g.moveTo).call(g, 8 + px * n, 8 + py * 120));
      g.stroke();
    }
  }
  return datosDeDireccion(lienzo.toDataURL('image/png'));
}

export async function colocarSello(pagina, def, x, y) {
  const autor = await autorActual();
  if (def.tipo === 'texto') {
    const L = def.dinamico ? lineaActual() : '';
    const titulo = def.titulo;
    return aplicarCambio('Agregando sello…', (doc) =>
      servicios.agregarAnotacion(doc.info.id, {
        ...(predeterminadosDe(preferencias.comentarios.predeterminados, 'Sello', true) ?? {}),
        pagina,
        tipo: 'Sello',
        caja: cajaSelloTexto(titulo, L, x, y),
        geometria: { Sello: { texto: L ? `${titulo}\n${L}` : titulo } },
        color: def.color,
        contenido: L ? `${enFrase(titulo)} · ${L}` : enFrase(titulo),
        autor,
        asunto: def.dinamico ? 'Sello dinámico' : 'Sello',
      }),
    );
  }
  if (def.tipo === 'firma') {
    const firma = preferencias.firmas[def.cual];
    if (!firma) return undefined;
    const tinta = preferencias.firmas.colorTinta || '#1d2a5c';
    let datos;
    let proporcion;
    if (firma.tipo === 'imagen') {
      const [w, h] = await tamanoNatural(firma.imagen);
      datos = datosDeDireccion(firma.imagen);
      proporcion = (w || 3) / (h || 1);
    } else {
      proporcion = firma.proporcion || 3;
      datos = pngDeTrazos(firma, tinta);
    }
    const L = lineaActual();
    const nombre = def.cual === 'iniciales' ? 'Iniciales' : 'Firma';
    return aplicarCambio('Agregando sello de firma…', (doc) =>
      servicios.agregarSelloImagen(doc.info.id, pagina, cajaSelloFirma(def.cual, proporcion, x, y), 'imagen', [...datos], L,
        colorHex(tinta), autor, nombre, `${nombre} · ${L}`),
    );
  }
  return aplicarCambio('Agregando sello…', (doc) =>
    servicios.agregarSelloImagen(doc.info.id, pagina, cajaSelloArchivo(def.proporcion ?? 2, x, y), def.tipo,
      [...deBase64(def.datos)], null, null, autor, 'Sello', def.nombre),
  );
}

// Appends a saved stamp; false when local storage did not take it.
function guardarSello(entrada) {
  return fijarPreferencias('sellos', { personalizados: [...(preferencias.sellos.personalizados ?? []), entrada] });
}

export async function quitarSello(entrada) {
  const { boton } = await preguntar({
    titulo: 'Sellos personalizados',
    texto: `¿Quitar el sello «${entrada.nombre}» de Personalizados?`,
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Quitar', valor: 'quitar', principal: true },
    ],
  });
  if (boton !== 'quitar') return;
  fijarPreferencias('sellos', { personalizados: preferencias.sellos.personalizados.filter((s) => s.id !== entrada.id) });
}

const CANCELAR_USAR = [
  { etiqueta: 'Cancelar', valor: 'cancelar' },
  { etiqueta: 'Usar sello', valor: 'usar', principal: true },
];

export async function crearSelloDeTexto() {
  const { boton, valores } = await preguntar({
    titulo: 'Sello personalizado',
    campos: [
      { id: 'texto', etiqueta: 'Texto del sello', tipo: 'texto', valor: '' },
      { id: 'color', etiqueta: 'Color', tipo: 'color', valor: COLOR_PROPIO },
      { id: 'guardar', etiqueta: 'Guardar en Sellos personalizados', tipo: 'casilla', valor: true },
    ],
    botones: CANCELAR_USAR,
  });
  const texto = String(valores?.texto ?? '').trim();
  if (boton !== 'usar' || !texto) return null;
  const color = valores.color || COLOR_PROPIO;
  if (valores.guardar && !guardarSello({ id: idSello(), nombre: texto, tipo: 'texto', texto, color })) {
    avisar('No se ha podido guardar el sello (almacenamiento lleno): se usa solo esta vez.', 'error');
  }
  return { tipo: 'texto', titulo: texto.toUpperCase(), color: colorHex(color) };
}

export async function crearSelloDesdeArchivo() {
  let ruta;
  try {
    ruta = (await servicios.elegirArchivo('Imagen (PNG, JPEG, TIFF) o PDF para el sello'))[0];
  } catch (e) {
    mostrarError(e);
    return null;
  }
  if (!ruta) return null;
  let archivo;
  try {
    archivo = await servicios.selloDesdeArchivo(ruta);
  } catch (e) {
    mostrarError(e);
    return null;
  }
  const nombreArchivo = sinExtension(nombreDeRuta(ruta));
  const { boton, valores } = await preguntar({
    titulo: 'Sello personalizado',
    texto:
      archivo.tipo === 'pdf'
        ? 'Se usará la primera página del PDF, conservando el vector.'
        : 'La transparencia de la imagen se conserva.',
    campos: [
      { id: 'nombre', etiqueta: 'Nombre del sello', tipo: 'texto', valor: nombreArchivo },
      { id: 'guardar', etiqueta: 'Guardar en Sellos personalizados', tipo: 'casilla', valor: true },
    ],
    botones: CANCELAR_USAR,
  });
  if (boton !== 'usar') return null;
  const nombre = String(valores.nombre ?? '').trim() || nombreArchivo;
  const datos = aBase64(archivo.datos);
  if (valores.guardar) {
    const entrada = {
      id: idSello(),
      nombre,
      tipo: archivo.tipo,
      datos,
      vista: `data:image/png;base64,${aBase64(archivo.vista)}`,
      proporcion: archivo.proporcion,
    };
    if (!guardarSello(entrada)) avisar('No se ha podido guardar el sello (almacenamiento lleno): se usa solo esta vez.', 'error');
  }
  return { tipo: archivo.tipo, nombre, datos, proporcion: archivo.proporcion };
}

registrarSelloDeTexto(crearSelloDeTexto);
registrarClic('sello', async (pagina, x, y, a) => {
  const def = a.selloDef ?? { tipo: 'texto', titulo: 'APROBADO', color: a.color ?? VERDE };
  const info = await colocarSello(pagina, def, x, y);
  if (info) trasUsar();
});
