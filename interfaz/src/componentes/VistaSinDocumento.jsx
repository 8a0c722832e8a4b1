import { fijarEstado } from '../estado/tienda.js';
import { abrirArchivos } from '../acciones/documentos.js';

// A tool that works on a document, opened while none is active.
export function VistaSinDocumento({ titulo }) {
  return (
    <div class="vista-completa">
      <header class="cabecera-vista">
        <h2>{titulo}</h2>
        <span class="espaciador" />
        <button class="boton-secundario" onClick={() => fijarEstado({ herramienta: null })}>
          Cerrar
        </button>
      </header>
      <div class="vista-pendiente">
        <h2>{titulo}</h2>
        <p>Selecciona un archivo para empezar.</p>
        <button class="boton-primario" onClick={() => abrirArchivos()}>
          Seleccionar un archivo
        </button>
      </div>
    </div>
  );
}
