import { DibujoMarca } from './Marca.jsx';

function Variante({ clase, tinta, alto }) {
  return (
    <svg class={`logotipo ${clase}`} viewBox="0 0 279 100" height={alto} role="img" aria-label="Plumara">
      <g transform="translate(4 4) scale(0.92)">
        <DibujoMarca tinta={tinta} />
      </g>
      <text x="108" y="68" fill={tinta} font-family="Space Grotesk, Manrope, sans-serif"
            font-weight="700" font-size="46" textLength="164" lengthAdjust="spacingAndGlyphs">Plumara</text>
    </svg>
  );
}

// Two drawings of the same size; the style sheet shows the one for the appearance in force.
export function Logotipo({ alto = 34 }) {
  return (
    <span class="logotipo-par">
      <Variante clase="logotipo-claro" tinta="#1d1e22" alto={alto} />
      <Variante clase="logotipo-oscuro" tinta="#ececea" alto={alto} />
    </span>
  );
}
