import { useEffect } from 'preact/hooks';
import { useTienda } from '../estado/tienda.js';
import { esMac } from '../lib/plataforma.js';
import { textoAtajo } from '../lib/atajos.js';
import { habilitado, itemsMenu } from '../acciones/menu.js';

// The menu drawn by the page while the shell has no native one.
export function MenuPagina({ x, y, cerrar }) {
  const estado = useTienda((e) => e);
  useEffect(() => {
    const fuera = (e) => {
      if (!e.target.closest?.('.menu-pagina, .boton-menu')) cerrar();
    };
    window.addEventListener('mousedown', fuera);
    return () => window.removeEventListener('mousedown', fuera);
  }, [cerrar]);
  let grupo = null;
  return (
    <div class="menu-pagina" role="menu" style={{ left: `${x}px`, top: `${y}px` }}>
      {itemsMenu().map((item) => {
        const titulo = item.grupo !== grupo ? item.grupo : null;
        grupo = item.grupo;
        return [
          titulo && <div class="menu-grupo" key={`g${titulo}`}>{titulo}</div>,
          <button
            key={item.id}
            role={item.tema ? 'menuitemradio' : 'menuitem'}
            aria-checked={item.tema ? estado.tema === item.tema : undefined}
            disabled={!habilitado(item, estado)}
            onClick={() => {
              cerrar();
              item.accion();
            }}
          >
            <span class="marca-menu">{item.tema && estado.tema === item.tema ? '✓' : ''}</span>
            <span>{item.texto}</span>
            {item.atajo && <kbd>{textoAtajo(item.atajo, esMac)}</kbd>}
          </button>,
        ];
      })}
    </div>
  );
}
