import { avisar, fijarEstado, useTienda } from '../estado/tienda.js';
import { elegirHerramienta } from '../acciones/herramientas.js';
import { alternarModo } from '../acciones/anotaciones.js';
import { Icono } from './Icono.jsx';

function Boton({ titulo, icono, pulsado, onClick, disabled }) {
  return (
    <button
      class={`boton-rapido${pulsado ? ' pulsado' : ''}`}
      title={titulo}
      aria-pressed={!!pulsado}
      disabled={disabled}
      onClick={onClick}
    >
      <Icono nombre={icono} />
    </button>
  );
}

export function BarraRapida() {
  const anotar = useTienda((e) => e.anotar);
  const rapida = useTienda((e) => e.rapida);
  const abierta = useTienda((e) => e.herramienta);
  const modo = anotar?.modo ?? anotar;
  return (
    <div class="barra-rapida">
      <Boton
        titulo="Seleccionar texto"
        icono="select"
        pulsado={!anotar && rapida === 'seleccionar' && abierta !== 'editar'}
        onClick={() => {
          fijarEstado({ rapida: 'seleccionar', anotar: null });
          if (abierta === 'editar') fijarEstado({ herramienta: null, editando: null });
        }}
      />
      <Boton
        titulo="Mano"
        icono="hand"
        pulsado={!anotar && rapida === 'mano'}
        onClick={() => fijarEstado({ rapida: 'mano', anotar: null })}
      />
      <Boton titulo="Agregar nota" icono="comment" pulsado={modo === 'nota'} onClick={() => alternarModo('nota')} />
      <Boton titulo="Resaltar texto" icono="highlight" pulsado={modo === 'resaltar'} onClick={() => alternarModo('resaltar')} />
      <Boton titulo="Dibujar" icono="draw" pulsado={modo === 'dibujo'} onClick={() => alternarModo('dibujo')} />
      <Boton
        titulo="Editar texto"
        icono="text"
        pulsado={abierta === 'editar'}
        onClick={() => (abierta === 'editar' ? fijarEstado({ herramienta: null, editando: null }) : elegirHerramienta('editar'))}
      />
      <Boton
        titulo="Firmar"
        icono="sign"
        pulsado={modo === 'firma'}
        onClick={() => elegirHerramienta('rellenar')}
      />
      <Boton
        titulo="Realizar instantánea"
        icono="snapshot"
        onClick={() => avisar('Aún no disponible: Realizar instantánea, prevista para la V2 de Plumara.', 'pendiente')}
      />
      <Boton titulo="Todas las herramientas" icono="more" onClick={() => elegirHerramienta(null)} />
    </div>
  );
}
