import { fijarEstado } from '../estado/tienda.js';
import { Icono } from './Icono.jsx';

// The frame every right panel shares: title, optional count, the panel's buttons and "Cerrar".
export function MarcoPanel({ titulo, cuenta, botones, error, clase, children }) {
  return (
    <aside class={clase ? `panel-der ${clase}` : 'panel-der'}>
      <header>
        <h2>
          {titulo}
          {cuenta != null && <span class="cuenta-panel">{cuenta}</span>}
        </h2>
        {botones}
        <button class="boton-icono" title="Cerrar" onClick={() => fijarEstado({ panelDer: null })}>
          <Icono nombre="close" />
        </button>
      </header>
      <div class="cuerpo-panel" data-desplazable>{error ? <p class="error-panel">{error}</p> : children}</div>
    </aside>
  );
}
