import { useTienda } from '../estado/tienda.js';
import { herramienta } from '../acciones/herramientas.js';
import { BarraRapida } from './BarraRapida.jsx';
import { Inicio } from './Inicio.jsx';
import { PanelDerecho } from './PanelDerecho.jsx';
import { PanelHerramientas } from './PanelHerramientas.jsx';
import { Riel } from './Riel.jsx';
import { VistaDocumento } from './VistaDocumento.jsx';
import { VistaPendiente } from './VistaPendiente.jsx';

export function Cuerpo() {
  const activo = useTienda((e) => e.activo);
  const abierta = useTienda((e) => e.herramienta);
  const panelIzq = useTienda((e) => e.panelIzq);
  const panelDer = useTienda((e) => e.panelDer);
  if (['combinar', 'crear', 'comparar'].includes(abierta)) {
    return <VistaPendiente titulo={herramienta(abierta).nombre} />;
  }
  if (activo == null) {
    if (abierta === 'organizar' || abierta === 'formulario') {
      return <VistaPendiente titulo={herramienta(abierta).nombre} texto="Abre un documento para usar esta herramienta." />;
    }
    return <Inicio />;
  }
  const organizar = abierta === 'organizar';
  return (
    <div class="cuerpo">
      {panelIzq && abierta !== 'comentar' && <PanelHerramientas />}
      {!organizar && <BarraRapida />}
      {organizar ? <VistaPendiente titulo="Organizar páginas" /> : <VistaDocumento key={activo} />}
      {!organizar && panelDer && <PanelDerecho />}
      <Riel />
    </div>
  );
}
