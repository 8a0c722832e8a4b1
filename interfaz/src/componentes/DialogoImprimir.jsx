import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { servicios } from '../servicios.js';
import { avisar, buscarDocumento, documentoActivo, fijarEstado, leerEstado, useTienda } from '../estado/tienda.js';
import { formatoMedida } from '../estado/preferencias.js';
import { mostrarError, pedirContrasenaPermisos } from '../acciones/cambios.js';
import { crearComposicion } from '../lib/composicion.js';
import {
  INTERVALO_NO_VALIDO,
  PAPELES,
  copiasDe,
  envioDe,
  estadoInicial,
  impresoraInicial,
  opcionesDe,
  textoImpresora,
} from '../lib/impresion.js';
import { textoError } from '../lib/texto.js';

const MODOS = [
  ['ajustar', 'Ajustar'],
  ['real', 'Tamaño real'],
  ['reducir', 'Reducir'],
  ['varias', 'Varias'],
  ['folleto', 'Folleto'],
  ['poster', 'Póster'],
];

const cerrarDialogo = () => {
  if (leerEstado().modal === 'imprimir') fijarEstado({ modal: null });
};

function Seleccion({ etiqueta, valor, alCambiar, opciones, deshabilitado, titulo }) {
  return (
    <label class="campo">
      <span>{etiqueta}</span>
      <select
        value={valor}
        disabled={deshabilitado}
        title={titulo}
        onChange={(e) => alCambiar(e.currentTarget.value)}
      >
        {opciones.map(([v, t]) => (
          <option key={v} value={v}>
            {t}
          </option>
        ))}
      </select>
    </label>
  );
}

function Vista({ composicion, hoja, fijarHoja }) {
  const { documento, componiendo, error } = composicion;
  let cuerpo;
  if (error) cuerpo = <p class="aviso-vista">{error}</p>;
  else if (componiendo || !documento) cuerpo = <p class="aviso-vista">Componiendo…</p>;
  else {
    const p = documento.paginas[hoja] ?? documento.paginas[0];
    const escala = Math.min(300 / p.ancho, 380 / p.alto);
    cuerpo = (
      <img
        class="hoja-impresion"
        src={servicios.urlPagina(documento.id, hoja, escala * 2, documento.revision)}
        width={Math.round(p.ancho * escala)}
        height={Math.round(p.alto * escala)}
        alt={`Hoja ${hoja + 1}`}
        draggable={false}
      />
    );
  }
  const total = documento?.paginas.length ?? 0;
  const medidas = documento?.paginas[hoja];
  return (
    <div class="vista-impresion">
      <div class="marco-hoja">{cuerpo}</div>
      {documento && !error && (
        <>
          <div class="paso-hojas">
            <button class="boton-icono" disabled={hoja <= 0} onClick={() => fijarHoja(hoja - 1)} title="Hoja anterior">
              ‹
            </button>
            <span>
              Hoja {hoja + 1} de {total}
            </span>
            <button
              class="boton-icono"
              disabled={hoja >= total - 1}
              onClick={() => fijarHoja(hoja + 1)}
              title="Hoja siguiente"
            >
              ›
            </button>
          </div>
          {medidas && (
            <p class="medidas-hoja">
              {formatoMedida(medidas.ancho)} × {formatoMedida(medidas.alto)}
            </p>
          )}
        </>
      )}
    </div>
  );
}

