import { useEffect, useState } from 'preact/hooks';
import { documentoActivo, fijarEstado, leerEstado, preguntar, useTienda } from '../estado/tienda.js';
import { CLAVES, guardarLocal } from '../estado/almacen.js';
import { servicios } from '../servicios.js';
import { FILTROS_VACIOS, filtrarYOrdenar, filtrosPuestos, seleccionados, sinEstado } from '../lib/anotaciones_panel.js';
import { accionApp } from '../acciones/acciones.js';
import { aplicarCambio } from '../acciones/cambios.js';
import { autorActual } from '../acciones/anotaciones.js';
import { propiedadesAnotaciones, useAnotaciones } from '../acciones/anotaciones_panel.js';
import { Icono } from './Icono.jsx';
import { MarcoPanel } from './MarcoPanel.jsx';
import { MenuFiltros } from './MenuFiltros.jsx';
import { TarjetaComentario } from './TarjetaComentario.jsx';

async function nombreAutor(actual) {
  const { boton, valores } = await preguntar({
    titulo: 'Nombre de autor',
    campos: [{ id: 'autor', etiqueta: 'Nombre que firma los comentarios', tipo: 'texto', valor: actual }],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Aceptar', valor: 'aceptar', principal: true },
    ],
  });
  const nombre = String(valores?.autor ?? '').trim();
  if (boton !== 'aceptar' || !nombre) return;
  fijarEstado({ autor: nombre });
  guardarLocal(CLAVES.autor, nombre);
}

async function notaDelPanel(texto) {
  const autor = await autorActual();
  return aplicarCambio('Agregando comentario…', (doc) =>
    servicios.agregarAnotacion(doc.info.id, {
      pagina: doc.pagina,
      tipo: 'Nota',
      caja: [24, 24, 44, 44],
      geometria: 'Rectangulo',
      color: null,
      contenido: texto,
      autor,
    }),
  );
}

function masOpciones(ev, sel) {
  const r = ev.currentTarget.getBoundingClientRect();
  const items = [
    {
      texto: `Propiedades${sel.length > 1 ? ` de ${sel.length} comentarios` : ''}…`,
      desactivado: !sel.length,
      accion: () => propiedadesAnotaciones(sel),
    },
    { texto: 'Exportar comentarios (XFDF)…', accion: () => accionApp('comentarios.exportar') },
    { texto: 'Importar comentarios…', accion: () => accionApp('comentarios.importar') },
    { texto: 'Aplanar comentarios', accion: () => accionApp('comentarios.aplanar') },
    { texto: 'Nombre de autor…', accion: () => nombreAutor(leerEstado().autor) },
  ];
  fijarEstado({ menu: { x: Math.min(r.left, window.innerWidth - 240), y: r.bottom + 2, items } });
}

