import { useTienda } from '../estado/tienda.js';
import { useEdicion } from '../estado/edicion.js';
import { CajasParrafos } from './CajasParrafos.jsx';
import { CapaColocar } from './CapaColocar.jsx';
import { CapaObjetos } from './CapaObjetos.jsx';
import { CuadroTextoNuevo } from './CuadroTextoNuevo.jsx';
import { EditorParrafo } from './EditorParrafo.jsx';

// Everything the Edit tool draws on one page, in view points × esc of the unturned paper.
export function CapaEdicion({ info, n, esc, rot, url }) {
  const editando = useTienda((e) => (e.editando?.pagina === n ? e.editando : null));
  const nuevo = useEdicion((e) => (e.nuevo?.pagina === n ? e.nuevo : null));
  const modo = useEdicion((e) => e.modo);
  return (
    <div class="capa-edicion">
      <CajasParrafos info={info} n={n} esc={esc} />
      <CapaObjetos info={info} n={n} esc={esc} rot={rot} url={url} />
      {editando && <EditorParrafo key={`${editando.pagina}:${editando.indice}`} esc={esc} rot={rot} />}
      {nuevo && <CuadroTextoNuevo esc={esc} rot={rot} />}
      {modo && <CapaColocar info={info} n={n} esc={esc} rot={rot} />}
    </div>
  );
}
