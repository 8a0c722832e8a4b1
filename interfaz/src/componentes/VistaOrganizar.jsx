import { useEffect, useRef, useState } from 'preact/hooks';
import { actualizarDocumento, documentoActivo, fijarEstado, leerEstado, useTienda } from '../estado/tienda.js';
import { accionApp } from '../acciones/acciones.js';
import { aplicarCambio } from '../acciones/cambios.js';
import { irAPagina } from '../acciones/vista.js';
import { contar } from '../lib/paginas.js';
import { clicSeleccion, destinoSobre, movimiento, paginasArrastradas, tamanoMiniatura } from '../lib/paginas_organizar.js';
import { revisionPagina } from '../lib/resumen.js';
import { useCercanas } from '../lib/usarCercanas.js';
import { servicios } from '../servicios.js';
import { Icono } from './Icono.jsx';

const BOTONES = [
  ['Girar a la izquierda', 'rotl', 'pagina.girarIzq'],
  ['Girar a la derecha', 'rotate', 'pagina.girarDer'],
  ['Eliminar', 'trash', 'pagina.eliminar'],
  ['Extraer', 'extract', 'pagina.extraer'],
  ['Insertar desde archivo', 'insert', 'pagina.insertar'],
  ['Dividir', 'split', 'pagina.dividir'],
];

const desdeCampo = (t) => !!t?.closest?.('input, textarea, select, [contenteditable="true"]');

// Moves the dragged pages before `destino`; the selection follows them.
async function mover(arrastradas, destino) {
  const m = movimiento(arrastradas, destino);
  if (!m) return;
  const info = await aplicarCambio('Moviendo páginas…', (d) => servicios.mover(d.info.id, m.paginas, m.destino));
  if (info) actualizarDocumento(info.id, { paginasSel: m.posiciones });
}

