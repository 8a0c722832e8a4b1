import { useTienda } from '../estado/tienda.js';
import { ejecutarAccion } from '../acciones/acciones.js';
import { irADudosa } from '../acciones/ocr.js';
import { SECCIONES } from '../acciones/secciones.js';
import { Icono } from './Icono.jsx';
import { ProgresoOcr } from './ProgresoOcr.jsx';

const MAX_DUDOSAS = 300;
const SECCION = SECCIONES.ocr.find((s) => s.titulo === 'Reconocer texto');

function Dudosas({ lista }) {
  return (
    <section class="seccion-herramienta dudosas-ocr">
      <h3>Palabras dudosas</h3>
      {lista.length === 0 ? (
        <p class="nota-herramienta">No hay palabras dudosas del último reconocimiento.</p>
      ) : (
        <ul class="lista-comandos">
          {lista.slice(0, MAX_DUDOSAS).map((d, i) => (
            <li key={i}>
              <button class="entrada-herramienta palabra-dudosa" onClick={() => irADudosa(d)}>
                <span>
                  {d.pagina + 1} · «{d.texto}»
                </span>
                <span class="etiqueta-version">{Math.round(d.confianza)} %</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <p class="nota-herramienta">
        Revisa estas palabras en la página. Para corregirlas, usa Editar PDF sobre el párrafo o vuelve a reconocer con
        otro idioma o más resolución.
      </p>
    </section>
  );
}

// The OCR tool's own section under its catalogue sections: the four entries and, when shown, the
// doubtful words of the last recognition.
export function PanelOcr() {
  const dudosas = useTienda((e) => e.ocrDudosas);
  const ver = useTienda((e) => e.ocrVerDudosas);
  return (
    <>
      <ProgresoOcr />
      <section class="seccion-herramienta">
        <h3>{SECCION.titulo}</h3>
        <ul class="lista-comandos">
          {SECCION.comandos.map((c) => {
            const plan = c.accion.t === 'plan';
            const cuenta = c.accion.id === 'ocr.dudosas' && dudosas.length > 0;
            return (
              <li key={c.etiqueta}>
                <button class="entrada-herramienta" onClick={() => ejecutarAccion(c.accion)}>
                  <Icono nombre={c.icono} />
                  <span>{c.etiqueta}</span>
                  {plan && <span class="etiqueta-version">V2</span>}
                  {cuenta && <span class="etiqueta-version">{dudosas.length}</span>}
                </button>
              </li>
            );
          })}
        </ul>
      </section>
      {ver && <Dudosas lista={dudosas} />}
    </>
  );
}
