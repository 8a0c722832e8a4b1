import { useTienda } from '../estado/tienda.js';
import { Acerca } from './Acerca.jsx';
import { Avisos } from './Avisos.jsx';
import { DialogoCertificado } from './DialogoCertificado.jsx';
import { DialogoFirma } from './DialogoFirma.jsx';
import { MenuContextual } from './MenuContextual.jsx';
import { Impresion } from './DialogoImprimir.jsx';
import { Ocupado } from './Ocupado.jsx';
import { Preferencias } from './Preferencias.jsx';
import { Pregunta } from './Pregunta.jsx';

export function Superposiciones() {
  const arrastrando = useTienda((e) => e.arrastrando);
  const modal = useTienda((e) => e.modal);
  const dialogo = useTienda((e) => e.dialogo);
  return (
    <>
      {arrastrando && (
        <div class="velo-arrastre">
          <span>Suelta para abrir</span>
        </div>
      )}
      {modal === 'acerca' && <Acerca />}
      {modal === 'preferencias' && <Preferencias />}
      {modal === 'firma' && <DialogoFirma />}
      {modal === 'certificado' && <DialogoCertificado />}
      <MenuContextual />
      <Impresion />
      {dialogo && <Pregunta key={dialogo.id} dialogo={dialogo} />}
      <Ocupado />
      <Avisos />
    </>
  );
}