// The print dialog of the active document: options on one side, the composed sheets on the other.
export function DialogoImprimir({ doc }) {
  const total = doc.info.paginas.length;
  const [s, fijarS] = useState(() => estadoInicial(total));
  const cambiar = (cambio) => fijarS((a) => ({ ...a, ...cambio }));
  const [impresoras, fijarImpresoras] = useState(null);
  const [fallo, fijarFallo] = useState(null);
  const [capacidades, fijarCapacidades] = useState(null);
  const [composicion, fijarComposicion] = useState({ documento: null, componiendo: true, error: null });
  const [hoja, fijarHoja] = useState(0);
  const impresoraActual = useRef(s.impresora);
  impresoraActual.current = s.impresora;
  const enviando = useTienda((e) => e.ocupado != null);

  const comp = useMemo(
    () =>
      crearComposicion({
        componer: (opciones) => servicios.componerImpresion(doc.info.id, opciones),
        cerrar: (id) => servicios.cerrar(id),
        permisos: () => pedirContrasenaPermisos(buscarDocumento(doc.info.id) ?? doc),
        alCambiar: (e) => {
          fijarComposicion(e);
          fijarHoja(0);
        },
      }),
    [],
  );
  useEffect(() => () => comp.cerrar(), []);

  useEffect(() => {
    servicios.impresoras().then(
      (lista) => {
        fijarImpresoras(lista);
        cambiar({ impresora: impresoraInicial(lista) });
      },
      (e) => fijarFallo(textoError(e)),
    );
  }, []);

  useEffect(() => {
    fijarCapacidades(null);
    if (!s.impresora) return;
    const nombre = s.impresora;
    servicios.capacidadesImpresora(nombre).then(
      (c) => {
        if (impresoraActual.current !== nombre) return;
        fijarCapacidades(c);
        fijarS((a) => ({
          ...a,
          bandeja: '',
          caras: c.doble_cara ? a.caras : 'una',
          color: c.color ? a.color : 'grises',
        }));
      },
      () => {},
    );
  }, [s.impresora]);

  const opciones = opcionesDe(s, doc);
  const clave = JSON.stringify(opciones ?? null);
  useEffect(() => comp.pedir(opciones, INTERVALO_NO_VALIDO), [clave]);

  async function imprimir() {
    if (!s.impresora) {
      avisar('No hay ninguna impresora disponible.', 'error');
      return;
    }
    const compuesto = composicion.documento;
    fijarEstado({ ocupado: 'Enviando a la impresora…' });
    try {
      const trabajo = await servicios.enviarImpresion(compuesto.id, envioDe(s, capacidades, doc.info.nombre));
      avisar(trabajo ? `Enviado a ${s.impresora} (trabajo ${trabajo}).` : `Enviado a ${s.impresora}.`, 'ok', 5000);
      cerrarDialogo();
    } catch (e) {
      mostrarError(e);
    } finally {
      fijarEstado({ ocupado: null });
    }
  }

  async function propiedades() {
    try {
      const r = await servicios.propiedadesImpresora(s.impresora);
      if (!r?.aceptado) return;
      const bandejas = capacidades?.bandejas ?? [];
      fijarS((a) => ({
        ...a,
        copias: r.copias ?? a.copias,
        caras: r.caras ?? a.caras,
        color: r.color == null ? a.color : r.color ? 'color' : 'grises',
        bandeja: r.bandeja == null ? a.bandeja : bandejas.some((b) => b.id === r.bandeja) ? r.bandeja : '',
      }));
    } catch (e) {
      mostrarError(e);
    }
  }

  const hayImpresoras = impresoras?.length > 0;
  const seleccionadas = doc.paginasSel?.length ?? 0;
  const listo = !!composicion.documento && !!s.impresora && !composicion.componiendo && !composicion.error;

  return (
    <div class="velo" onMouseDown={(e) => e.target === e.currentTarget && cerrarDialogo()}>
      <div
        class="dialogo-imprimir"
        role="dialog"
        aria-modal="true"
        aria-label="Imprimir"
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            cerrarDialogo();
          }
        }}
      >
        <div class="opciones-impresion">
          <h2>Imprimir</h2>
          <label class="campo">
            <span>Impresora</span>
            {hayImpresoras ? (
              <select value={s.impresora} onChange={(e) => cambiar({ impresora: e.currentTarget.value })}>
                {impresoras.map((p) => (
                  <option key={p.nombre} value={p.nombre}>
                    {textoImpresora(p)}
                  </option>
                ))}
              </select>
            ) : (
              <select disabled>
                <option>{fallo ?? (impresoras ? 'No hay impresoras instaladas' : 'Buscando…')}</option>
              </select>
            )}
          </label>
          <div class="fila-campos">
            <label class="campo">
              <span>Copias</span>
              <input
                type="number"
                min="1"
                max="999"
                value={s.copias}
                onInput={(e) => cambiar({ copias: copiasDe(e.currentTarget.value) })}
              />
            </label>
            <Seleccion
              etiqueta="Doble cara"
              valor={s.caras}
              alCambiar={(v) => cambiar({ caras: v })}
              deshabilitado={capacidades ? !capacidades.doble_cara : false}
              titulo={capacidades && !capacidades.doble_cara ? 'Esta impresora no imprime a doble cara' : undefined}
              opciones={[
                ['una', 'Una cara'],
                ['larga', 'Por el borde largo'],
                ['corta', 'Por el borde corto'],
              ]}
            />
          </div>
          {capacidades?.color && (
            <Seleccion
              etiqueta="Color"
              valor={s.color}
              alCambiar={(v) => cambiar({ color: v })}
              opciones={[
                ['color', 'Color'],
                ['grises', 'Escala de grises'],
              ]}
            />
          )}
          {capacidades?.bandejas.length > 0 && (
            <Seleccion
              etiqueta="Bandeja"
              valor={s.bandeja}
              alCambiar={(v) => cambiar({ bandeja: v })}
              opciones={[['', 'Automática'], ...capacidades.bandejas.map((b) => [b.id, b.nombre])]}
            />
          )}
          {capacidades?.propiedades && (
            <button class="boton-secundario" onClick={propiedades}>
              Propiedades de la impresora…
            </button>
          )}

          <h3>Páginas que imprimir</h3>
          <div class="opciones-rango" role="radiogroup">
            {[
              ['todas', 'Todas'],
              ['actual', `Página actual (${(doc.pagina ?? 0) + 1})`],
              ...(seleccionadas > 1 ? [['seleccion', `Seleccionadas (${seleccionadas})`]] : []),
              ['intervalo', 'Páginas'],
            ].map(([v, t]) => (
              <label class="casilla" key={v}>
                <input type="radio" name="rango" checked={s.rango === v} onChange={() => cambiar({ rango: v })} />
                {t}
              </label>
            ))}
            {s.rango === 'intervalo' && (
              <input
                class="campo-intervalo"
                aria-label="Intervalo de páginas"
                value={s.intervalo}
                onInput={(e) => cambiar({ intervalo: e.currentTarget.value })}
              />
            )}
          </div>
          <Seleccion
            etiqueta="Subconjunto"
            valor={s.subconjunto}
            alCambiar={(v) => cambiar({ subconjunto: v })}
            opciones={[
              ['todas', 'Todas las páginas del intervalo'],
              ['impares', 'Solo impares'],
              ['pares', 'Solo pares'],
            ]}
          />
          <label class="casilla">
            <input
              type="checkbox"
              checked={s.ordenInverso}
              onChange={(e) => cambiar({ ordenInverso: e.currentTarget.checked })}
            />
            Orden inverso
          </label>

          <h3>Tamaño y gestión de páginas</h3>
          <div class="modos-impresion">
            {MODOS.map(([v, t]) => (
              <button
                key={v}
                class={`boton-modo${s.modo === v ? ' activo' : ''}`}
                aria-pressed={s.modo === v}
                onClick={() => cambiar({ modo: v })}
              >
                {t}
              </button>
            ))}
          </div>
          {s.modo === 'varias' && (
            <Seleccion
              etiqueta="Páginas por hoja"
              valor={String(s.porHoja)}
              alCambiar={(v) => cambiar({ porHoja: Number(v) })}
              opciones={[2, 4, 6, 9, 16].map((n) => [String(n), String(n)])}
            />
          )}
          {s.modo === 'poster' && (
            <Seleccion
              etiqueta="Mosaico"
              valor={String(s.poster)}
              alCambiar={(v) => cambiar({ poster: Number(v) })}
              opciones={[2, 3, 4].map((n) => [String(n), `${n} × ${n} hojas por página`])}
            />
          )}
          {s.modo === 'reducir' && <p class="nota-herramienta">Solo se reducen las páginas más grandes que el papel.</p>}
          {s.modo === 'folleto' && (
            <p class="nota-herramienta">
              Cuadernillo: dos páginas por cara, para doblar por el centro. Imprime a doble cara por el borde corto.
            </p>
          )}
          <div class="fila-campos">
            <Seleccion
              etiqueta="Papel"
              valor={s.papel}
              alCambiar={(v) => cambiar({ papel: v })}
              opciones={Object.keys(PAPELES).map((p) => [p, p])}
            />
            <Seleccion
              etiqueta="Orientación"
              valor={s.orientacion}
              alCambiar={(v) => cambiar({ orientacion: v })}
              opciones={[
                ['auto', 'Automática'],
                ['vertical', 'Vertical'],
                ['horizontal', 'Horizontal'],
              ]}
            />
          </div>
          <Seleccion
            etiqueta="Comentarios y formularios"
            valor={s.contenido}
            alCambiar={(v) => cambiar({ contenido: v })}
            opciones={[
              ['documento_marcas', 'Documento y marcas'],
              ['documento', 'Documento (sin comentarios)'],
            ]}
          />
          <label class="casilla">
            <input
              type="checkbox"
              checked={s.intercalar}
              onChange={(e) => cambiar({ intercalar: e.currentTarget.checked })}
            />
            Intercalar copias
          </label>
        </div>
        <div class="columna-vista">
          <Vista composicion={composicion} hoja={hoja} fijarHoja={fijarHoja} />
          <div class="botones">
            <button class="boton-secundario" onClick={cerrarDialogo}>
              Cancelar
            </button>
            <button class="boton-primario" disabled={!listo || enviando} onClick={imprimir}>
              Imprimir
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}

// Shown while the store asks for it and a document is active; a change of the active document
// closes it (the composed sheets belong to the document it opened for).
export function Impresion() {
  const modal = useTienda((e) => e.modal);
  const activo = useTienda((e) => e.activo);
  const abiertoPara = useRef(null);
  useEffect(() => {
    if (modal !== 'imprimir') {
      abiertoPara.current = null;
      return;
    }
    if (abiertoPara.current == null) abiertoPara.current = activo;
    else if (abiertoPara.current !== activo) cerrarDialogo();
  }, [modal, activo]);
  if (modal !== 'imprimir') return null;
  const doc = documentoActivo();
  if (!doc || (abiertoPara.current != null && abiertoPara.current !== doc.info.id)) return null;
  return <DialogoImprimir key={doc.info.id} doc={doc} />;
}
