import { useEffect, useState } from 'preact/hooks';
import { fijarEstado, leerEstado } from '../estado/tienda.js';
import { fijarEdicion, leerEdicion, useEdicion } from '../estado/edicion.js';
import { cajaAPdf, cajaAVista } from '../lib/afin.js';
import { desplazamientoVista } from '../lib/edicion.js';
import {
  LADO_MINIMO_RECORTE,
  TIRADORES_ENLACE,
  TIRADORES_IMAGEN,
  arrastrarTirador,
  desplazar,
  etiquetaDestino,
  limitarDentro,
} from '../lib/objetos.js';
import { seguirArrastre } from '../lib/puntero.js';
import { cargarObjetos, editarDestino, editarImagen, moverEnlace } from '../acciones/edicion.js';
import { BarraEnlace } from './BarraEnlace.jsx';
import { BarraImagen } from './BarraImagen.jsx';

const estiloCaja = ([x0, y0, x1, y1], esc) => ({
  left: `${x0 * esc}px`,
  top: `${y0 * esc}px`,
  width: `${(x1 - x0) * esc}px`,
  height: `${(y1 - y0) * esc}px`,
});

function Tiradores({ lista, pulsar }) {
  return lista.map((t) => <span key={t} class={`tirador tirador-${t}`} onMouseDown={pulsar(t)} />);
}

// The page image stretched so that the box at the press fills the ghost.
function Fantasma({ arrastre, esc, url }) {
  const [x0, y0, x1, y1] = arrastre.inicio;
  const [g0, h0, g1, h1] = arrastre.actual;
  const sx = (g1 - g0) / Math.max(x1 - x0, 1e-6);
  const sy = (h1 - h0) / Math.max(y1 - y0, 1e-6);
  return (
    <>
      <div class="tapa-objeto" style={estiloCaja(arrastre.inicio, esc)} />
      <div
        class="fantasma"
        style={{
          ...estiloCaja(arrastre.actual, esc),
          backgroundImage: url ? `url("${url}")` : undefined,
          backgroundSize: `${arrastre.pagina[0] * esc * sx}px ${arrastre.pagina[1] * esc * sy}px`,
          backgroundPosition: `${-x0 * esc * sx}px ${-y0 * esc * sy}px`,
        }}
      >
        <span class="tamano-fantasma">
          {Math.round(g1 - g0)} × {Math.round(h1 - h0)} pt
        </span>
      </div>
    </>
  );
}