export function VistaOrganizar() {
  const doc = useTienda((e) => documentoActivo(e));
  const [s, fijarS] = useState(150);
  const ancla = useRef(doc?.paginasSel?.[0] ?? 0);
  // Kept in refs too: a drop may come before the render of the last drag-over.
  const [arrastradas, fijarArrastradasVista] = useState(null);
  const [destino, fijarDestinoVista] = useState(null);
  const arrastre = useRef({ paginas: null, destino: null });
  const fijarArrastradas = (v) => {
    arrastre.current.paginas = v;
    fijarArrastradasVista(v);
  };
  const fijarDestino = (v) => {
    arrastre.current.destino = v;
    fijarDestinoVista(v);
  };
  const info = doc?.info;
  const rejilla = useRef(null);
  const cerca = useCercanas(rejilla, [info?.id, info?.paginas.length], { margen: 400 });
  const sel = doc?.paginasSel?.length ? doc.paginasSel : [0];
  const total = info?.paginas.length ?? 0;

  useEffect(() => {
    const todas = () => {
      const d = documentoActivo();
      if (d) actualizarDocumento(d.info.id, { paginasSel: d.info.paginas.map((_, i) => i) });
    };
    const teclas = (e) => {
      if (e.defaultPrevented || desdeCampo(e.target) || leerEstado().dialogo) return;
      if (e.key === 'Delete' || e.key === 'Backspace') {
        e.preventDefault();
        accionApp('pagina.eliminar');
      } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'a') {
        e.preventDefault();
        todas();
      }
    };
    // The menu's Ctrl+A arrives as this event.
    const seleccionarTodo = (e) => e.detail && !leerEstado().dialogo && todas();
    window.addEventListener('keydown', teclas);
    window.addEventListener('plumara:seleccionar-todo', seleccionarTodo);
    return () => {
      window.removeEventListener('keydown', teclas);
      window.removeEventListener('plumara:seleccionar-todo', seleccionarTodo);
    };
  }, []);

  if (!info) return null;

  const clic = (e, t) => {
    const r = clicSeleccion(sel, ancla.current, t, { shift: e.shiftKey, ctrl: e.ctrlKey || e.metaKey });
    ancla.current = r.ancla;
    actualizarDocumento(info.id, { paginasSel: r.sel, pagina: t });
  };
  const dobleClic = (t) => {
    fijarEstado({ herramienta: null });
    setTimeout(() => irAPagina(t), 50);
  };
  const soltar = (e, objetivo) => {
    e.preventDefault();
    const d = arrastre.current.paginas;
    fijarArrastradas(null);
    fijarDestino(null);
    if (d) mover(d, objetivo);
  };

  return (
    <div class="vista-completa vista-organizar">
      <header class="cabecera-vista">
        <h2>Organizar páginas</h2>
        <span class="cuenta-seleccion">
          <strong>{contar(sel.length, 'página')}</strong>
          {sel.length === 1 ? ' seleccionada' : ' seleccionadas'}
        </span>
        {BOTONES.map(([titulo, icono, accion]) => (
          <button key={accion} class="boton-icono" title={titulo} onClick={() => accionApp(accion)}>
            <Icono nombre={icono} />
          </button>
        ))}
        <span class="espaciador" />
        <Icono nombre="zoomout" />
        <input
          type="range"
          class="tamano-miniaturas"
          aria-label="Tamaño de las miniaturas"
          min={80}
          max={320}
          value={s}
          onInput={(e) => fijarS(Number(e.currentTarget.value))}
        />
        <Icono nombre="zoomin" />
        <button class="boton-secundario" onClick={() => fijarEstado({ herramienta: null })}>
          Cerrar
        </button>
      </header>
      <div class="rejilla-paginas" data-desplazable ref={rejilla}>
        {info.paginas.map((p, i) => {
          const caja = tamanoMiniatura(p, s);
          const clases = ['miniatura'];
          if (arrastradas?.includes(i)) clases.push('arrastrada');
          if (sel.includes(i)) clases.push('seleccionada');
          if (destino === i) clases.push('destino');
          return (
            <div
              key={i}
              class={clases.join(' ')}
              data-pagina={i}
              draggable
              onClick={(e) => clic(e, i)}
              onDblClick={() => dobleClic(i)}
              onDragStart={(e) => {
                e.dataTransfer.setData('text/plain', 'paginas');
                e.dataTransfer.effectAllowed = 'move';
                fijarArrastradas(paginasArrastradas(sel, i));
              }}
              onDragOver={(e) => {
                e.preventDefault();
                const r = e.currentTarget.getBoundingClientRect();
                const t = destinoSobre(i, e.clientX > r.left + r.width / 2);
                if (t !== arrastre.current.destino) fijarDestino(t);
              }}
              onDrop={(e) => soltar(e, arrastre.current.destino ?? i)}
              onDragEnd={() => {
                fijarArrastradas(null);
                fijarDestino(null);
              }}
            >
              {cerca(i) ? (
                <img
                  src={servicios.urlPagina(info.id, i, (2 * caja.ancho) / p.ancho, revisionPagina(info, i))}
                  loading="lazy"
                  draggable={false}
                  alt={`Página ${i + 1}`}
                  style={{ width: `${caja.ancho}px`, height: `${caja.alto}px` }}
                />
              ) : (
                <div class="hueco-miniatura" style={{ width: `${caja.ancho}px`, height: `${caja.alto}px` }} />
              )}
              <span class="numero">{i + 1}</span>
              {p.etiqueta != null && p.etiqueta !== String(i + 1) && <small class="etiqueta">{p.etiqueta}</small>}
            </div>
          );
        })}
        <div
          class={`zona-final${destino === total ? ' destino' : ''}`}
          style={{ width: '40px', height: `${s}px` }}
          onDragOver={(e) => {
            e.preventDefault();
            if (arrastre.current.destino !== total) fijarDestino(total);
          }}
          onDrop={(e) => soltar(e, total)}
        />
      </div>
    </div>
  );
}
