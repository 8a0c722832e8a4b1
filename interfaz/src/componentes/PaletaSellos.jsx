import { useState } from 'preact/hooks';
import { CLAVES } from '../estado/almacen.js';
import { PESTANAS, CATEGORIAS, defDeGuardado, enFrase, fechaHora } from '../lib/anotaciones_marcas_sellos.js';
import { aHex } from '../lib/anotaciones_panel.js';
import { crearSelloDeTexto, crearSelloDesdeArchivo, elegirSello, lineaActual, quitarSello } from '../acciones/anotaciones_marcas_sellos.js';
import { usePreferencias } from './TarjetasFirma.jsx';
import { VistaFirma } from './VistaFirma.jsx';

function leerPestana() {
  try {
    const v = globalThis.localStorage?.getItem(CLAVES.sellosCategoria);
    return PESTANAS.some(([id]) => id === v) ? v : 'estandar';
  } catch {
    return 'estandar';
  }
}

function guardarPestana(id) {
  try {
    globalThis.localStorage?.setItem(CLAVES.sellosCategoria, id);
  } catch {
    // The tab is remembered for this run only.
  }
}

const tituloSello = (def) =>
  def.tipo === 'firma' ? 'Tu firma guardada con nombre y fecha' : `${enFrase(def.titulo)}${def.dinamico ? ' con tu nombre y la fecha' : ''}`;

function VistaSello({ def, prefs }) {
  if (def.tipo === 'firma') {
    const firma = prefs.firmas[def.cual];
    const fecha = fechaHora(new Date());
    return (
      <>
        {firma ? (
          <VistaFirma firma={firma} alto={26} color={prefs.firmas.colorTinta} grosor={1.5} />
        ) : (
          <span class="crear-firma">+ {def.cual === 'iniciales' ? 'Crear iniciales' : 'Crear firma'}</span>
        )}
        <small>
          {def.cual === 'iniciales' ? 'Mis iniciales' : 'Mi firma'} · {fecha}
        </small>
      </>
    );
  }
  return (
    <>
      <span class="texto-sello" style={{ color: aHex(def.color), borderColor: aHex(def.color) }}>
        {def.titulo}
      </span>
      {def.dinamico && <small>{lineaActual()}</small>}
    </>
  );
}

// The stamp palette; `alElegir` runs after a choice.
export function PaletaSellos({ alElegir }) {
  const prefs = usePreferencias();
  const [pestana, fijarPestana] = useState(leerPestana);
  const elegir = (def) => {
    if (!def) return;
    elegirSello(def);
    alElegir?.();
  };
  const cambiar = (id) => {
    fijarPestana(id);
    guardarPestana(id);
  };
  const propios = prefs.sellos.personalizados ?? [];
  const categoria = CATEGORIAS.find((c) => c.id === pestana);
  return (
    <div class="paleta-sellos">
      <div class="pestanas-sellos" role="tablist">
        {PESTANAS.map(([id, nombre]) => (
          <button key={id} role="tab" aria-selected={pestana === id} class={pestana === id ? 'pulsado' : ''} onClick={() => cambiar(id)}>
            {nombre}
          </button>
        ))}
      </div>
      {categoria && (
        <div class="rejilla-sellos">
          {categoria.sellos.map((def, i) => (
            <button key={i} class="sello" title={tituloSello(def)} onClick={() => elegir(def)}>
              <VistaSello def={def} prefs={prefs} />
            </button>
          ))}
        </div>
      )}
      {pestana === 'dinamicos' && (
        <p class="nota-herramienta">Llevan tu nombre de Preferencias › Identidad y la fecha y hora en que los estampas.</p>
      )}
      {pestana === 'propios' && (
        <>
          {propios.length ? (
            <div class="rejilla-sellos">
              {propios.map((g) => (
                <div class="sello-propio" key={g.id}>
                  <button class="sello" title={g.nombre} onClick={() => elegir(defDeGuardado(g))}>
                    {g.vista ? <img src={g.vista} alt="" /> : g.tipo === 'texto' ? <span class="texto-sello" style={{ color: g.color }}>{String(g.texto || g.nombre).toUpperCase()}</span> : null}
                    <small>{g.nombre}</small>
                  </button>
                  <button class="boton-icono quitar-sello" title="Quitar de Personalizados" onClick={() => quitarSello(g)}>
                    ×
                  </button>
                </div>
              ))}
            </div>
          ) : (
            <p class="nota-herramienta">
              Aún no tienes sellos propios. Crea uno con tu texto, o desde una imagen o un PDF (por ejemplo, el sello de la empresa).
            </p>
          )}
          <div class="fila-botones">
            <button class="boton-secundario" onClick={async () => elegir(await crearSelloDesdeArchivo())}>
              Crear desde imagen o PDF…
            </button>
            <button class="boton-secundario" onClick={async () => elegir(await crearSelloDeTexto())}>
              Crear con texto…
            </button>
          </div>
        </>
      )}
    </div>
  );
}
