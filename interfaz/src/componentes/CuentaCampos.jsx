import { documentoActivo, useTienda } from '../estado/tienda.js';
import { useFormulario } from '../acciones/formularios.js';
import { textoCuenta } from '../lib/formularios.js';

// Under the fill-and-sign icons: how many fields the document has and how many are filled.
export function CuentaCampos() {
  const info = useTienda((e) => documentoActivo(e)?.info);
  const forma = useFormulario(info);
  if (!forma) return null;
  return <p class="nota-herramienta cuenta-campos">{textoCuenta(forma.campos)}</p>;
}
