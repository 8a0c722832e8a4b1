import { useState } from 'preact/hooks';
import { useTienda } from '../estado/tienda.js';
import { terminarAnotacion } from '../acciones/anotaciones.js';
import { Icono } from './Icono.jsx';
import { PaletaSellos } from './PaletaSellos.jsx';

// The toolbar's stamp button: ends the stamp mode, else opens the palette in a pop-up.
export function BotonSellos() {
  const sellando = useTienda((e) => e.anotar?.modo === 'sello');
  const [abierta, fijarAbierta] = useState(false);
  return (
    <span class="ancla-menu" onMouseLeave={() => fijarAbierta(false)}>
      <button
        class={`boton-rapido${sellando ? ' pulsado' : ''}`}
        title="Sello"
        aria-pressed={sellando}
        onClick={() => (sellando ? terminarAnotacion() : fijarAbierta(!abierta))}
      >
        <Icono nombre="stamp" />
      </button>
      {abierta && (
        <div class="emergente-sellos">
          <PaletaSellos alElegir={() => fijarAbierta(false)} />
        </div>
      )}
    </span>
  );
}
