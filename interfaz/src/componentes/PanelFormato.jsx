import { useEffect } from 'preact/hooks';
import { documentoActivo, fijarEstado, useTienda } from '../estado/tienda.js';
import { fijarEdicion, useEdicion } from '../estado/edicion.js';
import { aPdfPlano, aVista } from '../lib/afin.js';
import { ASCENSO, anchoMinimo, factorInterlineado, limitarInterlineado } from '../lib/edicion.js';
import { esMac } from '../lib/plataforma.js';
import {
  alternarEstilo,
  aplicarFormato,
  aplicarParrafo,
  cargarFuentes,
  estiloActual,
  ricoCargado,
} from '../acciones/edicion.js';
import { CampoDecimal } from './CampoDecimal.jsx';

const MANDO = esMac ? '⌘' : 'Ctrl+';
const MUESTRAS = ['#16181d', '#3b82f6', '#b42318', '#027a48'];
const ALINEACIONES = [
  ['izquierda', 'Alinear a la izquierda', '⯇'],
  ['centrada', 'Centrar', '≡'],
  ['derecha', 'Alinear a la derecha', '⯈'],
  ['justificada', 'Justificar', '☰'],
];
const hex = (c) => `#${c.slice(0, 3).map((v) => v.toString(16).padStart(2, '0')).join('')}`;
const deHex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16)).concat(255);

