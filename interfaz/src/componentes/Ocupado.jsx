import { useTienda } from '../estado/tienda.js';

export function Ocupado() {
  const texto = useTienda((e) => e.ocupado);
  if (!texto) return null;
  return (
    <div class="ocupado" role="status">
      <span class="girando" />
      <span>{texto}</span>
    </div>
  );
}
