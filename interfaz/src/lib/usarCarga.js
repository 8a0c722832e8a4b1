// Loads data for a panel whenever its keys change; an answer for older keys is dropped. The last
// data stay on screen while new ones load.
import { useEffect, useState } from 'preact/hooks';
import { textoError } from './texto.js';

export function useCarga(cargar, claves) {
  const [estado, fijar] = useState({ datos: null, error: null });
  useEffect(() => {
    let vigente = true;
    let pedido;
    try {
      pedido = Promise.resolve(cargar());
    } catch (e) {
      pedido = Promise.reject(e);
    }
    pedido.then(
        (datos) => vigente && fijar({ datos, error: null }),
        (e) => vigente && fijar({ datos: null, error: textoError(e) }),
      );
    return () => {
      vigente = false;
    };
  }, claves);
  return estado;
}
