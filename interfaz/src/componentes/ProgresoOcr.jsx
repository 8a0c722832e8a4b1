import { useTienda } from '../estado/tienda.js';
import { cancelarOcr } from '../acciones/ocr.js';
import { ESTADOS_PAGINA } from '../lib/ocr.js';

// The recognition going on: how many pages are done, each page's state and the way to stop it.
export function ProgresoOcr() {
  const p = useTienda((e) => e.ocrProgreso);
  if (!p) return null;
  const parte = p.total ? (100 * p.hechas) / p.total : 0;
  return (
    <section class="seccion-herramienta progreso-ocr">
      <h3>Reconociendo texto</h3>
      <div class="barra-progreso" role="progressbar" aria-valuemin={0} aria-valuemax={p.total} aria-valuenow={p.hechas}>
        <div class="relleno" style={{ width: `${parte}%` }} />
      </div>
      <p class="nota-herramienta cuenta-ocr" aria-live="polite">
        {p.hechas} de {p.total} página(s)
      </p>
      <ul class="paginas-ocr">
        {p.paginas.map((x) => (
          <li key={x.pagina} class={`pagina-ocr ${x.estado}`}>
            <span>Página {x.pagina + 1}</span>
            <span class="estado-ocr">{ESTADOS_PAGINA[x.estado] ?? x.estado}</span>
          </li>
        ))}
      </ul>
      <button class="boton-secundario cancelar-ocr" disabled={p.cancelando} onClick={cancelarOcr}>
        Cancelar
      </button>
    </section>
  );
}
