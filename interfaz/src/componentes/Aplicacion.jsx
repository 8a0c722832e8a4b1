import { useEffect } from 'preact/hooks';
import { useTienda } from '../estado/tienda.js';
import { AvisoActualizacion } from './AvisoActualizacion.jsx';
import { BarraPestanas } from './BarraPestanas.jsx';
import { BarraSuperior } from './BarraSuperior.jsx';
import { Cuerpo } from './Cuerpo.jsx';
import { Superposiciones } from './Superposiciones.jsx';
import { iniciarShell } from '../acciones/arranque.js';

const HERRAMIENTAS_CON_BARRA = ['combinar', 'crear', 'comparar', 'organizar', 'formulario'];

export function Aplicacion() {
  const conBarra = useTienda((e) => e.activo != null || HERRAMIENTAS_CON_BARRA.includes(e.herramienta));
  // Saved preferences redraw everything: page images and measures read them while drawing.
  useTienda((e) => e.ajustes);
  useEffect(() => iniciarShell(), []);
  return (
    <div class="shell">
      <BarraPestanas />
      <AvisoActualizacion />
      {conBarra && <BarraSuperior />}
      <Cuerpo />
      <Superposiciones />
    </div>
  );
}
