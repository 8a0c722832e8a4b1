import { ICONOS } from './iconos.js';

export function Icono({ nombre, clase, titulo }) {
  const dibujo = ICONOS[nombre] ?? ICONOS.more;
  const accesible = titulo ? { role: 'img', 'aria-label': titulo } : { 'aria-hidden': 'true' };
  return (
    <svg class={clase ? `i ${clase}` : 'i'} viewBox="0 0 24 24" width="18" height="18" {...accesible}>
      {titulo && <title>{titulo}</title>}
      <g dangerouslySetInnerHTML={{ __html: dibujo }} />
    </svg>
  );
}
