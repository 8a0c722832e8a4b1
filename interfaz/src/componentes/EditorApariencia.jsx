import { useEffect, useRef, useState } from 'preact/hooks';
import { avisar } from '../estado/tienda.js';
import { preferencias } from '../estado/preferencias.js';
import { normalizarApariencia, rechazoArchivo } from '../lib/firma.js';
import { VistaApariencia } from './VistaApariencia.jsx';

const GRAFICOS = [
  ['ninguno', 'Ninguno'],
  ['nombre', 'Nombre'],
  ['firma', 'Firma guardada'],
  ['imagen', 'Importar…'],
];
const MOSTRAR = [
  ['nombre', 'Nombre'],
  ['fecha', 'Fecha'],
  ['motivo', 'Motivo'],
  ['ubicacion', 'Ubicación'],
  ['dn', 'Nombre distintivo'],
  ['version', 'Versión de Plumara'],
];
const DIRECCIONES = [
  ['auto', 'Automática'],
  ['ltr', 'De izquierda a derecha'],
  ['rtl', 'De derecha a izquierda'],
];

// Reads an accepted file as a data address; a refused one shows its notice and gives null.
export function leerImagen(archivo) {
  const rechazo = rechazoArchivo(archivo);
  if (rechazo) {
    avisar(rechazo, 'error');
    return Promise.resolve(null);
  }
  return new Promise((resolver) => {
    const lector = new FileReader();
    lector.onload = () => resolver(String(lector.result));
    lector.onerror = () => resolver(null);
    lector.readAsDataURL(archivo);
  });
}

// Creates or changes one appearance; `nombres` are the other appearances' names.
export function EditorApariencia({ inicial, nombres, datos, alGuardar, alCancelar }) {
  const [ap, fijarAp] = useState(() => normalizarApariencia(inicial));
  const cambiar = (parcial) => fijarAp((a) => ({ ...a, ...parcial }));
  const imagenArchivo = useRef(null);
  const logoArchivo = useRef(null);
  const caja = useRef(null);
  useEffect(() => caja.current?.querySelector('input')?.focus(), []);

  const elegir = async (e, cual) => {
    const archivo = e.currentTarget.files?.[0];
    e.currentTarget.value = '';
    if (!archivo) return;
    const url = await leerImagen(archivo);
    if (!url) return;
    if (cual === 'imagen') cambiar({ grafico: 'imagen', imagen: url, imagenNombre: archivo.name });
    else cambiar({ logotipo: url, logotipoNombre: archivo.name });
  };

  const guardar = () => {
    const nombre = String(ap.nombre ?? '').trim();
    if (!nombre) return avisar('Escribe un nombre para la apariencia.', 'error');
    if (nombres.includes(nombre)) return avisar(`Ya hay una apariencia llamada «${nombre}».`, 'error');
    if (ap.grafico === 'imagen' && !ap.imagen) return avisar('Elige el archivo del gráfico (PNG, JPEG o PDF).', 'error');
    return alGuardar({ ...ap, nombre });
  };

  const sinFirma = ap.grafico === 'firma' && !preferencias.firmas?.firma;
  return (
    <div class="velo velo-editor" onMouseDown={(e) => e.target === e.currentTarget && alCancelar()}>
      <div
        class="editor-apariencia"
        role="dialog"
        aria-modal="true"
        aria-label={inicial?.nombre ? 'Editar apariencia' : 'Crear apariencia'}
        ref={caja}
        onKeyDown={(e) => {
          if (e.key !== 'Escape') return;
          e.preventDefault();
          e.stopPropagation();
          alCancelar();
        }}
      >
        <h2>{inicial?.nombre ? 'Editar apariencia' : 'Crear apariencia'}</h2>
        <label class="campo">
          <span>Nombre de la apariencia</span>
          <input value={ap.nombre ?? ''} onInput={(e) => cambiar({ nombre: e.currentTarget.value })} />
        </label>
        <fieldset>
          <legend>Gráfico</legend>
          <div class="botones-grafico">
            {GRAFICOS.map(([id, texto]) => (
              <button
                key={id}
                class={ap.grafico === id ? 'pulsado' : ''}
                aria-pressed={ap.grafico === id}
                onClick={() => {
                  cambiar({ grafico: id });
                  if (id === 'imagen' && !ap.imagen) imagenArchivo.current?.click();
                }}
              >
                {texto}
              </button>
            ))}
          </div>
          <input ref={imagenArchivo} type="file" hidden accept=".png,.jpg,.jpeg,.pdf,image/png,image/jpeg,application/pdf"
            onChange={(e) => elegir(e, 'imagen')} />
          {sinFirma && (
            <p class="nota">No hay firma manuscrita guardada: se mostrará el nombre. Créala en Preferencias › Firmas.</p>
          )}
          {ap.grafico === 'imagen' && ap.imagen && (
            <p class="nota">
              {ap.imagenNombre || 'Archivo importado'}{' '}
              <button class="enlace" onClick={() => imagenArchivo.current?.click()}>Cambiar…</button>
            </p>
          )}
        </fieldset>
        <fieldset>
          <legend>Mostrar texto</legend>
          {MOSTRAR.map(([id, texto]) => (
            <label key={id} class="casilla">
              <input type="checkbox" checked={!!ap.mostrar[id]}
                onChange={(e) => cambiar({ mostrar: { ...ap.mostrar, [id]: e.currentTarget.checked } })} />
              <span>{texto}</span>
            </label>
          ))}
          <label class="casilla">
            <input type="checkbox" checked={!!ap.etiquetas} onChange={(e) => cambiar({ etiquetas: e.currentTarget.checked })} />
            <span>Etiquetas</span>
          </label>
        </fieldset>
        <fieldset>
          <legend>Logotipo de fondo</legend>
          <span>{ap.logotipo ? ap.logotipoNombre || 'Logotipo' : 'Sin logotipo'}</span>{' '}
          <button class="boton-secundario" onClick={() => logoArchivo.current?.click()}>
            {ap.logotipo ? 'Cambiar…' : 'Elegir…'}
          </button>
          {ap.logotipo && (
            <button class="boton-secundario" onClick={() => cambiar({ logotipo: null, logotipoNombre: null })}>
              Quitar
            </button>
          )}
          <input ref={logoArchivo} type="file" hidden accept=".png,.jpg,.jpeg,.pdf,image/png,image/jpeg,application/pdf"
            onChange={(e) => elegir(e, 'logotipo')} />
        </fieldset>
        <label class="campo">
          <span>Dirección del texto</span>
          <select value={ap.direccion} onChange={(e) => cambiar({ direccion: e.currentTarget.value })}>
            {DIRECCIONES.map(([id, texto]) => (
              <option key={id} value={id}>{texto}</option>
            ))}
          </select>
        </label>
        <div class="campo">
          <span>Vista previa</span>
          <VistaApariencia apariencia={ap} datos={datos} ancho={340} />
          <p class="nota">
            Así quedará la firma en la página. El tamaño de letra se ajusta solo a la caja que dibujes; el texto va con
            fuente incrustada.
          </p>
        </div>
        <div class="botones">
          <button class="boton-secundario" onClick={alCancelar}>Cancelar</button>
          <button class="boton-primario" onClick={guardar}>Guardar</button>
        </div>
      </div>
    </div>
  );
}
