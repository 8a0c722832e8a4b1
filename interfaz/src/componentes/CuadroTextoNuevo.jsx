import { useLayoutEffect, useRef } from 'preact/hooks';
import { fijarEdicion, leerEdicion, useEdicion } from '../estado/edicion.js';
import { matrizCss, proyectar } from '../lib/afin.js';
import { ASCENSO, alineacionCss, anchoMinimo, desplazamientoVista, familiaTramo } from '../lib/edicion.js';
import { textoPlano } from '../lib/tramos_dom.js';
import { seguirArrastre } from '../lib/puntero.js';
import { alternarEstilo, aplicarTextoNuevo } from '../acciones/edicion.js';
import { pegarTextoPlano, teclaEditor } from './EditorParrafo.jsx';

// The box of new text being typed, styled with the format for new text.
export function CuadroTextoNuevo({ esc, rot }) {
  const n = useEdicion((e) => e.nuevo);
  const f = useEdicion((e) => e.formato);
  const ref = useRef(null);
  useLayoutEffect(() => ref.current?.focus(), []);
  const fs = f.tam * esc;
  const lh = f.tam * f.interlineado * esc;
  const minimo = anchoMinimo(f.tam);

  const alEscribir = () =>
    fijarEdicion((e) => (e.nuevo ? { nuevo: { ...e.nuevo, texto: textoPlano(ref.current) } } : {}));
  const cerrar = () => fijarEdicion({ nuevo: null });
  const teclas = (e) => {
    if (teclaEditor(e, { cerrar, aplicar: aplicarTextoNuevo, estilo: alternarEstilo }) && e.key === 'Enter') alEscribir();
  };
  const arrastrar = (tipo) => (e) => {
    if (e.button !== 0 || leerEdicion().nuevo?.guardando) return;
    e.preventDefault();
    e.stopPropagation();
    const inicio = leerEdicion().nuevo;
    seguirArrastre(e, {
      mover: (sx, sy) => {
        const [vx, vy] = desplazamientoVista(rot, sx, sy, esc);
        const [dx, dy] = proyectar(inicio.afin, vx, vy);
        let { x, base, ancho } = inicio;
        if (tipo === 'mover') {
          x += dx;
          base += dy;
        } else if (tipo === 'd') ancho = Math.max(minimo, ancho + dx);
        else {
          ancho = Math.max(minimo, ancho - dx);
          x = inicio.x + inicio.ancho - ancho;
        }
        fijarEdicion((s) => (s.nuevo ? { nuevo: { ...s.nuevo, x, base, ancho } } : {}));
      },
    });
  };
  const estado = n.guardando ? 'Agregando…' : `${Math.round(n.ancho)} pt · ${f.familia} ${f.tam} pt`;
  return (
    <div class="capa-marco" style={{ transform: matrizCss(n.afin, esc) }}>
      <div
        class="editor-parrafo enmarcado cuadro-nuevo"
        onMouseDown={(e) => e.stopPropagation()}
        style={{
          left: `${n.x * esc}px`,
          top: `${-(n.base + ASCENSO * f.tam) * esc - (lh - fs) / 2}px`,
          width: `${n.ancho * esc}px`,
        }}
      >
        <div
          ref={ref}
          class="texto-editor"
          contentEditable={!n.guardando}
          spellcheck={false}
          data-placeholder="Escribe el texto"
          style={{
            fontSize: `${fs}px`,
            lineHeight: `${lh}px`,
            minHeight: `${lh}px`,
            fontFamily: familiaTramo(f.familia),
            fontWeight: f.negrita ? 700 : 400,
            fontStyle: f.cursiva ? 'italic' : 'normal',
            textDecoration: f.subrayado ? 'underline' : 'none',
            color: `rgb(${f.color[0]}, ${f.color[1]}, ${f.color[2]})`,
            textAlign: alineacionCss(f.alineacion),
          }}
          onInput={alEscribir}
          onKeyDown={teclas}
          onPaste={(e) => {
            pegarTextoPlano(e);
            alEscribir();
          }}
        />
        {['arriba', 'abajo', 'izquierda', 'derecha'].map((b) => (
          <span key={b} class={`borde-marco borde-${b}`} title="Arrastra para mover el cuadro" onMouseDown={arrastrar('mover')} />
        ))}
        <span class="tirador tirador-i" onMouseDown={arrastrar('i')} />
        <span class="tirador tirador-d" onMouseDown={arrastrar('d')} />
        <div class="pie-editor">
          <span class="estado-editor">{estado}</span>
          <button class="boton-secundario" onClick={cerrar}>
            Cancelar
          </button>
          <button class="boton-primario" disabled={n.guardando} onClick={() => aplicarTextoNuevo()}>
            Aplicar
          </button>
        </div>
      </div>
    </div>
  );
}
