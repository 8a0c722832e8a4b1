import { useState } from 'preact/hooks';
import { fijarEstado, useTienda } from '../estado/tienda.js';
import { preferencias } from '../estado/preferencias.js';
import { desplazamientoVista } from '../lib/edicion.js';
import { seguirArrastre } from '../lib/puntero.js';
import {
  activarAnotacion,
  alternarSeleccion,
  menuComentario,
  moverAnotacion,
  propiedadesAnotaciones,
  useAnotaciones,
} from '../acciones/anotaciones_panel.js';

const titulo = (a) => (a.contenido ? `${a.autor}: ${a.contenido}` : a.autor);

// The page's comments as boxes to select, move and open; positions in view points times `esc`.
export function CapaAnotaciones({ info, n, esc, rot }) {
  const { lista } = useAnotaciones(info);
  const activa = useTienda((e) => e.anotacionActiva);
  const sel = useTienda((e) => e.anotacionesSel);
  const [arrastre, fijarArrastre] = useState(null);
  if (!lista) return null;
  const propias = lista.filter((a) => a.pagina === n && Array.isArray(a.caja));
  if (!propias.length) return null;

  const pulsar = (a) => (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const multiple = e.ctrlKey || e.metaKey || e.shiftKey;
    const puntos = (sx, sy) => desplazamientoVista(rot, sx, sy, esc);
    seguirArrastre(e, {
      mover: (sx, sy) => !a.bloqueada && fijarArrastre({ id: a.id, d: puntos(sx, sy) }),
      soltar: (sx, sy, movido) => {
        fijarArrastre(null);
        if (!movido || a.bloqueada) {
          if (multiple) alternarSeleccion(a.id);
          else {
            activarAnotacion(a.id);
            if (preferencias.comentarios.abrirPanelAlComentar !== false) fijarEstado({ panelDer: 'comentarios' });
          }
          return;
        }
        activarAnotacion(a.id);
        const [dx, dy] = puntos(sx, sy);
        moverAnotacion(a.id, dx, dy);
      },
    });
  };

  return (
    <div class="capa-anotaciones">
      {propias.map((a) => {
        const d = arrastre?.id === a.id ? arrastre.d : [0, 0];
        const [x0, y0, x1, y1] = a.caja;
        const marcada = a.id === activa || sel.includes(a.id);
        return (
          <div
            key={a.id}
            class={`caja-anotacion${marcada ? ' marcada' : ''}${a.bloqueada ? ' bloqueada' : ''}`}
            data-id={a.id}
            title={titulo(a)}
            style={{
              left: `${(x0 + d[0]) * esc - 2}px`,
              top: `${(y0 + d[1]) * esc - 2}px`,
              width: `${(x1 - x0) * esc + 4}px`,
              height: `${(y1 - y0) * esc + 4}px`,
            }}
            onMouseDown={pulsar(a)}
            onContextMenu={(e) => menuComentario(e, a)}
            onDblClick={(e) => {
              e.stopPropagation();
              propiedadesAnotaciones([a.id]);
            }}
          />
        );
      })}
    </div>
  );
}

