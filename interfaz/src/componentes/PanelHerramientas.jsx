import { fijarEstado, useTienda } from '../estado/tienda.js';
import { HERRAMIENTAS, elegirHerramienta, herramienta } from '../acciones/herramientas.js';
import { Icono } from './Icono.jsx';

export function PanelHerramientas() {
  const abierta = useTienda((e) => e.herramienta);
  const verTodas = useTienda((e) => e.verTodas);
  const t = herramienta(abierta);
  if (!t) {
    const lista = verTodas ? HERRAMIENTAS : HERRAMIENTAS.slice(0, 14);
    return (
      <aside class="panel-izq">
        <header>
          <h2>Todas las herramientas</h2>
          <button class="boton-icono" title="Cerrar" onClick={() => fijarEstado({ panelIzq: false })}>
            <Icono nombre="close" />
          </button>
        </header>
        <ul class="lista-herramientas">
          {lista.map((h) => (
            <li key={h.id}>
              <button onClick={() => elegirHerramienta(h.id)}>
                <Icono nombre={h.icono} />
                <span>{h.nombre}</span>
              </button>
            </li>
          ))}
        </ul>
        <button class="enlace" onClick={() => fijarEstado({ verTodas: !verTodas })}>
          {verTodas ? 'Ver menos' : 'Ver más'}
        </button>
      </aside>
    );
  }
  return (
    <aside class="panel-izq">
      <header>
        <button class="boton-icono" title="Todas las herramientas" onClick={() => elegirHerramienta(null)}>
          <Icono nombre="back" />
        </button>
        <h2>{t.titulo ?? t.nombre}</h2>
        <button
          class="boton-icono"
          title="Cerrar"
          onClick={() => fijarEstado({ herramienta: null, panelIzq: false, editando: null })}
        >
          <Icono nombre="close" />
        </button>
      </header>
    </aside>
  );
}
