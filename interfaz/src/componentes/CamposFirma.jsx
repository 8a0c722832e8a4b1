import { firmarCampo } from '../acciones/anotaciones_marcas.js';
import { ICONO_CLASE, TEXTO_INSIGNIA, claseInsignia } from '../lib/firma.js';
import { Icono } from './Icono.jsx';

function Insignia({ campo, f }) {
  const clase = claseInsignia(f.estado);
  return (
    <span class={`insignia-firma ${clase}`} title={`${TEXTO_INSIGNIA[clase]}: ${f.firmante || campo.nombre}`}>
      <Icono nombre={ICONO_CLASE[clase]} />
    </span>
  );
}

// The signature fields' boxes on one page as buttons; `cajas` are [{campo, caja}] in view points.
// A signed field whose validation is known (`resultados` by field name) carries its badge.
export function CamposFirma({ cajas, esc, resultados }) {
  if (!cajas?.length) return null;
  return (
    <div class="capa-campos-firma">
      {cajas.map(({ campo, caja: [x0, y0, x1, y1] }, i) => (
        <button
          key={i}
          class={`campo-firma${campo.firmado ? ' firmado' : ''}`}
          title={campo.firmado ? `«${campo.nombre}» firmado: ver la validación` : `Firmar en «${campo.nombre}»`}
          style={{ left: `${x0 * esc}px`, top: `${y0 * esc}px`, width: `${(x1 - x0) * esc}px`, height: `${(y1 - y0) * esc}px` }}
          onMouseDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            firmarCampo(campo);
          }}
        >
          <Icono nombre={campo.firmado ? 'shield' : 'sign'} />
          <span>{campo.firmado ? 'Firmado' : 'Firmar aquí'}</span>
          {campo.firmado && resultados?.get(campo.nombre) && <Insignia campo={campo} f={resultados.get(campo.nombre)} />}
        </button>
      ))}
    </div>
  );
}
