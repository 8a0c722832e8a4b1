import { memo } from 'preact/compat';
import { useEffect, useReducer } from 'preact/hooks';
import { rangoEnPagina, rectangulosLinea } from '../lib/seleccion.js';
import { alCargarTexto, obtenerTexto, textoCargado } from '../acciones/texto.js';
import { useTienda } from '../estado/tienda.js';
import { cajaDe } from '../lib/anotaciones.js';
import { CapaAnotaciones } from './CapaAnotaciones.jsx';
import { CamposFirma } from './CamposFirma.jsx';
import { CapaCampos } from './CapaCampos.jsx';
import { CapaEdicion } from './CapaEdicion.jsx';
import { ImagenPagina } from './ImagenPagina.jsx';

function Rects({ rects, clase, margen = 0 }) {
  return rects.map((r, i) => (
    <rect
      key={i}
      class={clase}
      x={r[0] - margen}
      y={r[1] - margen}
      width={r[2] - r[0] + 2 * margen}
      height={r[3] - r[1] + 2 * margen}
    />
  ));
}

// One page: the displayed (rotated) box, and inside it the unrotated paper with its overlay.
// The drag of an annotation mode: a dashed box, or the line or stroke drawn so far.
function Boceto({ n }) {
  const b = useTienda((e) => (e.boceto?.pagina === n ? e.boceto : null));
  if (!b || b.puntos.length < 2) return null;
  if (b.tipo === 'caja') {
    const [x0, y0, x1, y1] = cajaDe(b.puntos);
    return <rect class="boceto" x={x0} y={y0} width={x1 - x0} height={y1 - y0} />;
  }
  return <polyline class="boceto" points={b.puntos.map((p) => p.join(',')).join(' ')} />;
}

function Pagina({ info, n, disp, rotacion, izquierda, enVentana, url, seleccion, hits, actual, editar, comentarios, camposFirma, resultados, campos, preparar }) {
  const p = info.paginas[n];
  const Ws = p.ancho * disp.esc;
  const Hs = p.alto * disp.esc;
  const w = disp.anchos[n];
  const h = disp.altos[n];
  const [, redibujar] = useReducer((x) => x + 1, 0);
  useEffect(
    () => alCargarTexto((i, pagina) => i.id === info.id && pagina === n && redibujar()),
    [info.id, n],
  );
  const texto = seleccion ? textoCargado(info, n) : null;
  const rango = seleccion ? rangoEnPagina(seleccion, n, texto?.chars.length ?? 0) : null;
  const necesitaTexto = !!seleccion && !texto && rangoEnPagina(seleccion, n, 1) !== null;
  useEffect(() => {
    if (necesitaTexto) obtenerTexto(info, n).catch(() => {});
  }, [necesitaTexto, info.id, info.revision, n]);
  const rectsSel = texto && rango ? rectangulosLinea(texto.cajas.slice(rango[0], rango[1] + 1)) : [];
  const pmm = 1 / disp.esc;
  return (
    <div
      class="pagina"
      data-pagina={n + 1}
      data-ventana={enVentana ? '' : undefined}
      style={{ top: `${disp.tops[n]}px`, left: `${izquierda}px`, width: `${w}px`, height: `${h}px` }}
    >
      <div
        class="papel"
        data-esc={disp.esc}
        data-rot={rotacion}
        data-ancho={Ws}
        data-alto={Hs}
        style={{
          width: `${Ws}px`,
          height: `${Hs}px`,
          left: `${(w - Ws) / 2}px`,
          top: `${(h - Hs) / 2}px`,
          transform: rotacion ? `rotate(${rotacion}deg)` : undefined,
        }}
      >
        {enVentana ? <ImagenPagina url={url} n={n} /> : <div class="marcador-pagina">{n + 1}</div>}
        <svg class="capa" viewBox={`0 0 ${p.ancho} ${p.alto}`} preserveAspectRatio="none">
          {hits.map((hit, i) => (
            <Rects
              key={i}
              rects={rectangulosLinea(hit.cajas ?? [])}
              clase={hit === actual ? 'hit hit-actual' : 'hit'}
              margen={pmm}
            />
          ))}
          <Rects rects={rectsSel} clase="sel-texto" />
          <Boceto n={n} />
        </svg>
        {comentarios && enVentana && <CapaAnotaciones info={info} n={n} esc={disp.esc} rot={rotacion} />}
        {enVentana && <CapaCampos cajas={campos} esc={disp.esc} preparar={preparar} />}
        {enVentana && <CamposFirma cajas={camposFirma} esc={disp.esc} resultados={resultados} />}
        {editar && enVentana && <CapaEdicion info={info} n={n} esc={disp.esc} rot={rotacion} url={url} />}
      </div>
    </div>
  );
}

// Scrolling redraws the view often; a page redraws only when its own inputs change.
export const PaginaDocumento = memo(Pagina);
