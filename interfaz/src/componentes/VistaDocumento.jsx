import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { actualizarDocumento, avisar, documentoActivo, fijarEstado, leerEstado, useTienda } from '../estado/tienda.js';
import { servicios } from '../servicios.js';
import {
  MARGEN_LADO,
  debeAvisarPosicion,
  desplazamientoIrA,
  disponer,
  escalaRender,
  muescasRueda,
  paginaActual,
  paginaAPantalla,
  paginaEn,
  posicionVista,
  ventanaPaginas,
  zoomMuescas,
} from '../lib/vista.js';
import { caracterEn, extenderEn } from '../lib/seleccion.js';
import { claseModo, tipoArrastre } from '../lib/anotaciones.js';
import { accionArrastre, accionClic, marcarSeleccion } from '../acciones/anotaciones.js';
import { useCamposFirma } from '../acciones/anotaciones_marcas.js';
import { useValidacion } from '../acciones/firma_validacion.js';
import { useFormulario } from '../acciones/formularios.js';
import { AVISO_XFA, AVISO_XFA_DINAMICO, cajasPorPagina } from '../lib/formularios.js';
import { preferencias } from '../estado/preferencias.js';
import { AvisoFirma } from './AvisoFirma.jsx';
import { BarraFirmas } from './BarraFirmas.jsx';
import { BarraComentarios } from './BarraComentarios.jsx';
import { puntoEnPagina } from '../lib/puntero.js';
import { revisionPagina } from '../lib/resumen.js';
import { fijarZoom, instalarPuente, zoomAjuste } from '../acciones/vista.js';
import { obtenerTexto, textoCargado } from '../acciones/texto.js';
import { BarraBusqueda } from './BarraBusqueda.jsx';
import { PaginaDocumento } from './PaginaDocumento.jsx';

const SIN_HITS = [];

// Shared by every view instance.
let ultimaPosicion = { pagina: 0, y: 0 };
let ultimaEnviada = { pagina: -1, y: 0 };

export function modoVista(e) {
  if (e.anotar) return 'anotar';
  if (e.herramienta === 'editar') return 'editar';
  if (e.rapida === 'mano') return 'mano';
  return 'texto';
}

