import { firmarCampo } from '../acciones/firmas.js';
import { Icono } from './Icono.jsx';

// The signature fields' boxes on one page as buttons; `cajas` are [{campo, caja}] in view points.
export function CamposFirma({ cajas, esc }) {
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
        </button>
      ))}
    </div>
  );
}
