import { useEdicion } from '../estado/edicion.js';
import { etiquetaDestino } from '../lib/objetos.js';
import { borrarEnlace, editarDestino } from '../acciones/edicion.js';

// The bar over a selected link: where it goes, change it, delete it.
export function BarraEnlace({ n, enlace, vb, esc }) {
  const ocupado = useEdicion((e) => e.ocupado);
  return (
    <div
      class="barra-objeto"
      style={{ left: `${vb[0] * esc}px`, top: `${Math.max(0, vb[1] * esc - 40)}px` }}
      onMouseDown={(e) => e.stopPropagation()}
    >
      <span class="destino-enlace">{etiquetaDestino(enlace.destino)}</span>
      <button class="boton-secundario" disabled={ocupado} onClick={() => editarDestino(n, enlace.indice)}>
        Cambiar destino
      </button>
      <button class="boton-secundario" disabled={ocupado} onClick={() => borrarEnlace(n, enlace.indice)}>
        Eliminar enlace (Supr)
      </button>
    </div>
  );
}