export function PanelComentarios() {
  const info = useTienda((e) => documentoActivo(e)?.info);
  const autor = useTienda((e) => e.autor);
  const activa = useTienda((e) => e.anotacionActiva);
  const sel = useTienda((e) => e.anotacionesSel);
  const seleccion = useTienda(seleccionados);
  const { lista, error } = useAnotaciones(info);
  const [pestana, fijarPestana] = useState('todos');
  const [buscando, fijarBuscando] = useState(false);
  const [consulta, fijarConsulta] = useState('');
  const [filtros, fijarFiltros] = useState(FILTROS_VACIOS);
  const [menuFiltros, fijarMenuFiltros] = useState(false);
  const [nueva, fijarNueva] = useState('');
  useEffect(() => {
    autorActual();
  }, []);

  const todas = lista ?? [];
  const pendientes = todas.filter(sinEstado);
  const mias = todas.filter((a) => a.autor === autor);
  const base = pestana === 'pendientes' ? pendientes : pestana === 'mios' ? mias : todas;
  const vistas = filtrarYOrdenar(base, filtros, buscando ? consulta : '');
  const nFiltros = filtrosPuestos(filtros);
  const filtrado = nFiltros > 0 || filtros.orden !== 'pagina';
  const hayConsulta = buscando && consulta.trim() !== '';
  const verTodos = () => {
    fijarFiltros(FILTROS_VACIOS);
    fijarPestana('todos');
    fijarBuscando(false);
    fijarConsulta('');
  };
  const enviarNueva = (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    const t = nueva.trim();
    if (!t) return;
    fijarNueva('');
    notaDelPanel(t);
  };

  const botones = (
    <>
      <button class={`boton-icono${buscando ? ' pulsado' : ''}`} title="Buscar en los comentarios" onClick={() => fijarBuscando(!buscando)}>
        <Icono nombre="search" />
      </button>
      <span class="ancla-menu">
        <button
          class={`boton-icono${filtrado ? ' pulsado' : ''}`}
          title="Filtrar y ordenar"
          aria-pressed={filtrado}
          onClick={() => fijarMenuFiltros(!menuFiltros)}
        >
          <Icono nombre="filter" />
        </button>
        {menuFiltros && <MenuFiltros lista={todas} filtros={filtros} cambiar={fijarFiltros} cerrar={() => fijarMenuFiltros(false)} />}
      </span>
      <button class="boton-icono" title="Más opciones" onClick={(e) => masOpciones(e, seleccion)}>
        <Icono nombre="more" />
      </button>
    </>
  );

  let contenido;
  if (error) contenido = <p class="error-panel">{error}</p>;
  else if (!lista) contenido = null;
  else if (!todas.length)
    contenido = (
      <div class="vacio-panel">
        <strong>Iniciar una conversación</strong>
        <p>Usa las herramientas de Comentar o escribe arriba una nota para la página actual.</p>
      </div>
    );
  else if (!vistas.length)
    contenido = (
      <p class="vacio-panel">
        Ningún comentario coincide.{' '}
        <button class="enlace" onClick={verTodos}>
          Ver todos
        </button>
      </p>
    );
  else
    contenido = vistas.map((a) => (
      <TarjetaComentario key={a.id} a={a} activa={a.id === activa && !sel.length} marcada={sel.includes(a.id)} />
    ));

  return (
    <MarcoPanel titulo="Comentarios" cuenta={lista ? todas.length : null} botones={botones} clase="panel-comentarios">
      {buscando && (
        <input
          class="buscar-comentarios"
          placeholder="Buscar en los comentarios"
          value={consulta}
          onInput={(e) => fijarConsulta(e.currentTarget.value)}
        />
      )}
      <div class="pestanas-comentarios" role="tablist">
        {[
          ['todos', 'Todos'],
          ['pendientes', `Pendientes ${pendientes.length}`],
          ['mios', `Míos ${mias.length}`],
        ].map(([id, t]) => (
          <button key={id} role="tab" aria-selected={pestana === id} class={pestana === id ? 'pulsado' : ''} onClick={() => fijarPestana(id)}>
            {t}
          </button>
        ))}
      </div>
      {(nFiltros > 0 || hayConsulta || sel.length > 1) && (
        <div class="estado-filtros">
          {vistas.length} de {todas.length}
          {nFiltros > 0 && ` · ${nFiltros} ${nFiltros === 1 ? 'filtro' : 'filtros'}`}
          {sel.length > 1 && ` · ${sel.length} seleccionados`}{' '}
          <button class="enlace" onClick={() => fijarFiltros({ ...FILTROS_VACIOS, orden: filtros.orden })}>
            Quitar filtros
          </button>
          {sel.length > 1 && (
            <button class="enlace" onClick={() => propiedadesAnotaciones(sel)}>
              Propiedades…
            </button>
          )}
        </div>
      )}
      <input
        class="nuevo-comentario"
        placeholder="Agregar un comentario"
        value={nueva}
        onInput={(e) => fijarNueva(e.currentTarget.value)}
        onKeyDown={enviarNueva}
      />
      <div class="lista-comentarios">{contenido}</div>
    </MarcoPanel>
  );
}
