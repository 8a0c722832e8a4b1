import { useEffect, useState } from 'preact/hooks';
import { manejadoresCampo } from '../lib/campos.js';
import { leerDecimal, mostrarDecimal } from '../lib/edicion.js';

// A number field with a decimal comma; it commits on leaving it or on Enter, and Ctrl+Enter
// commits and then runs `aplicar`.
export function CampoDecimal({ etiqueta, valor, decimales = 1, confirmar, aplicar, desactivado }) {
  const [texto, fijarTexto] = useState(mostrarDecimal(valor, decimales));
  useEffect(() => fijarTexto(mostrarDecimal(valor, decimales)), [valor, decimales]);
  // Read from the field itself: Enter may come before the typed text is redrawn.
  const comprometer = (e) => {
    const n = leerDecimal(e.currentTarget.value, valor);
    if (n == null) fijarTexto(mostrarDecimal(valor, decimales));
    else confirmar(n);
  };
  return (
    <label class="campo-decimal">
      <span>{etiqueta}</span>
      <input
        type="text"
        inputMode="decimal"
        value={texto}
        disabled={desactivado}
        {...manejadoresCampo(fijarTexto, comprometer, (e) => {
          if ((e.ctrlKey || e.metaKey) && aplicar) aplicar();
        })}
      />
    </label>
  );
}
