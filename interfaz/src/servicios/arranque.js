// Start-up facts (src/ordenes/arranque.cpp).

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioArranque(o) {
  return {
    /** @returns {Promise<string[]>} paths given on the command line or by a second start */
    archivosIniciales: () => o('archivos_iniciales'),
  };
}
