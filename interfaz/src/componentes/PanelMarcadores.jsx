import { useEffect, useState } from 'preact/hooks';
import { documentoActivo, preguntar, useTienda } from '../estado/tienda.js';
import { aplicarCambio } from '../acciones/cambios.js';
import { irAPagina, puenteVista } from '../acciones/vista.js';
import {
  cambiarMarcador,
  insertarMarcador,
  marcadorActual,
  marcadorEn,
  mismaRuta,
  quitarMarcador,
} from '../lib/paneles.js';
import { useCarga } from '../lib/usarCarga.js';
import { servicios } from '../servicios.js';
import { Icono } from './Icono.jsx';
import { MarcoPanel } from './MarcoPanel.jsx';

const fijar = (nombre, lista) => aplicarCambio(nombre, (d) => servicios.fijarMarcadores(d.info.id, lista));
const paginaActual = () => documentoActivo()?.pagina ?? 0;

async function pedirTitulo(titulo, texto, valor, aceptar) {
  const { boton, valores } = await preguntar({
    titulo,
    texto,
    campos: [{ id: 'titulo', etiqueta: 'Título', tipo: 'texto', valor }],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: aceptar, valor: 'aceptar', principal: true },
    ],
  });
  return boton === 'aceptar' ? (valores.titulo ?? '').trim() : '';
}

function Fila({ m, ruta, nivel, abiertos, alternar, seleccion, actual, elegir }) {
  const clave = ruta.join('.');
  const hijos = m.hijos ?? [];
  const abierto = abiertos[clave] ?? m.abierto;
  const clases = ['fila-marcador'];
  if (mismaRuta(seleccion, ruta)) clases.push('seleccionado');
  if (mismaRuta(actual, ruta)) clases.push('actual');
  return (
    <li>
      <div
        class={clases.join(' ')}
        style={{ paddingLeft: `${8 + nivel * 14}px` }}
        data-ruta={clave}
        onClick={() => elegir(ruta, m)}
      >
        {hijos.length > 0 ? (
          <button
            class="flecha"
            aria-expanded={abierto}
            onClick={(e) => {
              e.stopPropagation();
              alternar(clave, !abierto);
            }}
          >
            <Icono nombre={abierto ? 'down' : 'chev'} />
          </button>
        ) : (
          <span class="flecha" />
        )}
        <span class="titulo-marcador">{m.titulo || '(sin título)'}</span>
      </div>
      {hijos.length > 0 && abierto && (
        <ul>
          {hijos.map((h, i) => (
            <Fila
              key={i}
              m={h}
              ruta={[...ruta, i]}
              nivel={nivel + 1}
              {...{ abiertos, alternar, seleccion, actual, elegir }}
            />
          ))}
        </ul>
      )}
    </li>
  );
}

export function PanelMarcadores() {
  const info = useTienda((e) => documentoActivo(e)?.info);
  const { datos, error } = useCarga(() => servicios.marcadores(info.id), [info?.id, info?.revision]);
  const [lista, editable] = datos ?? [[], false];
  const [seleccion, fijarSeleccion] = useState(null);
  const [abiertos, fijarAbiertos] = useState({});
  const [menu, fijarMenu] = useState(false);
  const [pos, fijarPos] = useState(() => puenteVista.posicion());

  useEffect(() => {
    const seguir = (e) => fijarPos(e.detail);
    window.addEventListener('plumara:posicion', seguir);
    return () => window.removeEventListener('plumara:posicion', seguir);
  }, []);

  if (!info) return null;
  const actual = marcadorActual(lista, info.paginas, pos);
  const conSeleccion = editable && !!seleccion && !!marcadorEn(lista, seleccion);

  const nuevo = async () => {
    const p = paginaActual();
    const titulo = await pedirTitulo('Nuevo marcador', `Apuntará a la página ${p + 1}.`, '', 'Crear');
    if (!titulo) return;
    const nuevo = { titulo, pagina: p, y: null, abierto: true, hijos: [] };
    await fijar('Agregar marcador', insertarMarcador(lista, seleccion, nuevo));
  };
  const renombrar = async () => {
    fijarMenu(false);
    const m = marcadorEn(lista, seleccion);
    const titulo = await pedirTitulo('Cambiar nombre del marcador', undefined, m.titulo, 'Aceptar');
    if (!titulo) return;
    await fijar('Cambiar nombre del marcador', cambiarMarcador(lista, seleccion, { titulo }));
  };
  const redirigir = async () => {
    fijarMenu(false);
    await fijar('Definir destino del marcador', cambiarMarcador(lista, seleccion, { pagina: paginaActual(), y: null }));
  };
  const eliminar = async () => {
    fijarMenu(false);
    const sin = quitarMarcador(lista, seleccion);
    fijarSeleccion(null);
    await fijar('Eliminar marcador', sin);
  };
  const elegir = (ruta, m) => {
    fijarSeleccion(ruta);
    if (m.pagina != null) irAPagina(m.pagina, m.y ?? undefined);
  };

  return (
    <MarcoPanel
      titulo="Marcadores"
      error={error}
      botones={
        <>
          <button
            class="boton-icono"
            title={editable ? 'Nuevo marcador en la página actual' : 'Este documento no admite editar marcadores'}
            disabled={!editable}
            onClick={nuevo}
          >
            <Icono nombre="plus" />
          </button>
          <div class="con-menu" onMouseLeave={() => fijarMenu(false)}>
            <button class="boton-icono" title="Más opciones" onClick={() => fijarMenu(!menu)}>
              <Icono nombre="more" />
            </button>
            {menu && (
              <div class="menu-panel" role="menu">
                <button role="menuitem" disabled={!conSeleccion} onClick={renombrar}>
                  Cambiar nombre
                </button>
                <button role="menuitem" disabled={!conSeleccion} onClick={redirigir}>
                  Definir destino (página actual)
                </button>
                <button role="menuitem" disabled={!conSeleccion} onClick={eliminar}>
                  Eliminar
                </button>
              </div>
            )}
          </div>
        </>
      }
    >
      {datos && lista.length === 0 && (
        <div class="panel-vacio">
          <p>Este documento no tiene marcadores.</p>
          {editable && (
            <button class="enlace" onClick={nuevo}>
              Crear uno en la página actual
            </button>
          )}
        </div>
      )}
      <ul class="arbol-marcadores">
        {lista.map((m, i) => (
          <Fila
            key={i}
            m={m}
            ruta={[i]}
            nivel={0}
            abiertos={abiertos}
            alternar={(clave, v) => fijarAbiertos((a) => ({ ...a, [clave]: v }))}
            seleccion={seleccion}
            actual={actual}
            elegir={elegir}
          />
        ))}
      </ul>
    </MarcoPanel>
  );
}
