import { useEffect, useRef, useState } from 'preact/hooks';
import { fijarEstado } from '../estado/tienda.js';
import { ESTADOS, aHex, claseEstado, etiquetaEstado, iniciales, nombreTipo, textoFecha } from '../lib/anotaciones_panel.js';
import {
  alternarSeleccion,
  cambiarEstado,
  editarTexto,
  eliminar,
  irAComentario,
  menuComentario,
  propiedadesAnotaciones,
  responder,
} from '../acciones/anotaciones_panel.js';
import { Icono } from './Icono.jsx';

// One comment of the panel; the active card also offers reply, states and edits.
export function TarjetaComentario({ a, activa, marcada }) {
  const el = useRef(null);
  const [respuesta, fijarRespuesta] = useState('');
  useEffect(() => {
    if (activa || marcada) el.current?.scrollIntoView?.({ block: 'nearest' });
  }, [activa, marcada]);
  const pie = [textoFecha(a.fecha), nombreTipo(a), `pág. ${a.pagina + 1}`].filter(Boolean).join(' · ');
  const pulsar = (e) => {
    if (e.target.closest('button, input, textarea')) return;
    if (e.ctrlKey || e.metaKey || e.shiftKey) {
      alternarSeleccion(a.id);
      return;
    }
    fijarEstado({ anotacionActiva: a.id, anotacionesSel: [] });
    irAComentario(a);
  };
  const enviar = (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    const t = respuesta.trim();
    if (!t) return;
    fijarRespuesta('');
    responder(a, t);
  };
  const reemplazo = a.intencion === 'Replace';
  return (
    <div
      ref={el}
      class={`tarjeta-comentario${activa ? ' activa' : ''}${marcada ? ' marcada' : ''}`}
      data-id={a.id}
      onClick={pulsar}
      onContextMenu={(e) => menuComentario(e, a)}
    >
      <div class="cabeza-tarjeta">
        <span class="avatar" style={{ borderBottomColor: aHex(a.color) }}>
          {iniciales(a.autor)}
        </span>
        <div class="quien">
          <strong>{a.autor || 'Sin autor'}</strong>
          <small>{pie}</small>
        </div>
        {a.bloqueada && <Icono nombre="lock" titulo="Bloqueado" />}
        {a.estado && a.estado !== 'None' && (
          <span class={`chip chip-${claseEstado(a.estado)}`}>{etiquetaEstado(a.estado)}</span>
        )}
      </div>
      {reemplazo ? (
        <p class="cuerpo-tarjeta">
          <em>Sustituir por:</em> {a.contenido || '(vacío)'}
        </p>
      ) : (
        a.contenido && <p class="cuerpo-tarjeta">{a.contenido}</p>
      )}
      {(a.respuestas ?? []).map((r) => (
        <div class="respuesta" key={r.id}>
          <strong>{r.autor}</strong> {r.contenido}
        </div>
      ))}
      {activa && (
        <div class="acciones-tarjeta">
          <input
            class="campo-respuesta"
            placeholder="Responder…"
            value={respuesta}
            onInput={(e) => fijarRespuesta(e.currentTarget.value)}
            onKeyDown={enviar}
          />
          <div class="estados">
            {ESTADOS.map(([v, t]) => (
              <button key={v} class="boton-estado" onClick={() => cambiarEstado(a, v)}>
                {t}
              </button>
            ))}
          </div>
          <div class="botones-tarjeta">
            <button disabled={a.bloqueada} onClick={() => editarTexto(a)}>
              Editar
            </button>
            <button onClick={() => propiedadesAnotaciones([a.id])}>Propiedades…</button>
            <button disabled={a.bloqueada} onClick={() => eliminar(a)}>
              Eliminar
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
