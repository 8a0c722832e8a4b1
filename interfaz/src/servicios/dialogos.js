// The shell's native dialogs (src/escritorio), not engine commands. A cancelled dialog answers an
// empty list or null.

const FILTRO_PDF = [{ nombre: 'Documentos PDF', extensiones: ['pdf'] }];
const FILTRO_IMAGENES = [
  { nombre: 'Imágenes', extensiones: ['png', 'jpg', 'jpeg', 'tif', 'tiff', 'gif', 'bmp', 'webp'] },
];

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioDialogos(o) {
  const abrirDialogo = async (args) => {
    const r = await o('plugin:dialog|open', { carpeta: null, filtros: [], directorio: false, ...args });
    return Array.isArray(r) ? r : r ? [r] : [];
  };
  return {
    /** @returns {Promise<string[]>} */
    elegirPdf: (multiple, titulo, carpeta) =>
      abrirDialogo({ titulo, multiple: !!multiple, carpeta: carpeta ?? null, filtros: FILTRO_PDF }),
    elegirImagenes: (titulo) => abrirDialogo({ titulo, multiple: true, filtros: FILTRO_IMAGENES }),
    /** @returns {Promise<string|null>} */
    elegirImagen: async (titulo) =>
      (await abrirDialogo({ titulo, multiple: false, filtros: FILTRO_IMAGENES }))[0] ?? null,
    elegirArchivo: async (titulo) => (await abrirDialogo({ titulo, multiple: false })).slice(0, 1),
    /** `carpeta`: where the dialog starts, or null for the dialog's own choice. @returns {Promise<string|null>} */
    elegirDestino: async (nombre, titulo, carpeta) =>
      (await o('plugin:dialog|save', { titulo, nombre, carpeta: carpeta ?? null, filtros: FILTRO_PDF })) ?? null,
    /**
     * The save dialog with the given file-type filters ([{nombre, extensiones}]).
     * @returns {Promise<string|null>}
     */
    elegirDestinoCon: async (nombre, titulo, filtros) =>
      (await o('plugin:dialog|save', { titulo, nombre, carpeta: null, filtros })) ?? null,
    /** A destination for a file of any kind. @returns {Promise<string|null>} */
    elegirDestinoArchivo: async (nombre, titulo) =>
      (await o('plugin:dialog|save', { titulo, nombre, carpeta: null, filtros: [] })) ?? null,
    /** @returns {Promise<string|null>} */
    elegirCarpeta: async (titulo) =>
      (await abrirDialogo({ titulo, multiple: false, directorio: true }))[0] ?? null,
    /** The user's Documents (`documentos`) or Downloads (`descargas`) folder. @returns {Promise<string|null>} */
    carpetaUsuario: (directorio) => o('plugin:path|resolve_directory', { directorio }),
    /** @returns {Promise<boolean>} true only for "Aceptar" */
    confirmar: async (mensaje, titulo) =>
      (await o('plugin:dialog|message', {
        mensaje,
        titulo: titulo || 'Plumara',
        tipo: 'warning',
        botones: ['Aceptar', 'Cancelar'],
      })) === true,
  };
}
