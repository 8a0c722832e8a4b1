import { useState } from 'preact/hooks';
import { firmarCampo } from '../acciones/anotaciones_marcas.js';
import { Icono } from './Icono.jsx';

// The notice over the view of a document that asks for a signature; hidden while the view stays.
export function AvisoFirma({ campos }) {
  const [oculto, fijarOculto] = useState(false);
  const pendientes = campos.filter((c) => !c.firmado && c.cajas?.length);
  if (oculto || !pendientes.length) return null;
  const primero = pendientes[0];
  const que = pendientes.length === 1 && primero.nombre ? `Campo «${primero.nombre}»` : `${pendientes.length} campos de firma`;
  return (
    <div class="aviso-firma">
      <Icono nombre="sign" />
      <span>
        <strong>Este documento pide tu firma.</strong> {que} · página {primero.cajas[0].pagina + 1}.
      </span>
      <button class="boton-primario" onClick={() => firmarCampo(primero)}>
        Firmar
      </button>
      <button class="boton-icono" title="Ocultar" onClick={() => fijarOculto(true)}>
        <Icono nombre="close" />
      </button>
    </div>
  );
}
