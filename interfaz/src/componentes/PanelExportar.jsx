import { useState } from 'preact/hooks';
import { OPCIONES_EXPORTAR, exportar } from '../acciones/exportar.js';
import { elegirHerramienta } from '../acciones/herramientas.js';
import { Icono } from './Icono.jsx';

const OTRAS = [
  ['Convertir a PDF', 'convert', 'convertir'],
  ['Comprimir un PDF', 'compress', 'comprimir'],
  ['Digitalización y OCR', 'scan', 'ocr'],
];

// The export tool's panel: a target format, its variant, and the "Exportar" button.
export function PanelExportar() {
  const [opcion, fijarOpcion] = useState('word');
  const [sub, fijarSub] = useState(OPCIONES_EXPORTAR[0].sub[0]);
  const elegir = (o) => {
    fijarOpcion(o.id);
    fijarSub(o.sub[0]);
  };
  return (
    <>
      <section class="seccion-herramienta panel-exportar">
        <h3>Exportar PDF a</h3>
        <ul class="opciones-exportar">
          {OPCIONES_EXPORTAR.map((o) => (
            <li key={o.id}>
              <label class="casilla">
                <input type="radio" name="exportar" value={o.id} checked={opcion === o.id} onChange={() => elegir(o)} />
                <span>{o.etiqueta}</span>
              </label>
              {opcion === o.id && o.sub.length > 1 && (
                <select class="sub-exportar" value={sub} onChange={(e) => fijarSub(e.currentTarget.value)}>
                  {o.sub.map((s) => (
                    <option key={s} value={s}>{s}</option>
                  ))}
                </select>
              )}
            </li>
          ))}
        </ul>
        <button class="boton-primario boton-exportar" onClick={() => exportar(opcion, sub)}>Exportar</button>
      </section>
      <section class="seccion-herramienta">
        <h3>Otras opciones</h3>
        <ul class="lista-comandos">
          {OTRAS.map(([etiqueta, icono, id]) => (
            <li key={id}>
              <button class="entrada-herramienta" onClick={() => elegirHerramienta(id)}>
                <Icono nombre={icono} />
                <span>{etiqueta}</span>
              </button>
            </li>
          ))}
        </ul>
      </section>
    </>
  );
}
