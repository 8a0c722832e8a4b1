// Where a pointer falls on a page of the document view, in view points of the displayed page.
import { punteroAPagina } from './vista.js';

export function puntoEnPagina(elemento, x, y) {
  const caja = elemento?.closest?.('.pagina');
  if (!caja) return null;
  const papel = caja.querySelector('.papel');
  const r = caja.getBoundingClientRect();
  const esc = Number(papel.dataset.esc);
  const [ux, uy] = punteroAPagina(
    x - r.left,
    y - r.top,
    Number(papel.dataset.ancho),
    Number(papel.dataset.alto),
    Number(papel.dataset.rot),
  );
  return { pagina: Number(caja.dataset.pagina) - 1, x: ux / esc, y: uy / esc };
}

// Follows a press of the primary button: `mover` gets the screen displacement once the pointer
// has gone 3 pixels from the press (and from then on); `soltar` gets the last displacement and
// whether it moved.
export function seguirArrastre(ev, { mover, soltar }) {
  const x0 = ev.clientX;
  const y0 = ev.clientY;
  let lejos = false;
  let ultimo = [0, 0, ev];
  const alMover = (m) => {
    if (!lejos && Math.hypot(m.clientX - x0, m.clientY - y0) < 3) return;
    lejos = true;
    ultimo = [m.clientX - x0, m.clientY - y0, m];
    mover?.(ultimo[0], ultimo[1], m);
  };
  const alSoltar = (m) => {
    window.removeEventListener('mousemove', alMover);
    window.removeEventListener('mouseup', alSoltar);
    if (lejos) ultimo = [m.clientX - x0, m.clientY - y0, m];
    soltar?.(ultimo[0], ultimo[1], lejos, m);
  };
  window.addEventListener('mousemove', alMover);
  window.addEventListener('mouseup', alSoltar);
}
