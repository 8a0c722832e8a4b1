import { useEffect } from 'preact/hooks';
import { fijarEstado, useTienda } from '../estado/tienda.js';

// The page's own context menu (store `menu`): a press outside or Escape closes it.
export function MenuContextual() {
  const menu = useTienda((e) => e.menu);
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
      style={{ left: `${menu.x}px`, top: `${menu.y}px` }}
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
