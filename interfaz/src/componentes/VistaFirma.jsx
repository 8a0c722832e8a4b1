// A saved signature drawn small: an image, or its strokes as lines.
export function VistaFirma({ firma, alto, color, grosor = 1.8 }) {
  if (!firma) return null;
  if (firma.tipo === 'imagen') {
    return <img class="vista-firma" src={firma.imagen} alt="" style={{ height: `${alto}px`, maxWidth: '160px', objectFit: 'contain' }} />;
  }
  const ancho = alto * (firma.proporcion || 3);
  return (
    <svg class="vista-firma" width={ancho} height={alto} viewBox={`0 0 ${ancho} ${alto}`}>
      {(firma.trazos ?? []).map((t, i) => (
        <polyline
          key={i}
          points={t.map(([x, y]) => `${x * ancho},${y * alto}`).join(' ')}
          fill="none"
          stroke={color}
          stroke-width={grosor}
          stroke-linecap="round"
          stroke-linejoin="round"
        />
      ))}
    </svg>
  );
}