// "Formato de texto": font, size, colour, styles, alignment, spacing and the frame's place.
export function PanelFormato() {
  const doc = useTienda((e) => documentoActivo(e));
  const ed = useTienda((e) => e.editando);
  const formato = useEdicion((e) => e.formato);
  const fuentes = useEdicion((e) => e.fuentes);
  const rico = useEdicion((e) => e.rico);
  const nuevo = useEdicion((e) => e.nuevo);
  const pagina = ed?.pagina ?? nuevo?.pagina ?? doc?.pagina ?? 0;

  useEffect(() => {
    if (doc) cargarFuentes(doc.info, pagina);
  }, [doc?.info.id, doc?.info.revision, pagina]);

  if (!doc) return <p class="nota-herramienta">Abre un documento para editarlo.</p>;
  const cargado = ed ? ricoCargado() : null;
  const estilo = ed ? (cargado ? estiloActual() : null) : formato;
  const activo = !ed || !!cargado;
  const p = ed?.parrafo;

  const opcionFuente = estilo?.familia ? `l:${estilo.familia}` : estilo?.modelo != null ? `d:${estilo.modelo}` : '';
  const docFuentes = ed ? fuentes?.documento ?? [] : [];
  const libres = fuentes?.libres?.length ? fuentes.libres : [formato.familia];
  const falta =
    estilo && estilo.modelo != null && !estilo.familia && !docFuentes.some((f) => f.modelo === estilo.modelo);
  const elegirFuente = (v) => {
    if (v.startsWith('d:')) {
      const f = docFuentes.find((x) => `d:${x.modelo}` === v);
      if (f)
        aplicarFormato(
          (s) => ({ ...s, modelo: f.modelo, familia: null, fuente: f.nombre, negrita: f.negrita, cursiva: f.cursiva }),
          {},
        );
    } else if (v.startsWith('l:')) {
      const familia = v.slice(2);
      fijarEdicion((e) => ({ formato: { ...e.formato, familia } }));
      if (ed) aplicarFormato((s) => ({ ...s, familia, fuente: familia }), {});
    }
  };

  const tam = estilo?.tam ?? formato.tam;
  const alineacion = ed ? ed.alineacion ?? p.marco?.alineacion ?? 'izquierda' : formato.alineacion;
  const fijarAlineacion = (a) => {
    if (ed) fijarEstado((e) => (e.editando ? { editando: { ...e.editando, alineacion: a } } : {}));
    else fijarEdicion((e) => ({ formato: { ...e.formato, alineacion: a } }));
  };
  const interlineado = ed ? rico?.interlineado ?? factorInterlineado(p) : formato.interlineado;
  const fijarInterlineado = (v) => {
    const f = limitarInterlineado(v);
    if (!ed) fijarEdicion((e) => ({ formato: { ...e.formato, interlineado: f } }));
    else if (cargado) fijarEdicion({ rico: { ...cargado, interlineado: f } });
  };

  const marco = ed && p.marco ? ed.caja ?? { izq: p.marco.izq, der: p.marco.der, base: p.marco.base } : null;
  const esquina = marco && p.afin ? aVista(p.afin, marco.izq, marco.base + ASCENSO * p.tam) : null;
  const moverMarco = ({ X = esquina[0], Y = esquina[1], ancho = marco.der - marco.izq }) => {
    const [x, y] = aPdfPlano(p.afin, X, Y);
    const w = Math.max(ancho, anchoMinimo(p.tam));
    fijarEstado((e) => (e.editando ? { editando: { ...e.editando, caja: { izq: x, der: x + w, base: y - ASCENSO * p.tam } } } : {}));
  };
  const aplicar = ed ? aplicarParrafo : undefined;

  let nota;
  if (ed)
    nota = `Escribe en el recuadro; selecciona una parte para darle formato (sin selección se aplica a todo el párrafo). Aplicar (${MANDO}↵) guarda, Esc cancela. Arrastra los tiradores o el borde para cambiar la caja.`;
  else if (nuevo) nota = `Escribe el texto nuevo y pulsa Aplicar (${MANDO}↵). El formato de arriba se aplica al cuadro.`;
  else
    nota =
      'Haz clic en un párrafo para editarlo, en una imagen o un enlace para seleccionarlo, o usa Texto, Imagen y Enlace de «Agregar contenido».';

  // Buttons keep the editor's selection: a press would otherwise move the focus.
  const sinFoco = (e) => e.preventDefault();
  return (
    <section class="panel-formato">
      <h3>Formato de texto</h3>
      <select title="Fuente" disabled={!activo} value={opcionFuente} onChange={(e) => elegirFuente(e.currentTarget.value)}>
        {falta && <option value={`d:${estilo.modelo}`}>{estilo.fuente}</option>}
        {docFuentes.length > 0 && (
          <optgroup label="Fuentes del documento">
            {docFuentes.map((f) => (
              <option key={`d${f.modelo}`} value={`d:${f.modelo}`}>
                {f.nombre}
              </option>
            ))}
          </optgroup>
        )}
        <optgroup label="Fuentes incluidas con Plumara">
          {libres.map((f) => (
            <option key={`l${f}`} value={`l:${f}`}>
              {f}
            </option>
          ))}
        </optgroup>
      </select>
      <input
        type="number"
        title="Tamaño (pt)"
        min={1}
        max={400}
        step={0.5}
        disabled={!activo}
        value={Math.round(tam * 10) / 10}
        onChange={(e) => {
          const v = Number(e.currentTarget.value);
          if (Number.isFinite(v) && v >= 1 && v <= 400 && Math.abs(v - tam) > 0.01)
            aplicarFormato((s) => ({ ...s, tam: v }), { tam: v });
        }}
      />
      <div class="muestras" title="Color del texto">
        {MUESTRAS.map((m) => (
          <button
            key={m}
            class={`muestra${estilo && hex(estilo.color) === m ? ' marcada' : ''}`}
            style={{ background: m }}
            aria-label={m}
            disabled={!activo}
            onMouseDown={sinFoco}
            onClick={() => aplicarFormato((s) => ({ ...s, color: deHex(m) }), { color: deHex(m) })}
          />
        ))}
        <label class="otro-color" title="Otro color">
          <input
            type="color"
            disabled={!activo}
            value={estilo ? hex(estilo.color) : '#16181d'}
            onInput={(e) => {
              const c = deHex(e.currentTarget.value);
              aplicarFormato((s) => ({ ...s, color: c }), { color: c });
            }}
          />
        </label>
      </div>
      <div class="fila-botones">
        {[
          ['negrita', `Negrita (${MANDO}B)`, 'B'],
          ['cursiva', `Cursiva (${MANDO}I)`, 'I'],
          ['subrayado', `Subrayado (${MANDO}U)`, 'U'],
        ].map(([campo, titulo, letra]) => (
          <button
            key={campo}
            class={`boton-icono estilo-${campo}${estilo?.[campo] ? ' pulsado' : ''}`}
            title={titulo}
            aria-label={titulo}
            disabled={!activo}
            onMouseDown={sinFoco}
            onClick={() => alternarEstilo(campo)}
          >
            {letra}
          </button>
        ))}
      </div>
      <div class="fila-botones">
        {ALINEACIONES.map(([a, titulo, icono]) => (
          <button
            key={a}
            class={`boton-icono${alineacion === a ? ' pulsado' : ''}`}
            title={titulo}
            aria-label={titulo}
            disabled={!!ed && !p.marco}
            onMouseDown={sinFoco}
            onClick={() => fijarAlineacion(a)}
          >
            {icono}
          </button>
        ))}
      </div>
      <div class="fila-campos">
        <CampoDecimal etiqueta="Interlineado" valor={interlineado} decimales={2} confirmar={fijarInterlineado} aplicar={aplicar} />
        <span class="lineas-parrafo">Líneas: {ed ? p.lineas : '—'}</span>
      </div>
      {esquina && (
        <div class="fila-campos">
          <CampoDecimal etiqueta="X" valor={esquina[0]} confirmar={(X) => moverMarco({ X })} aplicar={aplicar} />
          <CampoDecimal etiqueta="Y" valor={esquina[1]} confirmar={(Y) => moverMarco({ Y })} aplicar={aplicar} />
          <CampoDecimal
            etiqueta="Ancho"
            valor={marco.der - marco.izq}
            confirmar={(ancho) => moverMarco({ ancho })}
            aplicar={aplicar}
          />
        </div>
      )}
      <p class="nota-herramienta">{nota}</p>
    </section>
  );
}
