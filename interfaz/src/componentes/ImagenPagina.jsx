import { useEffect, useState } from 'preact/hooks';

// Keeps the previous image on screen until the new address has loaded.
export function ImagenPagina({ url, n }) {
  const [mostrada, fijarMostrada] = useState(null);
  const [fallo, fijarFallo] = useState(false);
  useEffect(() => {
    if (!url) {
      fijarFallo(true);
      return undefined;
    }
    let vigente = true;
    const img = new Image();
    img.onload = () => {
      if (!vigente) return;
      fijarMostrada(url);
      fijarFallo(false);
    };
    img.onerror = () => vigente && fijarFallo(true);
    img.src = url;
    return () => {
      vigente = false;
      img.onload = img.onerror = null;
      // A page no longer wanted stops loading: its request is dropped before it is drawn.
      img.removeAttribute?.('src');
    };
  }, [url]);
  if (fallo && mostrada !== url) {
    return (
      <div class="marcador-pagina fallo">
        <span>No se pudo dibujar la página</span>
      </div>
    );
  }
  if (!mostrada) return <div class="marcador-pagina">{n + 1}</div>;
  return <img class="imagen-pagina" src={mostrada} alt={`Página ${n + 1}`} draggable={false} />;
}
