import { preferencias } from '../estado/preferencias.js';
import { useTienda } from '../estado/tienda.js';
import { etiquetaTipo, tamanoLetra } from '../lib/formularios.js';
import { ControlCampo } from './ControlCampo.jsx';

// The form's widgets on one page: live controls, or in the form tool labelled boxes. `cajas` are
// [{campo, caja}] with `caja.caja` in view points; `esc` turns points into pixels.
export function CapaCampos({ cajas, esc, preparar }) {
  // Colour preferences are read at each redraw; the version follows their changes.
  useTienda((e) => e.ajustes);
  if (!cajas?.length) return null;
  const { resaltarCampos, colorCampos } = preferencias.formularios;
  const fondo = resaltarCampos ? colorCampos || '#ecf1fc' : '#ffffff';
  return (
    <div class={`capa-campos${preparar ? ' preparando' : ''}`}>
      {cajas.map(({ campo, caja }, i) => {
        const [x0, y0, x1, y1] = caja.caja;
        const lugar = { left: `${x0 * esc}px`, top: `${y0 * esc}px`, width: `${(x1 - x0) * esc}px`, height: `${(y1 - y0) * esc}px` };
        if (preparar)
          return (
            <div key={i} class="caja-campo" style={lugar} title={`${campo.nombre} (${etiquetaTipo(campo.tipo)})`}>
              <span>{campo.nombre}</span>
            </div>
          );
        const alto = (y1 - y0) * esc;
        return (
          <ControlCampo
            key={`${campo.nombre}-${i}`}
            campo={campo}
            caja={caja}
            altoPx={alto}
            estilo={{ ...lugar, background: fondo, fontSize: `${tamanoLetra(alto, esc)}px` }}
          />
        );
      })}
    </div>
  );
}