// The page's images and links as objects to select, move and resize.
export function CapaObjetos({ info, n, esc, rot, url }) {
  const [objs, fijarObjs] = useState(null);
  const [arrastre, fijarArrastre] = useState(null);
  const sel = useEdicion((e) => (e.sel?.pagina === n ? e.sel : null));
  const recorte = useEdicion((e) => (e.sel?.pagina === n ? e.recorte : null));
  useEffect(() => {
    let vigente = true;
    cargarObjetos(info, n)
      .then((o) => vigente && fijarObjs(o))
      .catch(() => vigente && fijarObjs(null));
    return () => {
      vigente = false;
    };
  }, [info.id, info.revision, n]);
  if (!objs?.afin) return null;
  const afin = objs.afin;
  const pagina = [info.paginas[n].ancho, info.paginas[n].alto];

  const seleccionar = (tipo, indice) => {
    if (leerEstado().editando) fijarEstado({ editando: null });
    fijarEdicion({ sel: { tipo, pagina: n, indice }, recorte: null, nuevo: null });
    document.querySelector('.area-paginas')?.focus({ preventScroll: true });
  };

  const pulsarObjeto = (tipo, o, vb) => (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const clics = e.detail;
    seleccionar(tipo, o.indice);
    if (leerEdicion().ocupado) return;
    const caja = (sx, sy) => desplazar(vb, ...desplazamientoVista(rot, sx, sy, esc));
    seguirArrastre(e, {
      mover: (sx, sy) => fijarArrastre({ tipo, indice: o.indice, inicio: vb, actual: caja(sx, sy), pagina }),
      soltar: (sx, sy, movido) => {
        fijarArrastre(null);
        if (!movido) {
          if (tipo === 'enlace' && clics >= 2) editarDestino(n, o.indice);
          return;
        }
        const pdf = cajaAPdf(afin, caja(sx, sy));
        if (tipo === 'imagen') editarImagen(n, o.indice, { tipo: 'colocar', caja: pdf }, 'Moviendo imagen…');
        else moverEnlace(n, o.indice, pdf);
      },
    });
  };

  const pulsarTirador = (tipo, o, vb) => (t) => (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const caja = (sx, sy, m) =>
      arrastrarTirador(vb, t, ...desplazamientoVista(rot, sx, sy, esc), {
        proporcion: tipo === 'imagen',
        libre: !!m?.shiftKey,
      });
    seguirArrastre(e, {
      mover: (sx, sy, m) => fijarArrastre({ tipo, indice: o.indice, inicio: vb, actual: caja(sx, sy, m), pagina }),
      soltar: (sx, sy, movido, m) => {
        fijarArrastre(null);
        if (!movido) return;
        const pdf = cajaAPdf(afin, caja(sx, sy, m));
        if (tipo === 'imagen') editarImagen(n, o.indice, { tipo: 'colocar', caja: pdf }, 'Cambiando el tamaño de la imagen…');
        else moverEnlace(n, o.indice, pdf);
      },
    });
  };

  const pulsarRecorte = (vb) => (t) => (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const inicio = leerEdicion().recorte;
    seguirArrastre(e, {
      mover: (sx, sy) => {
        const r = arrastrarTirador(inicio, t, ...desplazamientoVista(rot, sx, sy, esc), { m: LADO_MINIMO_RECORTE });
        fijarEdicion({ recorte: limitarDentro(r, vb) });
      },
    });
  };

  return (
    <div class="capa-objetos">
      {objs.imagenes.map((img) => {
        const vb = cajaAVista(afin, img.caja);
        const elegida = sel?.tipo === 'imagen' && sel.indice === img.indice;
        const movida = arrastre?.tipo === 'imagen' && arrastre.indice === img.indice;
        return (
          <div key={`i${img.indice}`}>
            <div
              class={`objeto-imagen${elegida ? ' elegido' : ''}`}
              data-indice={img.indice}
              title={`Imagen ${img.ancho_px}×${img.alto_px} px · arrastra para moverla`}
              style={estiloCaja(vb, esc)}
              onMouseDown={pulsarObjeto('imagen', img, vb)}
            >
              {elegida && !movida && !recorte && (
                <Tiradores lista={TIRADORES_IMAGEN} pulsar={pulsarTirador('imagen', img, vb)} />
              )}
            </div>
            {elegida && recorte && (
              <div class="recorte" style={estiloCaja(recorte, esc)}>
                <Tiradores lista={TIRADORES_IMAGEN} pulsar={pulsarRecorte(vb)} />
              </div>
            )}
            {movida && <Fantasma arrastre={arrastre} esc={esc} url={url} />}
            {elegida && !movida && <BarraImagen n={n} imagen={img} vb={vb} esc={esc} recorte={recorte} />}
          </div>
        );
      })}
      {objs.enlaces.map((l) => {
        const vb = cajaAVista(afin, l.caja);
        const elegido = sel?.tipo === 'enlace' && sel.indice === l.indice;
        const movido = arrastre?.tipo === 'enlace' && arrastre.indice === l.indice;
        return (
          <div key={`e${l.indice}`}>
            <div
              class={`objeto-enlace${elegido ? ' elegido' : ''}`}
              data-indice={l.indice}
              title={`Enlace: ${etiquetaDestino(l.destino)} · doble clic para editarlo`}
              style={estiloCaja(movido ? arrastre.actual : vb, esc)}
              onMouseDown={pulsarObjeto('enlace', l, vb)}
            >
              {elegido && !movido && <Tiradores lista={TIRADORES_ENLACE} pulsar={pulsarTirador('enlace', l, vb)} />}
            </div>
            {elegido && !movido && <BarraEnlace n={n} enlace={l} vb={vb} esc={esc} />}
          </div>
        );
      })}
    </div>
  );
}
