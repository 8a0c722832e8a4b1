import { useEffect, useState } from 'preact/hooks';
import { enCacheParrafos, useTienda } from '../estado/tienda.js';
import { servicios } from '../servicios.js';
import { abrirParrafo } from '../acciones/edicion.js';

const NINGUNO = [];

// A dashed box around each editable paragraph of the page; a click opens its editor.
export function CajasParrafos({ info, n, esc }) {
  const [parrafos, fijarParrafos] = useState(NINGUNO);
  const editando = useTienda((e) => (e.editando?.pagina === n ? e.editando.indice : null));
  useEffect(() => {
    let vigente = true;
    fijarParrafos(NINGUNO);
    enCacheParrafos(info, n, () => servicios.parrafos(info.id, n))
      .then((l) => vigente && fijarParrafos(Array.isArray(l) ? l : NINGUNO))
      .catch(() => {});
    return () => {
      vigente = false;
    };
  }, [info.id, info.revision, n]);
  return parrafos.map((p) =>
    p.indice === editando ? null : (
      <div
        key={p.indice}
        class="caja-parrafo"
        data-indice={p.indice}
        title={p.fuente}
        style={{
          left: `${p.caja[0] * esc - 2}px`,
          top: `${p.caja[1] * esc - 2}px`,
          width: `${(p.caja[2] - p.caja[0]) * esc + 4}px`,
          height: `${(p.caja[3] - p.caja[1]) * esc + 4}px`,
        }}
        onMouseDown={(e) => {
          if (e.button !== 0) return;
          e.preventDefault();
          e.stopPropagation();
        }}
        onClick={() => abrirParrafo(n, p)}
      />
    ),
  );
}
