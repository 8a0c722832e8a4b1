// Comparing two files: both annotated copies open as new tabs, the older first, then the report.
import { fijarEstado, preguntar } from '../estado/tienda.js';
import { textoComparacion } from '../lib/comparar.js';
import { servicios } from '../servicios.js';
import { conOcupado } from './cambios.js';
import { agregarPestana } from './documentos.js';

export async function compararArchivos(antes, despues, soloTexto) {
  const r = await conOcupado('Comparando…', () => servicios.compararArchivos(antes, despues, soloTexto, true));
  if (!r) return undefined;
  fijarEstado({ herramienta: null });
  if (r.antes) agregarPestana(r.antes);
  if (r.despues) agregarPestana(r.despues);
  await preguntar({
    titulo: 'Comparación terminada',
    texto: textoComparacion(r.resultado, soloTexto),
    botones: [{ etiqueta: 'Cerrar', valor: 'cerrar', principal: true }],
  });
  return r;
}
