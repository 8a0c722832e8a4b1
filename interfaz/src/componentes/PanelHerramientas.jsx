import { fijarEstado, useTienda } from '../estado/tienda.js';
import { HERRAMIENTAS, elegirHerramienta, herramienta } from '../acciones/herramientas.js';
import { ejecutarAccion } from '../acciones/acciones.js';
import { Icono } from './Icono.jsx';
import { PanelCensura } from './PanelCensura.jsx';
import { PanelEdicion } from './PanelEdicion.jsx';
import { ListaCampos } from './ListaCampos.jsx';
import { PanelExportar } from './PanelExportar.jsx';
import { PanelOcr } from './PanelOcr.jsx';
import { SeccionHerramienta } from './SeccionHerramienta.jsx';
import { SeleccionPaginas } from './SeleccionPaginas.jsx';

const PREFERENCIAS_EDICION = {
  t: 'plan',
  texto: 'Preferencias de edición de contenido, previstas para la V2 de Plumara.',
};

// Tools whose panel is another module's (export, redaction) show no sections of their own.
const SIN_SECCIONES = ['exportar', 'censurar'];
// Blocks of other modules shown before or after a tool's sections; each joins here by tool id.
const ANTES = { organizar: SeleccionPaginas };
const DESPUES = { editar: PanelEdicion, exportar: PanelExportar, ocr: PanelOcr, censurar: PanelCensura, formulario: ListaCampos };

function secciones(t) {
  if (SIN_SECCIONES.includes(t.id)) return [];
  if (t.id === 'ocr') return t.secciones.filter((s) => s.titulo !== 'Reconocer texto');
  return t.secciones;
}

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
  const Antes = ANTES[t.id];
  const Despues = DESPUES[t.id];
  return (
    <aside class="panel-izq">
      <header>
        <button class="boton-icono" title="Todas las herramientas" onClick={() => elegirHerramienta(null)}>
          <Icono nombre="back" />
        </button>
        <h2>{t.titulo ?? t.nombre}</h2>
        {t.id === 'editar' && (
          <button class="boton-icono" title="Preferencias de edición" onClick={() => ejecutarAccion(PREFERENCIAS_EDICION)}>
            <Icono nombre="gear" />
          </button>
        )}
        <button
          class="boton-icono"
          title="Cerrar"
          onClick={() => fijarEstado({ herramienta: null, panelIzq: false, editando: null })}
        >
          <Icono nombre="close" />
        </button>
      </header>
      <div class="panel-cuerpo" key={t.id}>
        {Antes && <Antes />}
        {secciones(t).map((s, i) => (
          <SeccionHerramienta key={`${t.id}-${i}`} seccion={s} herramienta={t.id} />
        ))}
        {Despues && <Despues />}
        {t.nota && <p class="nota-herramienta">{t.nota}</p>}
      </div>
    </aside>
  );
}
