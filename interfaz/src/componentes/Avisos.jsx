import { useTienda } from '../estado/tienda.js';
import { Icono } from './Icono.jsx';

const ICONO = { error: 'warn', ok: 'check' };

export function Avisos() {
  const avisos = useTienda((e) => e.avisos);
  return (
    <div class="avisos" aria-live="polite">
      {avisos.map((a) => (
        <div key={a.id} class={`aviso aviso-${a.tipo}`}>
          <Icono nombre={ICONO[a.tipo] ?? 'info'} />
          <span>{a.texto}</span>
        </div>
      ))}
    </div>
  );
}
