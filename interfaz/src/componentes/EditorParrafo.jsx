import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { fijarEstado, leerEstado, useTienda } from '../estado/tienda.js';
import { fijarEdicion, leerEdicion, useEdicion } from '../estado/edicion.js';
import { desplazarMarco, matrizCss } from '../lib/afin.js';
import {
  ASCENSO,
  TIRADORES_MARCO,
  alineacionCss,
  anchoMinimo,
  arrastrarMarco,
  cursorTirador,
  desplazamientoVista,
  espaciadoLetras,
  familiaParrafo,
  normalizar,
  pasoLinea,
} from '../lib/edicion.js';
import { distintos, textoDe } from '../lib/tramos.js';
import {
  caretAlFinal,
  dibujarTramos,
  insertarTexto,
  leerTramos,
  offsetsSeleccion,
  textoPlano,
  tieneTramos,
} from '../lib/tramos_dom.js';
import { seguirArrastre } from '../lib/puntero.js';
import {
  alternarEstilo,
  aplicarParrafo,
  cargarRico,
  claveParrafo,
  fijarEditor,
  ricoCargado,
} from '../acciones/edicion.js';
import { documentoActivo } from '../estado/tienda.js';

const TECLAS_ESTILO = { b: 'negrita', i: 'cursiva', u: 'subrayado' };

let lienzo = null;
function medidor(fuente) {
  lienzo ??= globalThis.document?.createElement('canvas');
  const ctx = lienzo?.getContext?.('2d');
  if (!ctx || typeof ctx.measureText !== 'function') return null;
  ctx.font = fuente;
  return (t) => ctx.measureText(t).width;
}

// Keys shared by the paragraph and new-text editors; true when used.
export function teclaEditor(e, { cerrar, aplicar, estilo }) {
  const mando = e.ctrlKey || e.metaKey;
  if (e.key === 'Escape') cerrar();
  else if (mando && e.key === 'Enter') aplicar();
  else if (mando && estilo && TECLAS_ESTILO[e.key?.toLowerCase()]) estilo(TECLAS_ESTILO[e.key.toLowerCase()]);
  else if (e.key === 'Enter' && !e.altKey && !mando) insertarTexto(e.currentTarget, '\n');
  else return false;
  e.preventDefault();
  e.stopPropagation();
  return true;
}

export function pegarTextoPlano(e) {
  e.preventDefault();
  insertarTexto(e.currentTarget, e.clipboardData?.getData('text/plain') ?? '');
}

