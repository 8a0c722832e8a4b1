import { preferencias, suscribirPreferencias } from '../estado/preferencias.js';
import { useEffect, useReducer } from 'preact/hooks';
import { abrirDialogoFirma } from '../acciones/anotaciones_marcas.js';
import { VistaFirma } from './VistaFirma.jsx';

export const TIPOS_FIRMA = [
  ['firma', 'Firma'],
  ['iniciales', 'Iniciales'],
];

// Redraws when the preferences change.
export function usePreferencias() {
  const [, redibujar] = useReducer((n) => n + 1, 0);
  useEffect(() => suscribirPreferencias(redibujar), []);
  return preferencias;
}

// The cards of Preferences › Firmas, drawn from the dialog's working copy: "Quitar" empties the
// setting there only, so "Cancelar" keeps the saved signature.
export function TarjetasFirma({ valores, cambiar }) {
  return (
    <div class="tarjetas-firma">
      {TIPOS_FIRMA.map(([cual, titulo]) => {
        const firma = valores[cual];
        return (
          <div class="tarjeta-firma" key={cual} data-cual={cual}>
            <strong>{titulo}</strong>
            <div class="vista-tarjeta">
              {firma ? <VistaFirma firma={firma} alto={44} color={valores.colorTinta} /> : <span>Sin {titulo.toLowerCase()}</span>}
            </div>
            <div class="botones-tarjeta">
              <button class="boton-secundario" onClick={() => abrirDialogoFirma(cual)}>{firma ? 'Cambiar' : 'Crear'}</button>
              {firma && <button class="boton-secundario" onClick={() => cambiar(cual, null)}>Quitar</button>}
            </div>
          </div>
        );
      })}
    </div>
  );
}
