import { useEffect, useState } from 'preact/hooks';
import { documentoActivo, fijarEstado, useTienda } from '../estado/tienda.js';
import { dialogoZoom, irAPagina, pasoZoom } from '../acciones/vista.js';
import { Icono } from './Icono.jsx';
import { PANELES } from './PanelDerecho.jsx';

export function Riel() {
  const panelDer = useTienda((e) => e.panelDer);
  const doc = useTienda((e) => documentoActivo(e));
  const pagina = doc?.pagina ?? 0;
  const total = doc?.info.paginas.length ?? 0;
  const [campo, fijarCampo] = useState(String(pagina + 1));
  useEffect(() => fijarCampo(String(pagina + 1)), [pagina]);
  return (
    <div class="riel">
      {PANELES.map(([id, titulo, icono]) => (
        <button
          key={id}
          class={`boton-riel${panelDer === id ? ' activo' : ''}`}
          title={titulo}
          aria-pressed={panelDer === id}
          onClick={() => fijarEstado({ panelDer: panelDer === id ? null : id })}
        >
          <Icono nombre={icono} />
        </button>
      ))}
      <div class="separador" />
      <input
        class="campo-pagina"
        aria-label="Página"
        value={campo}
        onInput={(e) => fijarCampo(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          const n = parseFloat(campo);
          if (Number.isFinite(n)) irAPagina(n - 1);
          e.currentTarget.blur();
        }}
        onBlur={() => fijarCampo(String((documentoActivo()?.pagina ?? 0) + 1))}
      />
      <span class="total-paginas">/ {total}</span>
      <button class="boton-riel" title="Página anterior" onClick={() => irAPagina(pagina - 1)}>
        <Icono nombre="up" />
      </button>
      <button class="boton-riel" title="Página siguiente" onClick={() => irAPagina(pagina + 1)}>
        <Icono nombre="down" />
      </button>
      <div class="separador" />
      <button class="boton-riel" title="Acercar" onClick={() => pasoZoom(1)}>
        <Icono nombre="zoomin" />
      </button>
      <button class="boton-zoom" title="Ampliar o reducir a…" onClick={() => dialogoZoom()}>
        {Math.round((doc?.zoom ?? 1) * 100)} %
      </button>
      <button class="boton-riel" title="Alejar" onClick={() => pasoZoom(-1)}>
        <Icono nombre="zoomout" />
      </button>
    </div>
  );
}
