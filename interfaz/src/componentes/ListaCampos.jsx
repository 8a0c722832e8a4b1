import { documentoActivo, useTienda } from '../estado/tienda.js';
import { eliminarCampo, useFormulario } from '../acciones/formularios.js';
import { terminarAnotacion } from '../acciones/anotaciones.js';
import { irAPagina } from '../acciones/vista.js';
import { etiquetaTipo, iconoTipo, tituloEntrada } from '../lib/formularios.js';
import { Icono } from './Icono.jsx';

// The form tool's list of the document's fields, below its sections.
export function ListaCampos() {
  const info = useTienda((e) => documentoActivo(e)?.info);
  const dibujando = useTienda((e) => e.anotar?.modo === 'campo');
  const forma = useFormulario(info);
  const campos = forma?.campos ?? [];
  return (
    <section class="seccion-herramienta lista-campos">
      <h3>
        Campos {forma && `(${campos.length})`}
      </h3>
      {dibujando && (
        <p class="nota-herramienta">
          Arrastra sobre la página para dibujar el campo.{' '}
          <button class="enlace" onClick={terminarAnotacion}>
            Cancelar
          </button>
        </p>
      )}
      {forma && !campos.length && (
        <p class="nota-herramienta">El documento no tiene campos. Elige un tipo arriba y dibújalo en la página.</p>
      )}
      {campos.length > 0 && (
        <ul class="lista-comandos">
          {campos.map((c) => (
            <li key={c.nombre}>
              <button
                class="entrada-herramienta"
                title={tituloEntrada(c)}
                onClick={() => c.cajas?.[0] && irAPagina(c.cajas[0].pagina)}
              >
                <Icono nombre={iconoTipo(c.tipo)} />
                <span>{c.nombre}</span>
                <span class="etiqueta-version">{etiquetaTipo(c.tipo)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {campos.length > 0 && (
        <button class="enlace" onClick={() => eliminarCampo(campos)}>
          Eliminar un campo…
        </button>
      )}
    </section>
  );
}
