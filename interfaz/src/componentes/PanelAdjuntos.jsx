import { avisar, documentoActivo, useTienda } from '../estado/tienda.js';
import { accionApp } from '../acciones/acciones.js';
import { aplicarCambio, mostrarError } from '../acciones/cambios.js';
import { nombreArchivoSeguro, tamanoAdjunto } from '../lib/paneles.js';
import { useCarga } from '../lib/usarCarga.js';
import { servicios } from '../servicios.js';
import { Icono } from './Icono.jsx';
import { MarcoPanel } from './MarcoPanel.jsx';

async function guardar(id, nombre) {
  const ruta = await servicios.elegirDestinoArchivo(nombreArchivoSeguro(nombre), 'Guardar adjunto').catch(() => null);
  if (!ruta) return;
  try {
    await servicios.exportarAdjunto(id, nombre, ruta);
    avisar(`Guardado: ${nombre}`, 'ok', 2500);
  } catch (e) {
    mostrarError(e);
  }
}

async function quitar(nombre) {
  const si = await servicios.confirmar(`¿Quitar «${nombre}» del documento?`, 'Quitar adjunto').catch(() => false);
  if (si) await aplicarCambio('Quitando…', (d) => servicios.quitarAdjunto(d.info.id, nombre));
}

export function PanelAdjuntos() {
  const info = useTienda((e) => documentoActivo(e)?.info);
  const { datos, error } = useCarga(() => servicios.adjuntos(info.id), [info?.id, info?.revision]);
  const lista = datos ?? [];
  const adjuntar = () => accionApp('adjunto.agregar');
  return (
    <MarcoPanel
      titulo="Archivos adjuntos"
      cuenta={datos ? lista.length : null}
      error={error}
      botones={
        <button class="boton-icono" title="Adjuntar archivo" onClick={adjuntar}>
          <Icono nombre="attach" />
        </button>
      }
    >
      {datos && lista.length === 0 && (
        <div class="panel-vacio">
          <p>Este documento no tiene archivos adjuntos.</p>
          <button class="enlace" onClick={adjuntar}>
            Adjuntar un archivo
          </button>
        </div>
      )}
      <ul class="lista-adjuntos">
        {lista.map((a) => (
          <li key={a.nombre} class="adjunto">
            <strong title={a.nombre}>{a.nombre}</strong>
            <small>{[tamanoAdjunto(a.tamano), a.descripcion].filter((x) => x != null).join(' · ')}</small>
            <div class="botones">
              <button class="boton-secundario" onClick={() => guardar(info.id, a.nombre)}>
                Guardar en el equipo
              </button>
              <button class="boton-secundario" onClick={() => quitar(a.nombre)}>
                Quitar del documento
              </button>
            </div>
          </li>
        ))}
      </ul>
    </MarcoPanel>
  );
}
