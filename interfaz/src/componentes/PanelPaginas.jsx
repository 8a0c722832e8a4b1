import { useEffect, useRef, useState } from 'preact/hooks';
import { documentoActivo, useTienda } from '../estado/tienda.js';
import { elegirHerramienta } from '../acciones/herramientas.js';
import { irAPagina } from '../acciones/vista.js';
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
  const [cargadas, fijarCargadas] = useState(() => new Set());

  useEffect(() => {
    const raiz = lista.current?.closest('.cuerpo-panel');
    if (!raiz || typeof IntersectionObserver === 'undefined') return undefined;
    const obs = new IntersectionObserver(
      (entradas) => {
        const cerca = entradas.filter((e) => e.isIntersecting);
        if (!cerca.length) return;
        cerca.forEach((e) => obs.unobserve(e.target));
        const nuevas = cerca.map((e) => Number(e.target.dataset.pagina));
        fijarCargadas((c) => new Set([...c, ...nuevas]));
      },
      { root: raiz, rootMargin: '300px' },
    );
    lista.current.querySelectorAll('[data-pagina]').forEach((el) => {
      if (Number(el.dataset.pagina) >= INICIALES) obs.observe(el);
    });
    return () => obs.disconnect();
  }, [info?.id, info?.paginas.length]);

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
              {(i < INICIALES || cargadas.has(i)) && (
                <img
                  src={servicios.urlPagina(info.id, i, (2 * ANCHO) / p.ancho, info.revision)}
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
