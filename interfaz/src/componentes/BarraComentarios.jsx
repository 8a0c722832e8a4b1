import { useTienda } from '../estado/tienda.js';
import { GRUPOS_BARRA, MUESTRAS, mismoColor } from '../lib/anotaciones.js';
import { seleccionados } from '../lib/anotaciones_panel.js';
import { alternarFijo, alternarModo, elegirColor } from '../acciones/anotaciones.js';
import { propiedadesAnotaciones } from '../acciones/anotaciones_panel.js';
import { BotonSellos } from './BotonSellos.jsx';
import { Icono } from './Icono.jsx';

// The comment toolbar over the view while the tool "Agregar comentarios" is open.
export function BarraComentarios() {
  const anotar = useTienda((e) => e.anotar);
  const sel = useTienda(seleccionados);
  const modo = anotar?.modo;
  return (
    <div class="barra-comentarios" role="toolbar">
      {GRUPOS_BARRA.map((grupo, i) => (
        <div class="grupo-barra" key={i}>
          {grupo.map(([titulo, m, icono]) => (
            <button
              key={m}
              class={`boton-rapido${modo === m ? ' pulsado' : ''}`}
              title={titulo}
              aria-pressed={modo === m}
              onClick={() => alternarModo(m)}
            >
              <Icono nombre={icono} />
            </button>
          ))}
        </div>
      ))}
      <div class="grupo-barra">
        <BotonSellos />
      </div>
      <div class="grupo-barra">
        {MUESTRAS.map(([hex, color]) => (
          <button
            key={hex}
            class={`muestra-color${mismoColor(anotar?.color, color) ? ' marcada' : ''}`}
            title="Color"
            data-color={hex}
            style={{ background: hex }}
            onClick={() => elegirColor(color)}
          />
        ))}
      </div>
      <div class="grupo-barra">
        <button
          class={`boton-rapido${anotar?.fijo ? ' pulsado' : ''}`}
          title="Mantener la herramienta seleccionada"
          aria-pressed={!!anotar?.fijo}
          onClick={alternarFijo}
        >
          <Icono nombre="pin" />
        </button>
        <button
          class="boton-rapido"
          title={sel.length ? 'Propiedades del comentario seleccionado' : 'Selecciona un comentario para ver sus propiedades'}
          disabled={!sel.length}
          onClick={() => propiedadesAnotaciones(sel)}
        >
          <Icono nombre="gear" />
        </button>
      </div>
    </div>
  );
}
