import { fijarEstado, useTienda } from '../estado/tienda.js';
import { enMotor } from '../servicios.js';
import { esMac } from '../lib/plataforma.js';
import { textoAtajo } from '../lib/atajos.js';
import { accionApp } from '../acciones/acciones.js';
import { guardarDocumento } from '../acciones/documentos.js';
import { CATEGORIAS, elegirHerramienta } from '../acciones/herramientas.js';
import { CampoBusqueda } from './CampoBusqueda.jsx';
import { Icono } from './Icono.jsx';
import { mostrarMenu } from '../acciones/menu.js';

export function BarraSuperior() {
  const hayDoc = useTienda((e) => e.activo != null);
  const abierta = useTienda((e) => e.herramienta);
  const panelDer = useTienda((e) => e.panelDer);
  const categoria = CATEGORIAS.some(([, id]) => id && id === abierta) ? abierta : null;
  return (
    <div class="barra-superior">
      {!esMac && enMotor && (
        <button
          class="boton-menu"
          title="Menú"
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            mostrarMenu(r.left, r.bottom);
          }}
        >
          <Icono nombre="menu" />
        </button>
      )}
      <nav class="categorias">
        {CATEGORIAS.map(([texto, id]) => (
          <button
            key={texto}
            class={`categoria${(id ?? null) === categoria ? ' activa' : ''}`}
            onClick={() => elegirHerramienta(id)}
          >
            {texto}
          </button>
        ))}
      </nav>
      <div class="espaciador" />
      <CampoBusqueda />
      <button
        class="boton-icono"
        title={`Guardar (${textoAtajo('CmdOrCtrl+S', esMac)})`}
        disabled={!hayDoc}
        onClick={() => guardarDocumento()}
      >
        <Icono nombre="save" />
      </button>
      <button
        class="boton-icono"
        title={`Imprimir (${textoAtajo('CmdOrCtrl+P', esMac)})`}
        disabled={!hayDoc}
        onClick={() => accionApp('imprimir')}
      >
        <Icono nombre="print" />
      </button>
      <button
        class="boton-icono"
        title="Enviar por correo"
        disabled={!hayDoc}
        onClick={() => elegirHerramienta('correo')}
      >
        <Icono nombre="mail" />
      </button>
      <button
        class={`boton-asistente${panelDer === 'asistente' ? ' activo' : ''}`}
        title="Asistente"
        onClick={() => fijarEstado({ panelDer: panelDer === 'asistente' ? null : 'asistente' })}
      >
        <Icono nombre="spark" />
        <span>Asistente</span>
      </button>
    </div>
  );
}
