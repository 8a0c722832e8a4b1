import { useEffect, useRef, useState } from 'preact/hooks';
import { preferencias } from '../estado/preferencias.js';
import { servicios } from '../servicios.js';
import { aparienciaAPeticion } from '../acciones/firma.js';
import { textoError } from '../lib/texto.js';

export const ESPERA_VISTA_MS = 120;

const soltarLuego = (url) => url && setTimeout(() => URL.revokeObjectURL?.(url), 2000);

// The engine's drawing of a signature appearance, `ancho` pixels wide and a third as high, asked
// again 120 ms after the last change of its inputs.
export function VistaApariencia({ apariencia, datos, ancho = 300 }) {
  const [vista, fijarVista] = useState({ url: null, error: null, esperando: true });
  const actual = useRef(null);
  const hayFirma = !!preferencias.firmas?.firma;
  const clave = JSON.stringify([apariencia, datos, ancho, hayFirma]);
  useEffect(() => {
    let vigente = true;
    fijarVista((v) => (v.esperando && !v.error ? v : { ...v, error: null, esperando: true }));
    const espera = setTimeout(async () => {
      try {
        const px = Math.round(ancho * Math.max(2, globalThis.devicePixelRatio || 1));
        const png = await servicios.vistaApariencia(aparienciaAPeticion(apariencia), datos, 210, 70, px);
        if (!vigente) return;
        const url = URL.createObjectURL(new Blob([new Uint8Array(png)], { type: 'image/png' }));
        soltarLuego(actual.current);
        actual.current = url;
        fijarVista({ url, error: null, esperando: false });
      } catch (e) {
        if (vigente) fijarVista((v) => ({ ...v, error: textoError(e), esperando: false }));
      }
    }, ESPERA_VISTA_MS);
    return () => {
      vigente = false;
      clearTimeout(espera);
    };
  }, [clave]);
  useEffect(() => () => soltarLuego(actual.current), []);
  return (
    <div class="vista-apariencia" style={{ width: `${ancho}px`, height: `${Math.round(ancho / 3)}px` }}>
      {vista.error ? (
        <p class="error-vista">{vista.error}</p>
      ) : vista.url ? (
        <img src={vista.url} alt="Vista previa de la firma" />
      ) : null}
      {vista.esperando && !vista.error && <span class="generando">Generando vista previa…</span>}
    </div>
  );
}
