import { useEffect, useRef, useState } from 'preact/hooks';
import { useTienda } from '../estado/tienda.js';
import { Icono } from './Icono.jsx';

const ICONO = { error: 'warn', ok: 'check' };

// Notices never take a click: it reaches the control below, and they fade while the pointer is
// over them so that control shows.
export function Avisos() {
  const avisos = useTienda((e) => e.avisos);
  const columna = useRef(null);
  const [apartados, fijarApartados] = useState(false);
  const hay = avisos.length > 0;
  useEffect(() => {
    if (!hay) {
      fijarApartados(false);
      return undefined;
    }
    const mover = (e) => {
      const r = columna.current?.getBoundingClientRect();
      fijarApartados(!!r && e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom);
    };
    window.addEventListener('mousemove', mover, { passive: true });
    return () => window.removeEventListener('mousemove', mover);
  }, [hay]);
  return (
    <div class={`avisos${apartados ? ' apartados' : ''}`} aria-live="polite" ref={columna}>
      {avisos.map((a) => (
        <div key={a.id} class={`aviso aviso-${a.tipo}`}>
          <Icono nombre={ICONO[a.tipo] ?? 'info'} />
          <span>{a.texto}</span>
        </div>
      ))}
    </div>
  );
}
