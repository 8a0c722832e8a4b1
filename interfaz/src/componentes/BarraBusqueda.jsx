import { useEffect, useRef, useState } from 'preact/hooks';
import { leerEstado, useTienda } from '../estado/tienda.js';
import {
  alternarMayusculas,
  buscarTexto,
  cerrarBusqueda,
  siguienteResultado,
} from '../acciones/texto.js';
import { Icono } from './Icono.jsx';

export function textoCuenta(b) {
  if (b.buscando) return '…';
  if (!b.consulta) return '';
  return b.resultados.length ? `${b.actual + 1} de ${b.resultados.length}` : 'Sin resultados';
}

export function BarraBusqueda() {
  const b = useTienda((e) => e.busqueda);
  const [texto, fijarTexto] = useState(b.consulta);
  const campo = useRef(null);
  const reloj = useRef(null);
  useEffect(() => fijarTexto(b.consulta), [b.consulta]);
  useEffect(() => {
    campo.current?.focus();
    const seleccionar = () => campo.current?.select();
    window.addEventListener('plumara:seleccionar-busqueda', seleccionar);
    return () => {
      window.removeEventListener('plumara:seleccionar-busqueda', seleccionar);
      clearTimeout(reloj.current);
    };
  }, []);
  const teclas = (e) => {
    if (e.key === 'Enter') {
      // The field's own value: a key typed just before Enter may not have redrawn yet.
      const v = e.currentTarget.value;
      e.preventDefault();
      clearTimeout(reloj.current);
      if (v === leerEstado().busqueda.consulta) siguienteResultado(e.shiftKey ? -1 : 1);
      else buscarTexto(v);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      cerrarBusqueda();
    }
  };
  return (
    <div class="barra-busqueda" role="search">
      <Icono nombre="search" />
      <input
        ref={campo}
        type="text"
        placeholder="Buscar en el documento"
        value={texto}
        onInput={(e) => {
          const v = e.currentTarget.value;
          fijarTexto(v);
          clearTimeout(reloj.current);
          reloj.current = setTimeout(() => buscarTexto(v), 250);
        }}
        onKeyDown={teclas}
      />
      <span class="cuenta">{textoCuenta(b)}</span>
      <button
        class={`boton-texto${b.mayusculas ? ' pulsado' : ''}`}
        title="Distinguir mayúsculas y minúsculas"
        aria-pressed={b.mayusculas}
        onClick={() => alternarMayusculas(texto)}
      >
        Aa
      </button>
      <button class="boton-icono" title="Anterior (⇧↵)" onClick={() => siguienteResultado(-1)}>
        <Icono nombre="up" />
      </button>
      <button class="boton-icono" title="Siguiente (↵)" onClick={() => siguienteResultado(1)}>
        <Icono nombre="down" />
      </button>
      <button class="boton-icono" title="Cerrar (Esc)" onClick={() => cerrarBusqueda()}>
        <Icono nombre="close" />
      </button>
    </div>
  );
}
