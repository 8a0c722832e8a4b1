import { ejecutarAccion } from '../acciones/acciones.js';
import { actualizarDocumento, documentoActivo, useTienda } from '../estado/tienda.js';
import { describirSeleccion, seleccionarPaginas } from '../lib/paginas.js';
import { Icono } from './Icono.jsx';

const OPCIONES = [
  ['todas', 'Todas las páginas'],
  ['impares', 'Páginas impares'],
  ['pares', 'Páginas pares'],
];

const BOTONES = [
  ['Girar a la izquierda', 'rotl', 'pagina.girarIzq'],
  ['Girar a la derecha', 'rotate', 'pagina.girarDer'],
  ['Eliminar', 'trash', 'pagina.eliminar'],
  ['Extraer', 'extract', 'pagina.extraer'],
];

// The organise tool's page selection and page options, at the top of its panel.
export function SeleccionPaginas() {
  const doc = useTienda(documentoActivo);
  if (!doc) return null;
  const total = doc.info.paginas.length;
  const elegir = (e) => {
    const tipo = e.currentTarget.value;
    if (tipo) actualizarDocumento(doc.info.id, { paginasSel: seleccionarPaginas(tipo, total) });
    e.currentTarget.value = '';
  };
  return (
    <>
      <section class="seccion-herramienta">
        <h3>Páginas seleccionadas</h3>
        <select class="seleccion-paginas" value="" onChange={elegir}>
          <option value="">{describirSeleccion(doc.paginasSel, total)}</option>
          {OPCIONES.map(([valor, etiqueta]) => (
            <option key={valor} value={valor}>{etiqueta}</option>
          ))}
        </select>
      </section>
      <section class="seccion-herramienta">
        <h3>Opciones de página</h3>
        <div class="fila-iconos">
          {BOTONES.map(([etiqueta, icono, id]) => (
            <button key={id} class="boton-icono" title={etiqueta} aria-label={etiqueta}
                    onClick={() => ejecutarAccion({ t: 'app', id })}>
              <Icono nombre={icono} />
            </button>
          ))}
        </div>
      </section>
    </>
  );
}
