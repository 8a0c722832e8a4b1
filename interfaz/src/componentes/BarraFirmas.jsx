import { abrirPanelFirmas } from '../acciones/firma.js';
import { ICONO_CLASE, resumenFirmas } from '../lib/firma.js';
import { Icono } from './Icono.jsx';

// The bar over a document with signed fields: the validation's summary, its error, or the wait.
export function BarraFirmas({ entrada }) {
  const resumen = resumenFirmas(entrada?.lista);
  let clase = '';
  let icono = 'shield';
  let texto = 'Validando las firmas…';
  if (entrada?.err) {
    clase = 'warn';
    icono = 'help';
    texto = `No se han podido validar las firmas: ${entrada.err}`;
  } else if (resumen) {
    clase = resumen.clase;
    icono = ICONO_CLASE[resumen.clase];
    texto = resumen.texto;
  }
  return (
    <div class={`barra-firmas ${clase}`} role="status">
      <Icono nombre={icono} />
      <span>{texto}</span>
      {(entrada?.err || resumen) && (
        <button class="boton-secundario" onClick={abrirPanelFirmas}>Panel de firmas</button>
      )}
    </div>
  );
}
