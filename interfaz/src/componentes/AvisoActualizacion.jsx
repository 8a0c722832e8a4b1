// The banner under the tab bar while a newer release is known: the offer, or the download's
// progress once it runs.
import { fijarEstado, leerEstado, useTienda } from '../estado/tienda.js';
import { ofrecerActualizacion, textoVersion } from '../acciones/actualizar.js';
import { Icono } from './Icono.jsx';

function ocultar() {
  const a = leerEstado().actualizacion;
  if (a) fijarEstado({ actualizacion: { ...a, oculta: true } });
}

export function AvisoActualizacion() {
  const a = useTienda((e) => e.actualizacion);
  if (!a || a.oculta) return null;
  const version = textoVersion(a);
  if (a.progreso != null) {
    const p = Math.round(a.progreso * 100);
    const texto = a.tienda
      ? `Microsoft Store está instalando Plumara ${version}…`
      : `Descargando Plumara ${version}… ${a.progreso > 0 ? `${p} %` : ''}`;
    return (
      <div class="aviso-actualizacion" role="status">
        <Icono nombre="info" />
        <span class="texto-actualizacion">{texto.trimEnd()}</span>
        <div class="barra-progreso" role="progressbar" aria-valuenow={p} aria-valuemin={0} aria-valuemax={100}>
          <div class="relleno" style={{ width: `${p}%` }} />
        </div>
      </div>
    );
  }
  return (
    <div class="aviso-actualizacion" role="status">
      <Icono nombre="info" />
      <span class="texto-actualizacion">
        {`Hay una versión nueva de Plumara${a.tienda ? ' en Microsoft Store' : ''}: ${version}`}
      </span>
      <button class="boton-secundario" onClick={() => ofrecerActualizacion()}>
        Actualizar
      </button>
      <button class="boton-icono" title="Ocultar" aria-label="Ocultar" onClick={ocultar}>
        <Icono nombre="x" />
      </button>
    </div>
  );
}
