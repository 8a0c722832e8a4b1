// Which items of a scrolled list have come within `margen` pixels of its visible area; once near,
// an item stays in the set. Items are the elements with `data-pagina` inside the list element,
// and the first `iniciales` count as near from the start. (The browser's own lazy loading of
// images does not hold back addresses of our page scheme in WebKitGTK.)
import { useEffect, useRef, useState } from 'preact/hooks';

export function useCercanas(lista, claves, { margen = 300, iniciales = 0 } = {}) {
  const [cercanas, fijar] = useState(() => new Set());
  const vistas = useRef(cercanas);
  useEffect(() => {
    const el = lista.current;
    if (!el || typeof IntersectionObserver === 'undefined') return undefined;
    const obs = new IntersectionObserver(
      (entradas) => {
        const cerca = entradas.filter((e) => e.isIntersecting);
        if (!cerca.length) return;
        cerca.forEach((e) => obs.unobserve(e.target));
        vistas.current = new Set([...vistas.current, ...cerca.map((e) => Number(e.target.dataset.pagina))]);
        fijar(vistas.current);
      },
      { root: el.closest('[data-desplazable]') ?? el, rootMargin: `${margen}px` },
    );
    el.querySelectorAll('[data-pagina]').forEach((hijo) => {
      const i = Number(hijo.dataset.pagina);
      if (i >= iniciales && !vistas.current.has(i)) obs.observe(hijo);
    });
    return () => obs.disconnect();
  }, claves);
  return (i) => i < iniciales || cercanas.has(i) || typeof IntersectionObserver === 'undefined';
}
