import { fijarEdicion, useEdicion } from '../estado/edicion.js';
import { editarImagen, recortarImagen, reemplazarImagen } from '../acciones/edicion.js';

const parar = (e) => e.stopPropagation();

// The bar over a selected image; in crop mode, the crop's own buttons.
export function BarraImagen({ n, imagen, vb, esc, recorte }) {
  const ocupado = useEdicion((e) => e.ocupado);
  const i = imagen.indice;
  const estilo = { left: `${vb[0] * esc}px`, top: `${Math.max(0, vb[1] * esc - 40)}px` };
  if (recorte) {
    return (
      <div class="barra-objeto" style={estilo} onMouseDown={parar}>
        <span>Arrastra los tiradores para recortar</span>
        <button class="boton-secundario" onClick={() => fijarEdicion({ recorte: null })}>
          Cancelar
        </button>
        <button class="boton-primario" disabled={ocupado} onClick={() => recortarImagen(n, i)}>
          Recortar
        </button>
      </div>
    );
  }
  const boton = (titulo, texto, accion, extra = {}) => (
    <button class="boton-icono" title={extra.titulo ?? titulo} aria-label={titulo} disabled={ocupado || extra.desactivado} onClick={accion}>
      {texto}
    </button>
  );
  return (
    <div class="barra-objeto" style={estilo} onMouseDown={parar}>
      {boton('Girar a la izquierda', '↺', () => editarImagen(n, i, { tipo: 'girar', grados: 90 }, 'Girando imagen…'))}
      {boton('Girar a la derecha', '↻', () => editarImagen(n, i, { tipo: 'girar', grados: -90 }, 'Girando imagen…'))}
      {boton('Voltear en horizontal', '⇋', () => editarImagen(n, i, { tipo: 'voltear', horizontal: true }, 'Volteando imagen…'))}
      {boton('Voltear en vertical', '⇵', () => editarImagen(n, i, { tipo: 'voltear', horizontal: false }, 'Volteando imagen…'))}
      {boton('Recortar imagen', '⌗', () => fijarEdicion({ recorte: vb }), {
        desactivado: imagen.en_linea,
        titulo: imagen.en_linea ? 'Las imágenes en línea no se pueden recortar' : undefined,
      })}
      {boton('Reemplazar imagen…', '⇄', () => reemplazarImagen(n, i))}
      {boton('Eliminar imagen (Supr)', '✕', () => editarImagen(n, i, { tipo: 'borrar' }, 'Eliminando imagen…'))}
    </div>
  );
}
