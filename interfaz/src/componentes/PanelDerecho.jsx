import { fijarEstado, useTienda } from '../estado/tienda.js';
import { Icono } from './Icono.jsx';

export const PANELES = [
  ['asistente', 'Asistente', 'spark'],
  ['comentarios', 'Comentarios', 'comment'],
  ['marcadores', 'Marcadores', 'bookmark'],
  ['paginas', 'Páginas', 'pages'],
  ['adjuntos', 'Archivos adjuntos', 'attach'],
  ['firmas', 'Firmas', 'sign'],
];

// The frame of the right panel; each panel's content comes with its own tool.
export function PanelDerecho() {
  const panel = useTienda((e) => e.panelDer);
  const datos = PANELES.find(([id]) => id === panel);
  if (!datos) return null;
  return (
    <aside class="panel-der">
      <header>
        <h2>{datos[1]}</h2>
        <button class="boton-icono" title="Cerrar" onClick={() => fijarEstado({ panelDer: null })}>
          <Icono nombre="close" />
        </button>
      </header>
    </aside>
  );
}
