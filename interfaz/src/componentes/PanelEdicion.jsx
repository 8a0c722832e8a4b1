import { useEffect } from 'preact/hooks';
import { teclaObjetos } from '../acciones/edicion.js';
import { PanelFormato } from './PanelFormato.jsx';
import { SeccionObjeto } from './SeccionObjeto.jsx';

// The Edit tool's own blocks under its catalogue sections, and the object keys while it is shown.
export function PanelEdicion() {
  useEffect(() => {
    const tecla = (e) => {
      if (!e.defaultPrevented && teclaObjetos(e)) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    window.addEventListener('keydown', tecla, true);
    return () => window.removeEventListener('keydown', tecla, true);
  }, []);
  return (
    <>
      <PanelFormato />
      <SeccionObjeto />
    </>
  );
}