export function VistaDocumento() {
  const doc = useTienda((e) => documentoActivo(e));
  const modo = useTienda(modoVista);
  const busqueda = useTienda((e) => e.busqueda);
  const comentando = useTienda((e) => e.herramienta === 'comentar');
  const formulario = useTienda((e) => e.herramienta === 'formulario');
  const campos = useCamposFirma(doc?.info);
  const cajasFirma = useMemo(() => {
    const m = new Map();
    for (const campo of campos)
      for (const c of campo.cajas ?? []) {
        if (!m.has(c.pagina)) m.set(c.pagina, []);
        m.get(c.pagina).push({ campo, caja: c.caja });
      }
    return m;
  }, [campos]);
  // Validation is wanted while the document has a signed field: the bar and the badges show it.
  const firmado = campos.some((c) => c.firmado);
  const validacion = useValidacion(doc?.info, firmado);
  const resultados = useMemo(
    () => new Map((validacion?.lista ?? []).map((f) => [f.campo, f])),
    [validacion?.lista],
  );
  // The form shows with the fill-and-sign and form tools, or always when preferred.
  const herr = useTienda((e) => e.herramienta);
  useTienda((e) => e.ajustes);
  const conFormulario = herr === 'rellenar' || formulario || !!preferencias.formularios.mostrarSiempre;
  const forma = useFormulario(doc?.info, conFormulario);
  const cajasCampos = useMemo(() => (forma ? cajasPorPagina(forma.campos, formulario) : new Map()), [forma, formulario]);
  const xfa = useRef(false);
  useEffect(() => {
    if (!forma) return;
    if (forma.tiene_xfa && !xfa.current) avisar(forma.xfa_dinamico ? AVISO_XFA_DINAMICO : AVISO_XFA, 'info', 7000);
    xfa.current = forma.tiene_xfa;
  }, [forma]);
  const area = useRef(null);
  const [ventana, fijarVentana] = useState(() => [0, Math.min(2, (doc?.info.paginas.length ?? 1) - 1)]);
  const ancla = useRef({ pagina: 0, fraccion: 0, desplaz: 0, horizontal: 0.5 });
  const [anchoArea, fijarAnchoArea] = useState(0);
  const docRef = useRef(doc);
  docRef.current = doc;

  const info = doc?.info;
  const zoom = doc?.zoom ?? 1;
  const rot = doc?.rotacionVista ?? 0;
  const disp = useMemo(() => disponer(info?.paginas ?? [], zoom, rot), [info?.paginas, zoom, rot]);
  const dispRef = useRef(disp);
  dispRef.current = disp;
  const dpr = globalThis.devicePixelRatio || 1;
  const escala = escalaRender(disp.esc, dpr);

  // Window, current page, anchor and position from the scroll offsets.
  const desplazar = () => {
    const el = area.current;
    const d = docRef.current;
    const ds = dispRef.current;
    if (!el || !d || !ds.tops.length) return;
    const T = el.scrollTop;
    const V = el.clientHeight;
    const [a, b] = ventanaPaginas(ds, T, V);
    fijarVentana((v) => (v[0] === a && v[1] === b ? v : [a, b]));
    const actual = paginaActual(ds, T, V);
    if (actual !== d.pagina && leerEstado().activo === d.info.id) {
      actualizarDocumento(d.info.id, { pagina: actual });
    }
    const horizontal = el.scrollWidth > el.clientWidth ? (el.scrollLeft + el.clientWidth / 2) / el.scrollWidth : 0.5;
    ancla.current = {
      pagina: actual,
      fraccion: (T + V / 2 - ds.tops[actual]) / Math.max(1, ds.altos[actual]),
      desplaz: V / 2,
      horizontal,
    };
    const pos = posicionVista(ds, T, V);
    ultimaPosicion = pos;
    if (debeAvisarPosicion(pos, ultimaEnviada)) {
      ultimaEnviada = pos;
      window.dispatchEvent(new CustomEvent('plumara:posicion', { detail: pos }));
    }
  };

  // Keep the anchor in place whenever the layout changes.
  const montada = useRef(false);
  useLayoutEffect(() => {
    const el = area.current;
    if (!el || !disp.tops.length) return;
    if (!montada.current) {
      // The first fit is applied before anything is shown, so the view opens at the first page.
      montada.current = true;
      const d = docRef.current;
      if (d?.ajuste && el.clientWidth > 0) {
        const z = zoomAjuste(d, d.ajuste);
        if (Number.isFinite(z) && z > 0 && Math.abs(z - d.zoom) > 1e-9) {
          actualizarDocumento(d.info.id, { zoom: z });
          return;
        }
      }
    }
    const a = ancla.current;
    const i = Math.min(a.pagina, disp.tops.length - 1);
    el.scrollTop = disp.tops[i] + a.fraccion * disp.altos[i] - a.desplaz;
    if (el.scrollWidth > el.clientWidth) {
      el.scrollLeft = a.horizontal * el.scrollWidth - el.clientWidth / 2;
    }
    desplazar();
  }, [disp.esc, rot, info?.id, info?.paginas.length]);

  // Fit rules follow the size of the area.
  useEffect(() => {
    const el = area.current;
    if (!el) return undefined;
    const medir = () => {
      fijarAnchoArea(el.clientWidth);
      const d = docRef.current;
      if (d?.ajuste) {
        const z = zoomAjuste(d, d.ajuste);
        if (Number.isFinite(z) && z > 0 && Math.abs(z - d.zoom) > 1e-9) actualizarDocumento(d.info.id, { zoom: z });
      }
      desplazar();
    };
    medir();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const obs = new ResizeObserver(medir);
    obs.observe(el);
    return () => obs.disconnect();
  }, []);

  // Ctrl or Command with the wheel zooms about the pointer.
  useEffect(() => {
    const el = area.current;
    if (!el) return undefined;
    const rueda = (e) => {
      if (!e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      const d = docRef.current;
      const ds = dispRef.current;
      if (!d || !ds.tops.length) return;
      const a = e.clientY - el.getBoundingClientRect().top;
      const c = el.scrollTop + a;
      const l = paginaEn(ds, c);
      ancla.current = {
        pagina: l,
        fraccion: (c - ds.tops[l]) / ds.altos[l],
        desplaz: a,
        horizontal: ancla.current.horizontal,
      };
      const n = muescasRueda(e);
      if (n === 0) return;
      fijarZoom(n === null ? d.zoom * Math.exp(-0.01 * e.deltaY) : zoomMuescas(d.zoom, n));
    };
    el.addEventListener('wheel', rueda, { passive: false });
    return () => el.removeEventListener('wheel', rueda);
  }, []);

  // The bridge for code outside the view.
  useEffect(
    () =>
      instalarPuente({
        tamano: () => {
          const el = area.current;
          return el ? { ancho: el.clientWidth, alto: el.clientHeight } : { ancho: 1000, alto: 800 };
        },
        irA: (pagina, y) => {
          const el = area.current;
          const d = docRef.current;
          const ds = dispRef.current;
          if (!el || !d || ds.tops[pagina] == null) return;
          el.scrollTop = desplazamientoIrA(ds, pagina, y, d.info.paginas[pagina].alto, d.rotacionVista);
        },
        posicion: () => ultimaPosicion,
        alinearX: (pagina, x) => {
          const el = area.current;
          const ds = dispRef.current;
          if (!el || ds.tops[pagina] == null) return;
          el.scrollLeft = Math.max(0, (el.scrollWidth - ds.anchos[pagina]) / 2) + x * ds.esc - 12;
        },
        centrar: (pagina, caja) => {
          const el = area.current;
          const d = docRef.current;
          const ds = dispRef.current;
          if (!el || !d || ds.tops[pagina] == null) return;
          const p = d.info.paginas[pagina];
          const [u, v] = paginaAPantalla(
            (caja[0] + caja[2]) / 2,
            (caja[1] + caja[3]) / 2,
            p.ancho,
            p.alto,
            d.rotacionVista,
          );
          el.scrollTop = ds.tops[pagina] + v * ds.esc - el.clientHeight / 3;
          if (el.scrollWidth > el.clientWidth) {
            el.scrollLeft = (el.scrollWidth - ds.anchos[pagina]) / 2 + u * ds.esc - el.clientWidth / 2;
          }
        },
      }),
    [rot],
  );

  // Select all / clear from the menu.
  useEffect(() => {
    const todo = async (e) => {
      const d = docRef.current;
      if (!d) return;
      if (!e.detail) {
        actualizarDocumento(d.info.id, { seleccion: null });
        return;
      }
      try {
        const t = await obtenerTexto(d.info, d.pagina);
        if (t.chars.length) actualizarDocumento(d.info.id, { seleccion: { pagina: d.pagina, a: 0, b: t.chars.length - 1 } });
      } catch {
        // Nothing to select.
      }
    };
    window.addEventListener('plumara:seleccionar-todo', todo);
    return () => window.removeEventListener('plumara:seleccionar-todo', todo);
  }, []);

  if (!doc) return null;

  const pulsar = (e) => {
    if (e.button !== 0) return;
    const el = area.current;
    if (modo === 'mano') {
      e.preventDefault();
      arrastrarMano(el, e);
      return;
    }
    if (modo !== 'texto' && modo !== 'anotar') return;
    const punto = puntoEnPagina(e.target, e.clientX, e.clientY);
    if (!punto) return;
    e.preventDefault();
    el.focus({ preventScroll: true });
    if (modo === 'anotar') pulsarAnotando(doc.info, punto, e);
    else seleccionarTexto(doc.info, punto, e);
  };

  const contenidoAncho = Math.max(anchoArea, disp.anchoMax + 2 * MARGEN_LADO);
  const hitsPorPagina = new Map();
  if (busqueda.abierta) {
    for (const r of busqueda.resultados) {
      if (r.pagina < ventana[0] || r.pagina > ventana[1]) continue;
      if (!hitsPorPagina.has(r.pagina)) hitsPorPagina.set(r.pagina, []);
      hitsPorPagina.get(r.pagina).push(r);
    }
  }
  const actual = busqueda.abierta ? busqueda.resultados[busqueda.actual] : null;
  return (
    <div class={firmado ? 'vista-documento con-barra-firmas' : 'vista-documento'}>
      {comentando && <BarraComentarios />}
      {busqueda.abierta && <BarraBusqueda />}
      <AvisoFirma campos={campos} />
      {firmado && <BarraFirmas entrada={validacion} />}
      <div
        ref={area}
        class={`area-paginas modo-${modo}`}
        tabIndex={-1}
        onScroll={desplazar}
        onMouseDown={pulsar}
      >
        <div class="columna-paginas" style={{ height: `${disp.total}px`, width: `${contenidoAncho}px` }}>
          {info.paginas.map((_, n) => {
            const enVentana = n >= ventana[0] && n <= ventana[1];
            return (
              <PaginaDocumento
                key={n}
                info={info}
                n={n}
                disp={disp}
                rotacion={rot}
                izquierda={(contenidoAncho - disp.anchos[n]) / 2}
                enVentana={enVentana}
                url={enVentana ? servicios.urlPagina(info.id, n, escala, revisionPagina(info, n)) : null}
                seleccion={doc.seleccion}
                hits={hitsPorPagina.get(n) ?? SIN_HITS}
                actual={actual}
                editar={modo === 'editar'}
                comentarios={modo === 'texto' || modo === 'mano'}
                camposFirma={modo !== 'editar' && !formulario ? cajasFirma.get(n) : undefined}
                resultados={resultados}
                campos={modo !== 'editar' ? cajasCampos.get(n) : undefined}
                preparar={formulario}
              />
            );
          })}
        </div>
      </div>
    </div>
  );
}

function arrastrarMano(el, e) {
  const inicio = { x: e.clientX, y: e.clientY, top: el.scrollTop, left: el.scrollLeft };
  el.classList.add('arrastrando');
  const mover = (m) => {
    el.scrollTop = inicio.top - (m.clientY - inicio.y);
    el.scrollLeft = inicio.left - (m.clientX - inicio.x);
  };
  const soltar = () => {
    el.classList.remove('arrastrando');
    window.removeEventListener('mousemove', mover);
    window.removeEventListener('mouseup', soltar);
  };
  window.addEventListener('mousemove', mover);
  window.addEventListener('mouseup', soltar);
}

// A press on a page in an annotation mode: text-markup modes select text and mark it on release;
// click modes act where the button is released; drag modes sketch and act on release.
function pulsarAnotando(info, punto, e) {
  const estado = leerEstado();
  const modo = estado.anotar?.modo;
  const clase = claseModo(modo, estado.herramienta);
  if (clase === 'marcado') {
    seleccionarTexto(info, punto, e, () => {
      const d = documentoActivo();
      const m = leerEstado().anotar?.modo;
      if (d?.seleccion && m) marcarSeleccion(d, m, d.seleccion);
    });
    return;
  }
  if (clase === 'clic') {
    const soltar = () => {
      window.removeEventListener('mouseup', soltar);
      accionClic(punto.pagina, punto.x, punto.y);
    };
    window.addEventListener('mouseup', soltar);
    return;
  }
  if (clase !== 'arrastre') return;
  const caja = e.target.closest('.pagina');
  const tipo = tipoArrastre(modo);
  const puntos = [[punto.x, punto.y]];
  const boceto = () => fijarEstado({ boceto: { pagina: punto.pagina, tipo, puntos: [...puntos] } });
  boceto();
  const mover = (m) => {
    const p = puntoEnPagina(caja, m.clientX, m.clientY);
    if (!p) return;
    if (tipo === 'trazo') puntos.push([p.x, p.y]);
    else puntos[1] = [p.x, p.y];
    boceto();
  };
  const soltar = () => {
    window.removeEventListener('mousemove', mover);
    window.removeEventListener('mouseup', soltar);
    fijarEstado({ boceto: null });
    accionArrastre(punto.pagina, puntos);
  };
  window.addEventListener('mousemove', mover);
  window.addEventListener('mouseup', soltar);
}

// A press on a page in text mode: a word, a line, or a drag across pages; `alSoltar` runs once
// the button is released over a selection made by dragging.
async function seleccionarTexto(info, punto, e, alSoltar) {
  const inicio = { x: e.clientX, y: e.clientY };
  const clics = e.detail;
  let lejos = false;
  let suelto = false;
  let a = -1;
  const mover = (m) => {
    if (!lejos && Math.hypot(m.clientX - inicio.x, m.clientY - inicio.y) < 3) return;
    lejos = true;
    if (a < 0) return;
    const p = puntoEnPagina(document.elementFromPoint(m.clientX, m.clientY), m.clientX, m.clientY);
    if (!p) return;
    const t = textoCargado(info, p.pagina);
    if (!t) {
      if (p.pagina !== punto.pagina) obtenerTexto(info, p.pagina).catch(() => {});
      return;
    }
    const b = caracterEn(t.cajas, p.x, p.y);
    if (b < 0) return;
    actualizarDocumento(info.id, {
      seleccion: p.pagina === punto.pagina ? { pagina: punto.pagina, a, b } : { pagina: punto.pagina, a, paginaB: p.pagina, b },
    });
  };
  const soltar = () => {
    suelto = true;
    window.removeEventListener('mousemove', mover);
    window.removeEventListener('mouseup', soltar);
    if (clics < 2 && !lejos) actualizarDocumento(info.id, { seleccion: null });
    else if (alSoltar) setTimeout(alSoltar, 0);
  };
  if (clics < 2) {
    window.addEventListener('mousemove', mover);
    window.addEventListener('mouseup', soltar);
  }
  let t;
  try {
    t = await obtenerTexto(info, punto.pagina);
  } catch {
    return;
  }
  a = caracterEn(t.cajas, punto.x, punto.y);
  if (a < 0) {
    actualizarDocumento(info.id, { seleccion: null });
    return;
  }
  if (clics >= 2) {
    const [i, j] = extenderEn(t.chars, a, clics >= 3);
    actualizarDocumento(info.id, { seleccion: { pagina: punto.pagina, a: i, b: j } });
    alSoltar?.();
    return;
  }
  if (suelto && !lejos) actualizarDocumento(info.id, { seleccion: null });
}

