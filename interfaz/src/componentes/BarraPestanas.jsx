import { useEffect, useRef } from 'preact/hooks';
import { fijarEstado, useTienda } from '../estado/tienda.js';
import { enMotor } from '../servicios.js';
import { esMac } from '../lib/plataforma.js';
import { abrirAyuda } from '../acciones/ayuda.js';
import { Icono } from './Icono.jsx';
import { Marca } from './Marca.jsx';
import { Pestana } from './Pestana.jsx';

// The tabs shrink first, then scroll inside their own strip, so the logo, "Crear" and "Ayuda" keep
// their place; the active tab is scrolled into view whenever it or the list changes.
function TiraPestanas({ lista, activo }) {
  const tira = useRef(null);
  useEffect(() => {
    const t = tira.current;
    const p = activo != null && t?.querySelector(`.pestana[data-doc="${activo}"]`);
    if (!p) return;
    const izq = p.offsetLeft;
    if (izq < t.scrollLeft) t.scrollLeft = izq;
    else if (izq + p.offsetWidth > t.scrollLeft + t.clientWidth) t.scrollLeft = izq + p.offsetWidth - t.clientWidth;
  }, [activo, lista.join(',')]);
  return (
    <div
      class="tira-pestanas"
      ref={tira}
      role="tablist"
      onWheel={(e) => {
        // A plain wheel turns the strip sideways.
        const t = e.currentTarget;
        if (t.scrollWidth <= t.clientWidth || Math.abs(e.deltaX) > Math.abs(e.deltaY)) return;
        t.scrollLeft += e.deltaY;
        e.preventDefault();
      }}
    >
      {lista.map((id) => (
        <Pestana key={id} id={id} />
      ))}
    </div>
  );
}

export function BarraPestanas() {
  const ids = useTienda((e) => e.docs.map((d) => d.info.id).join(','));
  const activo = useTienda((e) => e.activo);
  const lista = ids ? ids.split(',').map(Number) : [];
  return (
    <div class={`barra-pestanas${enMotor && esMac ? ' con-botones-ventana' : ''}`} data-arrastre="ventana">
      <Marca pequena clase="logo logo-pestanas" />
      <button
        class={`boton-inicio${activo == null ? ' activo' : ''}`}
        title="Inicio"
        onClick={() => fijarEstado({ activo: null, herramienta: null })}
      >
        <Icono nombre="home" />
      </button>
      <TiraPestanas lista={lista} activo={activo} />
      <button class="pestana-crear" onClick={() => fijarEstado({ herramienta: 'crear', panelIzq: true })}>
        <Icono nombre="plus" />
        <span>Crear</span>
      </button>
      <div class="espaciador" data-arrastre="ventana" />
      <button class="boton-ayuda" title="Ayuda" onClick={() => abrirAyuda()}>
        <Icono nombre="help" />
      </button>
    </div>
  );
}
