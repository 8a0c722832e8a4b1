import { fijarEstado, useTienda } from '../estado/tienda.js';
import { enMotor } from '../servicios.js';
import { esMac } from '../lib/plataforma.js';
import { abrirAyuda } from '../acciones/ayuda.js';
import { Icono } from './Icono.jsx';
import { Marca } from './Marca.jsx';
import { Pestana } from './Pestana.jsx';

export function BarraPestanas() {
  const ids = useTienda((e) => e.docs.map((d) => d.info.id).join(','));
  const activo = useTienda((e) => e.activo);
  const lista = ids ? ids.split(',').map(Number) : [];
  return (
    <div class={`barra-pestanas${enMotor && esMac ? ' con-botones-ventana' : ''}`} data-arrastre="ventana">
      <Marca pequena clase="logo logo-pestanas" />
      <button
        class={`boton-inicio${activo == null ? ' activo' : ''}`}
        title="Inicio"
        onClick={() => fijarEstado({ activo: null, herramienta: null })}
      >
        <Icono nombre="home" />
      </button>
      {lista.map((id) => (
        <Pestana key={id} id={id} />
      ))}
      <button class="pestana-crear" onClick={() => fijarEstado({ herramienta: 'crear', panelIzq: true })}>
        <Icono nombre="plus" />
        <span>Crear</span>
      </button>
      <div class="espaciador" data-arrastre="ventana" />
      <button class="boton-ayuda" title="Ayuda" onClick={() => abrirAyuda()}>
        <Icono nombre="help" />
      </button>
    </div>
  );
}
