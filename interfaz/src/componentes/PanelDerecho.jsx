import { useTienda } from '../estado/tienda.js';
import { MarcoPanel } from './MarcoPanel.jsx';
import { PanelAdjuntos } from './PanelAdjuntos.jsx';
import { PanelComentarios } from './PanelComentarios.jsx';
import { PanelFirmas } from './PanelFirmas.jsx';
import { PanelMarcadores } from './PanelMarcadores.jsx';
import { PanelPaginas } from './PanelPaginas.jsx';

export const PANELES = [
  ['asistente', 'Asistente', 'spark'],
  ['comentarios', 'Comentarios', 'comment'],
  ['marcadores', 'Marcadores', 'bookmark'],
  ['paginas', 'Páginas', 'pages'],
  ['adjuntos', 'Archivos adjuntos', 'attach'],
  ['firmas', 'Firmas', 'sign'],
];

// The open right panel; panels whose content comes with another tool show their frame alone.
export function PanelDerecho() {
  const panel = useTienda((e) => e.panelDer);
  const datos = PANELES.find(([id]) => id === panel);
  if (!datos) return null;
  switch (panel) {
    case 'marcadores':
      return <PanelMarcadores />;
    case 'paginas':
      return <PanelPaginas />;
    case 'adjuntos':
      return <PanelAdjuntos />;
    case 'comentarios':
      return <PanelComentarios />;
    case 'firmas':
      return <PanelFirmas />;
    case 'asistente':
      return (
        <MarcoPanel titulo="Asistente">
          <p class="texto-panel">
            El Asistente de Plumara (preguntas sobre el documento, resúmenes) está previsto para la V2.
          </p>
        </MarcoPanel>
      );
    default:
      return <MarcoPanel titulo={datos[1]} />;
  }
}
