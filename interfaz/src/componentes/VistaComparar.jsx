import { useState } from 'preact/hooks';
import { fijarEstado, leerEstado } from '../estado/tienda.js';
import { compararArchivos } from '../acciones/comparar.js';
import { nombreDeRuta } from '../lib/texto.js';
import { servicios } from '../servicios.js';
import { Icono } from './Icono.jsx';

function Ranura({ titulo, ruta, elegir, clase }) {
  return (
    <section class={`ranura-comparar ${clase}`}>
      <h3>{titulo}</h3>
      <p class="nombre" title={ruta ?? ''}>
        {ruta ? nombreDeRuta(ruta) : 'Ningún archivo'}
      </p>
      <button class="boton-secundario" onClick={elegir}>
        {ruta ? 'Cambiar archivo' : 'Seleccionar archivo'}
      </button>
    </section>
  );
}

export function VistaComparar() {
  const [antes, fijarAntes] = useState(() => {
    const { docs, activo } = leerEstado();
    return docs.find((d) => d.info.id === activo)?.info.ruta ?? null;
  });
  const [despues, fijarDespues] = useState(null);
  const [soloTexto, fijarSoloTexto] = useState(false);

  const elegir = (fijar) => async () => {
    const [ruta] = (await servicios.elegirPdf(false, 'Elegir archivo').catch(() => [])) ?? [];
    if (ruta) fijar(ruta);
  };

  return (
    <div class="vista-completa vista-comparar">
      <header class="cabecera-vista">
        <h2>Comparar archivos</h2>
        <span class="espaciador" />
        <label class="casilla">
          <input type="checkbox" checked={soloTexto} onChange={(e) => fijarSoloTexto(e.currentTarget.checked)} />
          Comparar solo texto
        </label>
        <button class="boton-secundario" onClick={() => fijarEstado({ herramienta: null })}>
          Cerrar
        </button>
        <button class="boton-primario" disabled={!antes || !despues} onClick={() => compararArchivos(antes, despues, soloTexto)}>
          Comparar
        </button>
      </header>
      <div class="cuerpo-comparar">
        <Ranura titulo="Archivo antiguo" clase="antiguo" ruta={antes} elegir={elegir(fijarAntes)} />
        <Icono nombre="compare" clase="icono-comparar" />
        <Ranura titulo="Archivo nuevo" clase="nuevo" ruta={despues} elegir={elegir(fijarDespues)} />
      </div>
    </div>
  );
}
