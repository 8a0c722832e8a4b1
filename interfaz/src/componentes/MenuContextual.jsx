import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { fijarEstado, useTienda } from '../estado/tienda.js';

// The page's own context menu (store `menu`): a press outside or Escape closes it.
// Where a menu of `ancho` × `alto` opened at (x, y) stays inside a window of `W` × `H`, with a
// margin; a menu taller than the window starts at the top and scrolls.
export function dentroDeVentana(x, y, ancho, alto, W, H, margen = 8) {
  return {
    x: Math.max(margen, Math.min(x, W - ancho - margen)),
    y: Math.max(margen, Math.min(y, H - alto - margen)),
  };
}

export function MenuContextual() {
  const menu = useTienda((e) => e.menu);
  const caja = useRef(null);
  const [pos, fijarPos] = useState(null);
  useLayoutEffect(() => {
    const el = caja.current;
    if (!menu || !el) return;
    fijarPos(dentroDeVentana(menu.x, menu.y, el.offsetWidth, el.offsetHeight, window.innerWidth, window.innerHeight));
  }, [menu]);
  useEffect(() => {
    if (!menu) return undefined;
    const cerrar = () => fijarEstado({ menu: null });
    const fuera = (e) => {
      if (!e.target.closest?.('.menu-contextual')) cerrar();
    };
    const tecla = (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        cerrar();
      }
    };
    window.addEventListener('mousedown', fuera);
    window.addEventListener('keydown', tecla, true);
    return () => {
      window.removeEventListener('mousedown', fuera);
      window.removeEventListener('keydown', tecla, true);
    };
  }, [menu]);
  if (!menu) return null;
  return (
    <div
      class="menu-pagina menu-contextual"
      role="menu"
      ref={caja}
      style={{ left: `${(pos ?? menu).x}px`, top: `${(pos ?? menu).y}px` }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {menu.items.map((item, i) =>
        item === '-' ? (
          <hr key={i} />
        ) : (
          <button
            key={i}
            role="menuitem"
            disabled={!!item.desactivado}
            onClick={() => {
              fijarEstado({ menu: null });
              item.accion();
            }}
          >
            <span>{item.texto}</span>
          </button>
        ),
      )}
    </div>
  );
}
