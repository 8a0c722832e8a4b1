import { ESTADOS, FILTROS_VACIOS, aHex, nombreTipo } from '../lib/anotaciones_panel.js';

const ORDENES = [
  ['pagina', 'Página'],
  ['autor', 'Autor'],
  ['fecha', 'Fecha'],
  ['tipo', 'Tipo'],
  ['color', 'Color'],
];
const ESTADOS_FILTRO = [['', 'Todos'], ['Ninguno', 'Sin estado'], ...ESTADOS.filter(([v]) => v !== 'None')];
const colador = new Intl.Collator('es');
const distintos = (lista) => [...new Set(lista.filter(Boolean))].sort(colador.compare);

function Grupo({ titulo, opciones, valor, elegir }) {
  return (
    <div class="grupo-filtro">
      <div class="menu-grupo">{titulo}</div>
      {opciones.map(([v, t]) => (
        <button key={v} role="menuitemradio" aria-checked={valor === v} onClick={() => elegir(v)}>
          <span class="marca-menu">{valor === v ? '✓' : ''}</span>
          <span>{t}</span>
        </button>
      ))}
    </div>
  );
}

// The panel's filter and order menu; it closes when the pointer leaves it.
export function MenuFiltros({ lista, filtros, cambiar, cerrar }) {
  const poner = (k) => (v) => cambiar({ ...filtros, [k]: v });
  const todos = [['', 'Todos']];
  return (
    <div class="menu-pagina menu-filtros" role="menu" onMouseLeave={cerrar}>
      <Grupo titulo="Ordenar por" opciones={ORDENES} valor={filtros.orden} elegir={poner('orden')} />
      <Grupo titulo="Tipo" opciones={[...todos, ...distintos(lista.map(nombreTipo)).map((t) => [t, t])]} valor={filtros.tipo} elegir={poner('tipo')} />
      <Grupo titulo="Autor" opciones={[...todos, ...distintos(lista.map((a) => a.autor)).map((t) => [t, t])]} valor={filtros.autor} elegir={poner('autor')} />
      <Grupo titulo="Estado" opciones={ESTADOS_FILTRO} valor={filtros.estado} elegir={poner('estado')} />
      <div class="grupo-filtro">
        <div class="menu-grupo">Color</div>
        <div class="fila-colores">
          <button class={filtros.color ? '' : 'marcada'} onClick={() => poner('color')('')}>
            Todos
          </button>
          {distintos(lista.map((a) => aHex(a.color))).map((c) => (
            <button
              key={c}
              class={`muestra-color${filtros.color === c ? ' marcada' : ''}`}
              title={c}
              style={{ background: c }}
              onClick={() => poner('color')(filtros.color === c ? '' : c)}
            />
          ))}
        </div>
      </div>
      <button class="enlace" onClick={() => cambiar({ ...FILTROS_VACIOS, orden: filtros.orden })}>
        Quitar filtros
      </button>
    </div>
  );
}
