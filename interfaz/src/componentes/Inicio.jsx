import { useTienda } from '../estado/tienda.js';
import { abrirArchivo, abrirArchivos } from '../acciones/documentos.js';
import { Icono } from './Icono.jsx';
import { Logotipo } from './Logotipo.jsx';

export function Inicio() {
  const recientes = useTienda((e) => e.recientes);
  return (
    <div class="inicio">
      <Logotipo alto={40} />
      <button class="boton-primario" onClick={() => abrirArchivos()}>
        <Icono nombre="folderopen" />
        <span>Abrir…</span>
      </button>
      {recientes.length > 0 && (
        <section class="recientes">
          <h2>Recientes</h2>
          <ul>
            {recientes.map((r) => (
              <li key={r.ruta}>
                <button class="fila-archivo" title={r.ruta} onClick={() => abrirArchivo(r.ruta)}>
                  <Icono nombre="clock" />
                  <span>{r.nombre}</span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
