import { useEffect, useRef } from 'preact/hooks';
import { documentoActivo, useTienda } from '../estado/tienda.js';
import { elegirHerramienta } from '../acciones/herramientas.js';
import { irAPagina } from '../acciones/vista.js';
import { useCercanas } from '../lib/usarCercanas.js';
import { revisionPagina } from '../lib/resumen.js';
import { servicios } from '../servicios.js';
import { Icono } from './Icono.jsx';
import { MarcoPanel } from './MarcoPanel.jsx';

const ANCHO = 120;
const INICIALES = 6;

// Page thumbnails: the first six load at once, the others once they come within 300 pixels of
// the panel's visible area, and stay loaded.
export function PanelPaginas() {
  const doc = useTienda((e) => documentoActivo(e));
  const info = doc?.info;
  const actual = doc?.pagina ?? 0;
  const lista = useRef(null);
  const cerca = useCercanas(lista, [info?.id, info?.paginas.length], { iniciales: INICIALES });

  useEffect(() => {
    lista.current?.querySelector(`[data-pagina="${actual}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [actual]);

  if (!info) return null;
  return (
    <MarcoPanel
      titulo="Páginas"
      cuenta={info.paginas.length}
      botones={
        <button class="boton-icono" title="Organizar páginas" onClick={() => elegirHerramienta('organizar')}>
          <Icono nombre="organize" />
        </button>
      }
    >
      <ol class="miniaturas-panel" ref={lista}>
        {info.paginas.map((p, i) => (
          <li key={i} data-pagina={i} class={i === actual ? 'actual' : ''} onClick={() => irAPagina(i)}>
            <div class="caja-miniatura" style={{ width: `${ANCHO}px`, height: `${(ANCHO * p.alto) / p.ancho}px` }}>
              {cerca(i) && (
                <img
                  src={servicios.urlPagina(info.id, i, (2 * ANCHO) / p.ancho, revisionPagina(info, i))}
                  alt={`Página ${i + 1}`}
                  draggable={false}
                />
              )}
            </div>
            <span>{p.etiqueta ?? i + 1}</span>
          </li>
        ))}
      </ol>
    </MarcoPanel>
  );
}
