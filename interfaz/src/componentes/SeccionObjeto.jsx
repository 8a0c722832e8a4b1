import { useEffect, useState } from 'preact/hooks';
import { documentoActivo, useTienda } from '../estado/tienda.js';
import { useEdicion } from '../estado/edicion.js';
import { etiquetaDestino, lineaImagen } from '../lib/objetos.js';
import { borrarEnlace, cancelarModo, cargarObjetos, editarDestino } from '../acciones/edicion.js';

const MODOS = {
  texto: ['Agregar texto', 'Haz clic en la página donde quieres el texto, o arrastra para fijar el ancho del cuadro.'],
  imagen: ['Agregar imagen', 'Haz clic para colocar la imagen a su tamaño o arrastra un recuadro para encajarla.'],
  enlace: ['Agregar enlace', 'Arrastra un rectángulo sobre la zona del enlace.'],
};

// The panel's section for the placement mode or the selected object.
export function SeccionObjeto() {
  const info = useTienda((e) => documentoActivo(e)?.info ?? null);
  const modo = useEdicion((e) => e.modo);
  const sel = useEdicion((e) => e.sel);
  const [objs, fijarObjs] = useState(null);
  useEffect(() => {
    let vigente = true;
    fijarObjs(null);
    if (info && sel)
      cargarObjetos(info, sel.pagina)
        .then((o) => vigente && fijarObjs(o))
        .catch(() => {});
    return () => {
      vigente = false;
    };
  }, [info?.id, info?.revision, sel?.pagina]);

  if (modo) {
    const [titulo, pista] = MODOS[modo];
    return (
      <section class="seccion-objeto">
        <h3>{titulo}</h3>
        <p>{pista}</p>
        <button class="enlace" onClick={cancelarModo}>
          Cancelar
        </button>
      </section>
    );
  }
  if (!sel || !objs) return null;
  if (sel.tipo === 'imagen') {
    const img = objs.imagenes.find((i) => i.indice === sel.indice);
    if (!img) return null;
    return (
      <section class="seccion-objeto">
        <h3>Imagen seleccionada</h3>
        <p class="linea-objeto">{lineaImagen(img)}</p>
        <p class="nota-herramienta">
          Arrastra para moverla; las esquinas cambian el tamaño sin deformarla (con Mayús, libre). Supr la elimina.
        </p>
      </section>
    );
  }
  const l = objs.enlaces.find((e) => e.indice === sel.indice);
  if (!l) return null;
  return (
    <section class="seccion-objeto">
      <h3>Enlace seleccionado</h3>
      <p class="linea-objeto">{'Url' in l.destino ? `Abre ${l.destino.Url}` : `Va a ${etiquetaDestino(l.destino)}`}</p>
      <div class="fila-botones">
        <button class="boton-secundario" onClick={() => editarDestino(sel.pagina, sel.indice)}>
          Cambiar destino…
        </button>
        <button class="boton-secundario" onClick={() => borrarEnlace(sel.pagina, sel.indice)}>
          Eliminar
        </button>
      </div>
    </section>
  );
}
