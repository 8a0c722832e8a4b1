import { useTienda } from '../estado/tienda.js';
import { herramienta } from '../acciones/herramientas.js';
import { BarraRapida } from './BarraRapida.jsx';
import { Inicio } from './Inicio.jsx';
import { PanelDerecho } from './PanelDerecho.jsx';
import { PanelHerramientas } from './PanelHerramientas.jsx';
import { Riel } from './Riel.jsx';
import { VistaCombinar } from './VistaCombinar.jsx';
import { VistaComparar } from './VistaComparar.jsx';
import { VistaCrear } from './VistaCrear.jsx';
import { VistaDocumento } from './VistaDocumento.jsx';
import { VistaOrganizar } from './VistaOrganizar.jsx';
import { VistaSinDocumento } from './VistaSinDocumento.jsx';

export function Cuerpo() {
  const activo = useTienda((e) => e.activo);
  const abierta = useTienda((e) => e.herramienta);
  const panelIzq = useTienda((e) => e.panelIzq);
  const panelDer = useTienda((e) => e.panelDer);
  if (abierta === 'combinar') return <VistaCombinar />;
  if (abierta === 'crear') return <VistaCrear />;
  if (abierta === 'comparar') return <VistaComparar />;
  if (activo == null) {
    if (abierta === 'organizar' || abierta === 'formulario') {
      return <VistaSinDocumento titulo={herramienta(abierta).nombre} />;
    }
    return <Inicio />;
  }
  const organizar = abierta === 'organizar';
  return (
    <div class="cuerpo">
      {panelIzq && abierta !== 'comentar' && <PanelHerramientas />}
      {!organizar && <BarraRapida />}
      {organizar ? <VistaOrganizar key={activo} /> : <VistaDocumento key={activo} />}
      {!organizar && panelDer && <PanelDerecho key={activo} />}
      <Riel />
    </div>
  );
}
