import { useState } from 'preact/hooks';
import { preferencias } from '../estado/preferencias.js';
import { aparienciaNueva, nombreCopia, normalizarApariencia, nuevoIdApariencia, textosMuestra } from '../lib/firma.js';
import { EditorApariencia } from './EditorApariencia.jsx';
import { VistaApariencia } from './VistaApariencia.jsx';

// The signature appearances of the preferences: `cambiar` receives the changed list.
export function ListaApariencias({ lista, cambiar }) {
  const [elegida, fijarElegida] = useState(() => lista[0]?.id ?? null);
  const [editando, fijarEditando] = useState(null);
  const actual = lista.find((a) => a.id === elegida) ?? lista[0] ?? null;
  const nombresSalvo = (id) => lista.filter((a) => a.id !== id).map((a) => a.nombre);

  const guardar = (ap) => {
    const existe = lista.some((a) => a.id === ap.id);
    cambiar(existe ? lista.map((a) => (a.id === ap.id ? ap : a)) : [...lista, ap]);
    fijarElegida(ap.id);
    fijarEditando(null);
  };
  const duplicar = () => {
    if (!actual) return;
    const copia = {
      ...normalizarApariencia(actual),
      id: nuevoIdApariencia(),
      nombre: nombreCopia(actual.nombre, lista.map((a) => a.nombre)),
    };
    cambiar([...lista, copia]);
    fijarElegida(copia.id);
  };
  const eliminar = () => {
    if (!actual || lista.length <= 1) return;
    const resto = lista.filter((a) => a.id !== actual.id);
    cambiar(resto);
    fijarElegida(resto[0]?.id ?? null);
  };

  return (
    <div class="lista-apariencias">
      <b>Apariencias de la firma digital</b>
      <div class="apariencias-cuerpo">
        <ul role="listbox" aria-label="Apariencias de la firma digital">
          {lista.length === 0 && <li class="vacia">Ninguna</li>}
          {lista.map((a) => (
            <li key={a.id} role="option" aria-selected={a === actual} class={a === actual ? 'elegida' : ''}
              onClick={() => fijarElegida(a.id)}>
              {a.nombre}
            </li>
          ))}
        </ul>
        {actual && <VistaApariencia apariencia={actual} datos={textosMuestra(preferencias.identidad)} ancho={250} />}
      </div>
      <div class="botones-apariencias">
        <button class="boton-secundario" onClick={() => fijarEditando(aparienciaNueva())}>Nuevo…</button>
        <button class="boton-secundario" disabled={!actual} onClick={() => fijarEditando(actual)}>Editar…</button>
        <button class="boton-secundario" disabled={!actual} onClick={duplicar}>Duplicar</button>
        <button class="boton-secundario" disabled={lista.length <= 1}
          title={lista.length <= 1 ? 'Tiene que quedar al menos una' : undefined} onClick={eliminar}>
          Eliminar
        </button>
      </div>
      {editando && (
        <EditorApariencia
          inicial={editando}
          nombres={nombresSalvo(editando.id)}
          datos={textosMuestra(preferencias.identidad)}
          alGuardar={guardar}
          alCancelar={() => fijarEditando(null)}
        />
      )}
    </div>
  );
}
