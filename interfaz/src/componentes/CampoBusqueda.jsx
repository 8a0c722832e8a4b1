import { useRef, useState } from 'preact/hooks';
import { useTienda } from '../estado/tienda.js';
import { esMac } from '../lib/plataforma.js';
import { buscarHerramientas, elegirHerramienta } from '../acciones/herramientas.js';
import { buscarTexto } from '../acciones/texto.js';
import { Icono } from './Icono.jsx';

export function entradasBusqueda(consulta, hayDoc) {
  const entradas = [];
  const q = consulta.trim();
  if (hayDoc && q) {
    entradas.push({ grupo: 'Documento', icono: 'search', texto: `Buscar «${q}» en el documento`, ir: () => buscarTexto(q) });
  }
  for (const t of buscarHerramientas(consulta)) {
    entradas.push({ grupo: 'Herramientas', icono: t.icono, texto: t.nombre, ir: () => elegirHerramienta(t.id) });
  }
  return entradas;
}

export function CampoBusqueda() {
  const hayDoc = useTienda((e) => e.activo != null);
  const [texto, fijarTexto] = useState('');
  const [abierta, fijarAbierta] = useState(false);
  const [marcada, fijarMarcada] = useState(0);
  const campo = useRef(null);
  const entradas = abierta ? entradasBusqueda(texto, hayDoc) : [];
  const hayHerramientas = entradas.some((e) => e.grupo === 'Herramientas');
  const elegir = (entrada) => {
    fijarTexto('');
    fijarAbierta(false);
    entrada.ir();
  };
  const teclas = (e) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      fijarMarcada((m) => Math.min(entradas.length - 1, m + 1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      fijarMarcada((m) => Math.max(0, m - 1));
    } else if (e.key === 'Enter') {
      if (entradas[marcada]) elegir(entradas[marcada]);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      fijarTexto('');
      fijarAbierta(false);
      campo.current?.blur();
    }
  };
  let grupoPrevio = null;
  return (
    <div class="campo-busqueda">
      <Icono nombre="search" />
      <input
        ref={campo}
        type="text"
        placeholder="Buscar texto o herramientas"
        value={texto}
        onInput={(e) => {
          fijarTexto(e.currentTarget.value);
          fijarAbierta(true);
          fijarMarcada(0);
        }}
        onKeyDown={teclas}
        onBlur={() => setTimeout(() => fijarAbierta(false), 150)}
      />
      {esMac && <kbd>⌘K</kbd>}
      {entradas.length > 0 && (
        <ul class="desplegable" role="listbox">
          {entradas.map((en, i) => {
            const titulo = hayHerramientas && en.grupo !== grupoPrevio ? en.grupo : null;
            grupoPrevio = en.grupo;
            return [
              titulo && <li class="encabezado" key={`g${titulo}`}>{titulo}</li>,
              <li
                key={i}
                class={i === marcada ? 'marcada' : ''}
                role="option"
                onMouseDown={(e) => {
                  e.preventDefault();
                  elegir(en);
                }}
              >
                <Icono nombre={en.icono} />
                <span>{en.texto}</span>
              </li>,
            ];
          })}
        </ul>
      )}
    </div>
  );
}
