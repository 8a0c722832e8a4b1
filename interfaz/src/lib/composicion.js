// The live preview's compositions: each change of the layout options composes the sheets again
// 250 ms after the last change; an answer that comes after a further change, or after the dialog
// closed, is closed at once; the dialog owns at most one composed document.

export const RETARDO_COMPOSICION = 250;
export const SIN_PERMISO = 'Los permisos de este documento no permiten imprimirlo.';

const textoDe = (e) => (typeof e === 'string' ? e : (e?.message ?? String(e)));

/**
 * @param {object} s
 * @param {(opciones: object) => Promise<{id: number}>} s.componer
 * @param {(id: number) => Promise<any>} s.cerrar
 * @param {() => Promise<boolean>} s.permisos asks for the permissions password; true once given
 * @param {(estado: {documento: object|null, componiendo: boolean, error: string|null}) => void} s.alCambiar
 */
export function crearComposicion({ componer, cerrar, permisos, alCambiar }, retardo = RETARDO_COMPOSICION) {
  let vuelta = 0;
  let temporizador = null;
  let ultima = null;
  let cerrada = false;
  let estado = { documento: null, componiendo: true, error: null };

  const fijar = (cambio) => {
    estado = { ...estado, ...cambio };
    alCambiar(estado);
  };
  const soltar = (id) => {
    Promise.resolve()
      .then(() => cerrar(id))
      .catch(() => {});
  };

  async function componerAhora(opciones, mia) {
    let info;
    try {
      info = await componer(opciones);
    } catch (e) {
      if (mia !== vuelta || cerrada) return;
      if (e === 'PERMISOS') {
        if (await permisos()) {
          if (mia === vuelta && !cerrada) componerAhora(opciones, mia);
          return;
        }
        if (mia === vuelta && !cerrada) fijar({ componiendo: false, error: SIN_PERMISO });
        return;
      }
      fijar({ componiendo: false, error: textoDe(e) });
      return;
    }
    if (mia !== vuelta || cerrada) {
      soltar(info.id);
      return;
    }
    if (estado.documento) soltar(estado.documento.id);
    fijar({ documento: info, componiendo: false, error: null });
  }

  return {
    // `opciones` undefined: the range text is not valid; `invalido` is shown instead.
    pedir(opciones, invalido) {
      if (cerrada) return;
      const clave = opciones === undefined ? null : JSON.stringify(opciones);
      if (clave !== null && clave === ultima) return;
      ultima = clave;
      vuelta++;
      clearTimeout(temporizador);
      temporizador = null;
      if (clave === null) {
        fijar({ componiendo: false, error: invalido });
        return;
      }
      fijar({ componiendo: true, error: null });
      const mia = vuelta;
      temporizador = setTimeout(() => {
        temporizador = null;
        componerAhora(opciones, mia);
      }, retardo);
    },
    // Closes the composed document; later answers are closed as they arrive.
    cerrar() {
      if (cerrada) return;
      cerrada = true;
      vuelta++;
      clearTimeout(temporizador);
      if (estado.documento) soltar(estado.documento.id);
      estado = { ...estado, documento: null };
    },
    estado: () => estado,
  };
}
