import { useEffect, useRef, useState } from 'preact/hooks';
import { rellenarCampo } from '../acciones/formularios.js';
import { filasLista, valorClic, valorOn } from '../lib/formularios.js';

const detener = (e) => e.stopPropagation();

// One widget of a field as a live control; `caja` is the widget, `estilo` places it.
export function ControlCampo({ campo, caja, estilo, altoPx }) {
  const [valor, fijarValor] = useState(campo.valor ?? '');
  const yo = useRef(null);
  // A new form brings the field's value back, a refused one included; a field being typed in
  // keeps its text (the form of the field left before it may arrive meanwhile).
  useEffect(() => {
    if (!yo.current || yo.current !== document.activeElement) fijarValor(campo.valor ?? '');
  }, [campo]);
  const comun = {
    ref: yo,
    class: `control-campo campo-${campo.tipo.toLowerCase()}`,
    style: estilo,
    title: campo.info || campo.nombre,
    disabled: campo.solo_lectura,
    'data-campo': campo.nombre,
    onMouseDown: detener,
    onClick: detener,
  };
  switch (campo.tipo) {
    case 'Texto': {
      const escribir = (e) => fijarValor(e.currentTarget.value);
      const dejar = () => rellenarCampo(campo, valor);
      const largo = campo.max_len ?? undefined;
      if (campo.multilinea)
        return <textarea {...comun} value={valor} maxLength={largo} onInput={escribir} onBlur={dejar} />;
      return (
        <input
          {...comun}
          type="text"
          value={valor}
          maxLength={largo}
          onInput={escribir}
          onBlur={dejar}
          onKeyDown={(e) => e.key === 'Enter' && e.currentTarget.blur()}
        />
      );
    }
    case 'Casilla':
    case 'Opcion': {
      const on = campo.valor === valorOn(caja);
      return (
        <button
          {...comun}
          type="button"
          role={campo.tipo === 'Casilla' ? 'checkbox' : 'radio'}
          aria-checked={on}
          onClick={(e) => {
            e.stopPropagation();
            rellenarCampo(campo, valorClic(campo, caja));
          }}
        >
          {on ? (campo.tipo === 'Casilla' ? '✓' : '●') : ''}
        </button>
      );
    }
    case 'Combo':
    case 'Lista': {
      const opciones = campo.opciones ?? [];
      // A value outside the options (typed into an editable combo) still shows.
      const todas = valor && !opciones.includes(valor) ? [valor, ...opciones] : opciones;
      return (
        <select
          {...comun}
          value={valor}
          size={campo.tipo === 'Lista' ? filasLista(altoPx) : undefined}
          onChange={(e) => {
            const v = e.currentTarget.value;
            fijarValor(v);
            rellenarCampo(campo, v);
          }}
        >
          {campo.tipo === 'Combo' && <option value="" />}
          {todas.map((o) => (
            <option key={o} value={o}>
              {o}
            </option>
          ))}
        </select>
      );
    }
    default:
      return null;
  }
}
