import { buscarDocumento, fijarEstado, useTienda } from '../estado/tienda.js';
import { alternarDestacado, cerrarPestana } from '../acciones/documentos.js';
import { VISTAS_SIN_DOCUMENTO } from '../acciones/herramientas.js';
import { Icono } from './Icono.jsx';

export function Pestana({ id }) {
  const doc = useTienda((e) => buscarDocumento(id, e));
  const activa = useTienda((e) => e.activo === id);
  if (!doc) return null;
  const { info, destacado } = doc;
  const sinActivar = (fn) => (e) => {
    e.stopPropagation();
    fn();
  };
  return (
    <div
      class={`pestana${activa ? ' activa' : ''}`}
      title={info.ruta ?? info.nombre}
      data-doc={id}
      role="tab"
      aria-selected={activa}
      onMouseDown={(e) => {
        if (e.button === 1) {
          e.preventDefault();
          cerrarPestana(id);
        } else {
          // A view that hides the documents gives way to this one.
          fijarEstado((e) => ({ activo: id, ...(VISTAS_SIN_DOCUMENTO.includes(e.herramienta) ? { herramienta: null } : {}) }));
        }
      }}
    >
      <button
        class={`estrella${destacado ? ' destacada' : ''}`}
        title={destacado ? 'Quitar de destacados' : 'Destacar'}
        onMouseDown={(e) => e.stopPropagation()}
        onClick={sinActivar(() => alternarDestacado(id))}
      >
        <Icono nombre="star" />
      </button>
      <span class="nombre">{info.nombre}</span>
      {info.modificado && <span class="punto-modificado" title="Cambios sin guardar" />}
      <button
        class="cerrar"
        title="Cerrar"
        onMouseDown={(e) => e.stopPropagation()}
        onClick={sinActivar(() => cerrarPestana(id))}
      >
        <Icono nombre="close" />
      </button>
    </div>
  );
}
