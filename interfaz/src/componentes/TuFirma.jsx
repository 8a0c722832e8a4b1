import { useTienda } from '../estado/tienda.js';
import { accionApp } from '../acciones/acciones.js';
import { terminarAnotacion } from '../acciones/anotaciones.js';
import { TIPOS_FIRMA, usePreferencias } from './TarjetasFirma.jsx';
import { VistaFirma } from './VistaFirma.jsx';

const ACCION = { firma: ['firma.colocar', 'firma.crear'], iniciales: ['firma.colocarIniciales', 'firma.crearIniciales'] };

// The section "Tu firma" of the tool "Rellenar y firmar".
export function TuFirma() {
  const prefs = usePreferencias();
  const anotar = useTienda((e) => e.anotar);
  const firmando = anotar?.modo === 'firma';
  return (
    <div class="tu-firma">
      <div class="tarjetas-firma">
        {TIPOS_FIRMA.map(([cual, titulo]) => {
          const firma = prefs.firmas[cual];
          const activa = firmando && (anotar.campo === 'iniciales' ? 'iniciales' : 'firma') === cual;
          return (
            <div class={`tarjeta-firma${activa ? ' marcada' : ''}`} key={cual} data-cual={cual}>
              <button
                class="principal-firma"
                title={firma ? 'Haz clic y luego pulsa en la página' : 'Crear'}
                onClick={() => accionApp(ACCION[cual][0])}
              >
                {firma ? (
                  <VistaFirma firma={firma} alto={40} color={prefs.firmas.colorTinta} />
                ) : (
                  <span>+ {cual === 'firma' ? 'Agregar firma' : 'Agregar iniciales'}</span>
                )}
              </button>
              <div class="pie-firma">
                <span>{titulo}</span>
                {firma && (
                  <button class="enlace" onClick={() => accionApp(ACCION[cual][1])}>
                    Cambiar
                  </button>
                )}
              </div>
            </div>
          );
        })}
      </div>
      {firmando && (
        <p class="nota-herramienta">
          Haz clic en la página donde quieres firmar.{' '}
          <button class="enlace" onClick={terminarAnotacion}>
            Cancelar
          </button>
        </p>
      )}
    </div>
  );
}
