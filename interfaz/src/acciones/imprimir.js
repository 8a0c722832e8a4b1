// Printing: the action that opens the print dialog.
import { avisar, documentoActivo, fijarEstado } from '../estado/tienda.js';

export function abrirImpresion() {
  if (!documentoActivo()) {
    avisar('Abre un documento para imprimirlo.', 'info');
    return;
  }
  fijarEstado({ modal: 'imprimir' });
}

export const ACCIONES_IMPRIMIR = {
  imprimir: abrirImpresion,
};
