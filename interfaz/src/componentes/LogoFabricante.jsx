// The maker's logo: a round mark with two ears over the name. Drawn in dark ink; the dark
// appearance inverts it (see the theme's style sheet).
export function LogoFabricante({ alto = 28 }) {
  return (
    <svg class="logo-fabricante" viewBox="0 0 200 40" height={alto} role="img" aria-label="Corvelcat">
      <g fill="none" stroke="#1d1e22" stroke-width="3" stroke-linejoin="round" stroke-linecap="round">
        <path d="M8 14 L11 4 L18 10 A14 14 0 0 1 26 10 L33 4 L36 14 A15 15 0 1 1 8 14 Z" />
        <circle cx="16" cy="22" r="1.6" fill="#1d1e22" stroke="none" />
        <circle cx="28" cy="22" r="1.6" fill="#1d1e22" stroke="none" />
      </g>
      <text x="48" y="28" fill="#1d1e22" font-family="Space Grotesk, Manrope, sans-serif" font-weight="700"
            font-size="22" letter-spacing="0.5">corvelcat</text>
    </svg>
  );
}