// The in-place editor of one paragraph, over its page.
export function EditorParrafo({ esc, rot }) {
  const ed = useTienda((e) => e.editando);
  const rico = useEdicion((e) => e.rico);
  const ref = useRef(null);
  const [lineas, fijarLineas] = useState(1);
  const [espaciado, fijarEspaciado] = useState(0);
  const p = ed.parrafo;
  const fs = p.tam * esc;
  const lh = pasoLinea(p) * esc;
  const peso = p.negrita ? 700 : 400;
  const familia = familiaParrafo(p.fuente);
  const m = ed.caja ?? (p.marco ? { izq: p.marco.izq, der: p.marco.der, base: p.marco.base } : null);
  const enmarcado = !!m && !!p.afin;
  const alineacion = ed.alineacion ?? p.marco?.alineacion ?? 'izquierda';
  const guardando = ed.guardando;

  const medir = () => {
    const el = ref.current;
    if (el) fijarLineas(Math.max(1, Math.round((el.scrollHeight || lh) / lh)));
  };

  // Opening: the plain text, then the styled runs when they arrive.
  useLayoutEffect(() => {
    const el = ref.current;
    el.textContent = p.texto;
    fijarEditor(el, esc);
    cargarRico(leerEstado().editando);
    return () => fijarEditor(null);
  }, []);

  // Opening and zooming: size, focus, caret at the end; runs drawn at the new scale.
  useLayoutEffect(() => {
    const el = ref.current;
    fijarEditor(el, esc);
    const r = ricoCargado();
    if (r && tieneTramos(el)) {
      const tramos = leerTramos(el, r.estilos);
      dibujarTramos(el, tramos, r.estilos, esc);
    }
    el.focus();
    caretAlFinal(el);
    medir();
  }, [esc]);

  useEffect(() => {
    const el = ref.current;
    const doc = documentoActivo();
    if (!rico || !doc || rico.clave !== claveParrafo(doc.info, ed)) return;
    if (tieneTramos(el) || normalizar(textoPlano(el)) !== normalizar(textoDe(rico.tramos))) return;
    const estilos = distintos(rico.estilos);
    dibujarTramos(el, rico.tramos, estilos, esc);
    fijarEdicion({ rico: { ...rico, estilos } });
    if (el.ownerDocument.activeElement === el) caretAlFinal(el);
    medir();
  }, [rico?.clave, rico?.tramos]);

  useLayoutEffect(medir, [m?.izq, m?.der, alineacion]);

  // Letter spacing that matches the page's line widths.
  useEffect(() => {
    if (!enmarcado) return;
    const medida = medidor(`${peso} ${fs}px ${familia}`);
    if (medida) fijarEspaciado(espaciadoLetras(p.marco.renglones, p.marco.alineacion, esc, fs, medida));
  }, [esc, enmarcado]);

  // The selection as offsets, and Ctrl+Enter from outside the editor and the format panel.
  useEffect(() => {
    const seleccion = () => {
      const el = ref.current;
      const r = ricoCargado();
      const o = el && offsetsSeleccion(el);
      if (r && o) fijarEdicion({ rico: { ...r, sel: o } });
    };
    const tecla = (e) => {
      if (ref.current?.contains(e.target) || e.target?.closest?.('.panel-formato')) return;
      if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
        e.preventDefault();
        aplicarParrafo();
      }
    };
    document.addEventListener('selectionchange', seleccion);
    window.addEventListener('keydown', tecla);
    return () => {
      document.removeEventListener('selectionchange', seleccion);
      window.removeEventListener('keydown', tecla);
    };
  }, []);

  const alEscribir = () => {
    const el = ref.current;
    fijarEstado((e) => (e.editando ? { editando: { ...e.editando, texto: textoPlano(el) } } : {}));
    medir();
  };
  const cerrar = () => fijarEstado({ editando: null });
  const teclas = (e) => {
    if (teclaEditor(e, { cerrar, aplicar: aplicarParrafo, estilo: alternarEstilo }) && e.key === 'Enter' && !(e.ctrlKey || e.metaKey))
      alEscribir();
  };
  const pegar = (e) => {
    pegarTextoPlano(e);
    alEscribir();
  };

  const arrastrar = (tipo) => (e) => {
    if (e.button !== 0 || leerEstado().editando?.guardando) return;
    e.preventDefault();
    e.stopPropagation();
    const inicio = m;
    const minimo = anchoMinimo(p.tam);
    seguirArrastre(e, {
      mover: (sx, sy) => {
        const [vx, vy] = desplazamientoVista(rot, sx, sy, esc);
        const [dx, dy] = desplazarMarco(p.afin, vx, vy);
        const caja = arrastrarMarco(inicio, tipo, dx, dy, minimo);
        fijarEstado((s) => (s.editando ? { editando: { ...s.editando, caja } } : {}));
      },
    });
  };

  const estado = guardando
    ? 'Aplicando…'
    : enmarcado
      ? `${lineas} ${lineas === 1 ? 'línea' : 'líneas'} · ${Math.round(m.der - m.izq)} pt`
      : `${ed.texto.length} caracteres`;
  const texto = (
    <div
      ref={ref}
      class="texto-editor"
      contentEditable={!guardando}
      spellcheck={false}
      style={{
        fontSize: `${fs}px`,
        lineHeight: `${lh}px`,
        fontWeight: peso,
        fontFamily: familia,
        textAlign: alineacionCss(alineacion),
        textIndent:
          enmarcado && (alineacion === 'izquierda' || alineacion === 'justificada')
            ? `${(p.marco?.sangria ?? 0) * esc}px`
            : undefined,
        letterSpacing: enmarcado ? `${espaciado}px` : undefined,
        minHeight: `${enmarcado ? lh : (p.caja[3] - p.caja[1]) * esc}px`,
      }}
      onInput={alEscribir}
      onKeyDown={teclas}
      onPaste={pegar}
    />
  );
  const pie = (
    <div class="pie-editor" onMouseDown={(e) => e.stopPropagation()}>
      <span class="estado-editor">{estado}</span>
      <button class="boton-secundario" onClick={cerrar}>
        Cancelar
      </button>
      <button class="boton-primario" disabled={guardando} onClick={() => aplicarParrafo()}>
        Aplicar
      </button>
    </div>
  );
  const tapa = (
    <div
      class="tapa-parrafo"
      style={{
        left: `${p.caja[0] * esc - 2}px`,
        top: `${p.caja[1] * esc - 2}px`,
        width: `${(p.caja[2] - p.caja[0]) * esc + 4}px`,
        height: `${(p.caja[3] - p.caja[1]) * esc + 4}px`,
      }}
    />
  );
  if (!enmarcado) {
    return (
      <>
        {tapa}
        <div
          class="editor-parrafo"
          onMouseDown={(e) => e.stopPropagation()}
          style={{
            left: `${p.caja[0] * esc}px`,
            top: `${p.caja[1] * esc - (lh - fs) / 2}px`,
            width: `${(p.caja[2] - p.caja[0]) * esc + 4}px`,
          }}
        >
          {texto}
          {['ai', 'ad', 'bi', 'bd'].map((t) => (
            <span key={t} class={`tirador decorativo tirador-${t}`} />
          ))}
          {pie}
        </div>
      </>
    );
  }
  return (
    <>
      {tapa}
      <div class="capa-marco" style={{ transform: matrizCss(p.afin, esc) }}>
        <div
          class="editor-parrafo enmarcado"
          onMouseDown={(e) => e.stopPropagation()}
          style={{
            left: `${m.izq * esc}px`,
            top: `${-(m.base + ASCENSO * p.tam) * esc - (lh - fs) / 2}px`,
            width: `${(m.der - m.izq) * esc}px`,
          }}
        >
          {texto}
          {['arriba', 'abajo', 'izquierda', 'derecha'].map((b) => (
            <span key={b} class={`borde-marco borde-${b}`} title="Arrastra para mover la caja" onMouseDown={arrastrar('mover')} />
          ))}
          {TIRADORES_MARCO.map((t) => (
            <span
              key={t}
              class={`tirador tirador-${t}`}
              title="Arrastra para cambiar el ancho de la caja"
              style={{ cursor: cursorTirador(rot, p.afin, t) }}
              onMouseDown={arrastrar(t)}
            />
          ))}
          {pie}
        </div>
      </div>
    </>
  );
}
