import { useState } from 'preact/hooks';
import { avisar } from '../estado/tienda.js';
import { leerEdicion } from '../estado/edicion.js';
import { aPdf, aVista, cajaAPdf } from '../lib/afin.js';
import { puntoEnPagina, seguirArrastre } from '../lib/puntero.js';
import { anadirImagen, cargarObjetos, crearEnlace, empezarTextoNuevo } from '../acciones/edicion.js';
import { mostrarError } from '../acciones/cambios.js';

const rectangulo = (a, b) => [Math.min(a.x, b.x), Math.min(a.y, b.y), Math.max(a.x, b.x), Math.max(a.y, b.y)];

// While a placement mode is on, the page catches presses: a click or a dragged rectangle places
// new text, an image or a link.
export function CapaColocar({ info, n, esc }) {
  const [boceto, fijarBoceto] = useState(null);
  const pulsar = (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const capa = e.currentTarget;
    const p0 = puntoEnPagina(capa, e.clientX, e.clientY);
    if (!p0) return;
    seguirArrastre(e, {
      mover: (_, __, m) => {
        const p1 = puntoEnPagina(capa, m.clientX, m.clientY);
        if (p1) fijarBoceto(rectangulo(p0, p1));
      },
      soltar: async (_, __, movido, m) => {
        fijarBoceto(null);
        const p1 = (movido && puntoEnPagina(capa, m.clientX, m.clientY)) || p0;
        const R = rectangulo(p0, p1);
        const ancho = R[2] - R[0];
        const arrastrado = movido && ancho > 4 && R[3] - R[1] > 4;
        const modo = leerEdicion().modo;
        let afin;
        try {
          afin = (await cargarObjetos(info, n)).afin;
        } catch (err) {
          mostrarError(err);
          return;
        }
        if (!afin) return;
        const caja = cajaAPdf(afin, R);
        if (modo === 'texto') {
          if (movido) {
            const [X, Y] = aVista(afin, caja[0], caja[3]);
            empezarTextoNuevo(n, afin, X, Y, ancho > 4 ? caja[2] - caja[0] : null);
          } else empezarTextoNuevo(n, afin, p0.x, p0.y, null);
        } else if (modo === 'imagen') {
          if (arrastrado) await anadirImagen(n, caja, null);
          else await anadirImagen(n, null, aPdf(afin, p0.x, p0.y));
        } else if (modo === 'enlace') {
          if (arrastrado) await crearEnlace(n, caja);
          else avisar('Arrastra para dibujar el rectángulo del enlace.', 'info', 3000);
        }
      },
    });
  };
  return (
    <div class="capa-colocar" onMouseDown={pulsar}>
      {boceto && (
        <div
          class="boceto"
          style={{
            left: `${boceto[0] * esc}px`,
            top: `${boceto[1] * esc}px`,
            width: `${(boceto[2] - boceto[0]) * esc}px`,
            height: `${(boceto[3] - boceto[1]) * esc}px`,
          }}
        />
      )}
    </div>
  );
}
