// The product's mark: a rounded square holding a nib-like P standing on a bar.
export function DibujoMarca({ pequena = false, tinta = 'currentColor', fondo = 'none' }) {
  const borde = pequena ? 9 : 6;
  const barra = pequena ? 46 : 36;
  return (
    <g fill="none" stroke={tinta} stroke-linecap="round" stroke-linejoin="round">
      <rect x="5" y="5" width="90" height="90" rx="24" fill={fondo} stroke-width={borde} />
      <path d="M38 70V28h14a13 13 0 0 1 0 26H38" stroke-width={pequena ? 10 : 8} />
      <path d={`M${50 - barra / 2} 78h${barra}`} stroke-width={pequena ? 9 : 7} />
    </g>
  );
}

export function Marca({ pequena = false, clase = 'logo' }) {
  return (
    <svg class={clase} viewBox="0 0 100 100" role="img" aria-label="Plumara">
      <DibujoMarca pequena={pequena} />
    </svg>
  );
}
