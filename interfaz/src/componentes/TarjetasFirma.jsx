import { fijarPreferencias, preferencias, suscribirPreferencias } from '../estado/preferencias.js';
import { useEffect, useReducer } from 'preact/hooks';
import { abrirDialogoFirma } from '../acciones/firmas.js';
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

// The cards of Preferences › Firmas: each saved signature with "Crear"/"Cambiar" and "Quitar".
export function TarjetasFirma() {
  const prefs = usePreferencias();
  return (
    <div class="tarjetas-firma">
      {TIPOS_FIRMA.map(([cual, titulo]) => {
        const firma = prefs.firmas[cual];
        return (
          <div class="tarjeta-firma" key={cual} data-cual={cual}>
            <strong>{titulo}</strong>
            <div class="vista-tarjeta">
              {firma ? <VistaFirma firma={firma} alto={44} color={prefs.firmas.colorTinta} /> : <span>Sin {titulo.toLowerCase()}</span>}
            </div>
            <button onClick={() => abrirDialogoFirma(cual)}>{firma ? 'Cambiar' : 'Crear'}</button>
            {firma && <button onClick={() => fijarPreferencias('firmas', { [cual]: null })}>Quitar</button>}
          </div>
        );
      })}
    </div>
  );
}
