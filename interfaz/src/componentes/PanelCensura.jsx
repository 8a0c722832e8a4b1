import { useEffect, useState } from 'preact/hooks';
import { documentoActivo, fijarEstado, useTienda } from '../estado/tienda.js';
import { ejecutarAccion } from '../acciones/acciones.js';
import { censurarTodo, descartarResultados, marcarResultados } from '../acciones/censura.js';
import { irAPagina, puenteVista } from '../acciones/vista.js';
import { SECCIONES } from '../acciones/secciones.js';
import { etiquetaZona } from '../lib/censura.js';
import { servicios } from '../servicios.js';
import { Icono } from './Icono.jsx';

const MAX_RESULTADOS = 500;
const MAX_MARCADAS = 200;
const BORRAR_TODO = {
  t: 'plan',
  texto: 'Quitar las marcas de censura una a una o todas (usa Deshacer mientras tanto); prevista para la V2.',
};

function irAResultado(z) {
  irAPagina(z.pagina);
  if (z.cajas[0]) setTimeout(() => puenteVista.centrar(z.pagina, z.cajas[0]), 60);
}

function Resultados({ lista }) {
  const elegidos = lista.filter((z) => z.elegida).length;
  const alternar = (i) =>
    fijarEstado((e) => ({
      censuraResultados: e.censuraResultados.map((z, j) => (j === i ? { ...z, elegida: !z.elegida } : z)),
    }));
  return (
    <section class="seccion-herramienta resultados-censura">
      <h3>
        Resultados ({elegidos} de {lista.length})
      </h3>
      <ul class="lista-comandos">
        {lista.slice(0, MAX_RESULTADOS).map((z, i) => (
          <li key={i} class="resultado-censura">
            <input type="checkbox" checked={z.elegida} onChange={() => alternar(i)} />
            <button class="entrada-herramienta" onClick={() => irAResultado(z)}>
              <span>
                {z.pagina + 1} · {z.texto || '—'}
              </span>
            </button>
          </li>
        ))}
      </ul>
      <div class="botones-panel">
        <button onClick={descartarResultados}>Descartar</button>
        <button class="boton-primario" onClick={marcarResultados}>
          Marcar seleccionados
        </button>
      </div>
    </section>
  );
}

// The zones the document marks, read again on every revision; an error shows none.
function useMarcadas() {
  const id = useTienda((e) => documentoActivo(e)?.info.id);
  const revision = useTienda((e) => documentoActivo(e)?.info.revision);
  const [marcadas, fijar] = useState([]);
  useEffect(() => {
    let vigente = true;
    if (id == null) {
      fijar([]);
      return undefined;
    }
    servicios
      .censuraMarcadas(id)
      .then((z) => vigente && fijar(z))
      .catch(() => vigente && fijar([]));
    return () => {
      vigente = false;
    };
  }, [id, revision]);
  return marcadas;
}

// The redaction tool's panel: its entries, the search results, the marked zones and the buttons
// that apply them.
export function PanelCensura() {
  const resultados = useTienda((e) => e.censuraResultados);
  const modo = useTienda((e) => e.anotar?.modo);
  const marcadas = useMarcadas();
  const seccion = SECCIONES.censurar[0];
  return (
    <>
      <section class="seccion-herramienta">
        <ul class="lista-comandos">
          {seccion.comandos.map((c) => (
            <li key={c.etiqueta}>
              <button
                class={`entrada-herramienta${c.accion.id === 'censura.seleccion' && modo === 'censura' ? ' activa' : ''}`}
                onClick={() => ejecutarAccion(c.accion)}
              >
                <Icono nombre={c.icono} />
                <span>{c.etiqueta}</span>
              </button>
            </li>
          ))}
        </ul>
      </section>
      {resultados?.length > 0 && <Resultados lista={resultados} />}
      <section class="seccion-herramienta marcadas-censura">
        <h3>Marcado para censurar ({marcadas.length})</h3>
        {marcadas.length === 0 ? (
          <p class="nota-herramienta">
            Nada marcado todavía. Las marcas se ven en la página como un recuadro; el contenido no se borra hasta
            «Censurar todo».
          </p>
        ) : (
          <ul class="lista-comandos">
            {marcadas.slice(0, MAX_MARCADAS).map((z, i) => (
              <li key={i}>
                <button class="entrada-herramienta" onClick={() => irAPagina(z.pagina)}>
                  <span>
                    {z.pagina + 1} · {etiquetaZona(z)}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
      <div class="botones-panel">
        <button onClick={() => ejecutarAccion(BORRAR_TODO)}>Borrar todo</button>
        <button class="boton-primario" disabled={marcadas.length === 0} onClick={() => censurarTodo(marcadas.length)}>
          Censurar todo
        </button>
      </div>
    </>
  );
}
