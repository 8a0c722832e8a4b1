// The page's one door to the engine: named services for the commands, the shell's dialogs and the
// address of page images.
import { enMotor as enMotorAhora, invocar } from './lib/puente.js';
import { preferencias } from './estado/preferencias.js';

export const TEXTO_SIN_MOTOR =
  'Esta interfaz necesita la aplicación Plumara (motor no disponible en el navegador).';

// Outside the application every service fails with the same text; urlPagina gives no address.
export function serviciosSinMotor() {
  return new Proxy(
    {},
    {
      get(_, clave) {
        if (clave === 'modo') return 'sin-motor';
        if (clave === 'urlPagina') return () => '';
        // Not a thenable, so it can be returned from async code.
        if (typeof clave === 'symbol' || clave === 'then') return undefined;
        return () => Promise.reject(TEXTO_SIN_MOTOR);
      },
    },
  );
}

export function urlPaginaCon(suavizar, id, pagina, escala, revision) {
  const base = `plumara://localhost/pagina?doc=${id}&p=${pagina}&esc=${Number(escala).toFixed(3)}&rev=${revision}`;
  return suavizar ? base : `${base}&suave=0`;
}

const FILTRO_PDF = [{ nombre: 'Documentos PDF', extensiones: ['pdf'] }];
const FILTRO_IMAGENES = [
  { nombre: 'Imágenes', extensiones: ['png', 'jpg', 'jpeg', 'tif', 'tiff', 'gif', 'bmp', 'webp'] },
];

export function serviciosMotor(llamarOrden = invocar) {
  const o = (orden, args = {}) => llamarOrden(orden, args);
  const abrirDialogo = async (args) => {
    const r = await o('plugin:dialog|open', { carpeta: null, filtros: [], directorio: false, ...args });
    return Array.isArray(r) ? r : r ? [r] : [];
  };
  return {
    modo: 'motor',
    abrir: (ruta, contrasena) => o('abrir_pdf', { ruta, contrasena: contrasena ?? null }),
    cerrar: (id) => o('cerrar_documento', { id }),
    guardar: (id, ruta) => o('guardar', { id, ruta: ruta ?? null }),
    deshacer: (id) => o('deshacer', { id }),
    rehacer: (id) => o('rehacer', { id }),
    propiedades: (id) => o('propiedades_documento', { id }),
    infoArchivos: (rutas) => o('info_archivos', { rutas }),
    archivosIniciales: () => o('archivos_iniciales'),
    textoPagina: (id, pagina) => o('texto_pagina', { id, pagina }),
    marcadores: (id) => o('marcadores_documento', { id }),
    buscar: (id, consulta, mayusculas) => o('buscar', { id, consulta, mayusculas }),
    adjuntos: (id) => o('adjuntos_documento', { id }),
    anotaciones: (id) => o('anotaciones', { id }),
    formulario: (id) => o('formulario', { id }),
    autorSistema: () => o('autor_sistema'),
    parrafos: (id, pagina) => o('parrafos', { id, pagina }),
    editarParrafo: (id, pagina, indice, texto, opciones = {}) =>
      o('editar_parrafo', {
        id,
        pagina,
        indice,
        texto,
        caja: opciones.caja ? [opciones.caja.izq, opciones.caja.der, opciones.caja.base] : null,
        alineacion: opciones.alineacion ?? null,
      }),
    girar: (id, paginas, grados) => o('girar_paginas', { id, paginas, grados }),
    eliminar: (id, paginas) => o('eliminar_paginas', { id, paginas }),
    mover: (id, paginas, destino) => o('mover_paginas', { id, paginas, destino }),
    insertarDesdeArchivo: (id, ruta, posicion) =>
      o('insertar_desde_archivo', { id, ruta, paginasOrigen: null, posicion }),
    insertarEnBlanco: (id, posicion, referencia) =>
      o('insertar_en_blanco', { id, posicion, referencia }),
    extraer: (id, paginas, ruta, eliminar) => o('extraer_paginas', { id, paginas, ruta, eliminar }),
    reemplazar: (id, paginas, ruta, paginasOrigen) =>
      o('reemplazar_paginas', { id, paginas, ruta, paginasOrigen }),
    dividir: (id, modo, n, cortes, carpeta) => o('dividir', { id, modo, n, cortes, carpeta }),
    combinar: (rutas) => o('combinar_archivos', { rutas }),
    pendiente: (clave) => o('servicio_pendiente', { clave }),
    llamar: (orden, args) => o(orden, args),
    modificar: (orden, args) => o(orden, args),

    elegirPdf: (multiple, titulo, carpeta) =>
      abrirDialogo({ titulo, multiple: !!multiple, carpeta: carpeta ?? null, filtros: FILTRO_PDF }),
    elegirImagenes: (titulo) => abrirDialogo({ titulo, multiple: true, filtros: FILTRO_IMAGENES }),
    elegirArchivo: async (titulo) => (await abrirDialogo({ titulo, multiple: false })).slice(0, 1),
    elegirDestino: async (nombre, titulo) =>
      (await o('plugin:dialog|save', { titulo, nombre, carpeta: null, filtros: FILTRO_PDF })) ?? null,
    elegirCarpeta: async (titulo) =>
      (await abrirDialogo({ titulo, multiple: false, directorio: true }))[0] ?? null,
    confirmar: async (mensaje, titulo) =>
      (await o('plugin:dialog|message', {
        mensaje,
        titulo: titulo || 'Plumara',
        tipo: 'warning',
        botones: ['Aceptar', 'Cancelar'],
      })) === true,

    urlPagina: (id, pagina, escala, revision) =>
      urlPaginaCon(preferencias.presentacion.suavizarTexto !== false, id, pagina, escala, revision),
  };
}

// The current service object; importers read its functions at call time.
export let servicios = serviciosSinMotor();
export let enMotor = false;

export async function cargarServicios() {
  enMotor = enMotorAhora();
  if (enMotor) servicios = serviciosMotor();
}

// For tests: install any service object.
export function fijarServicios(nuevos, dentro = true) {
  servicios = nuevos;
  enMotor = dentro;
}

// Window facilities of the shell (not engine commands).
export const ventana = {
  destruir: () => invocar('plugin:window|destroy'),
  // From now on the page decides what a request to close the window does.
  interceptarCierre: () => invocar('plugin:window|interceptar_cierre', { activo: true }),
  titulo: (titulo) => invocar('plugin:window|set_title', { titulo }),
  temaApp: (tema) => invocar('plugin:app|set_app_theme', { tema }),
};
