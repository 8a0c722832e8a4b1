import { useEffect, useState } from 'preact/hooks';
import { fijarEstado, leerEstado, useTienda } from '../estado/tienda.js';
import { combinarArchivos } from '../acciones/crear.js';
import { agregarRutas, intercambiar, puedeCombinar } from '../lib/combinar.js';
import { textoTamano } from '../lib/inicio.js';
import { nombreDeRuta } from '../lib/texto.js';
import { servicios } from '../servicios.js';

export function VistaCombinar() {
  const rutasAbiertas = useTienda((e) => e.docs.map((d) => d.info.ruta).filter(Boolean).join('\n'));
  const [lista, fijarLista] = useState([]);
  const [hechos, fijarHechos] = useState({});

  useEffect(() => {
    let vigente = true;
    if (lista.length) {
      servicios.infoArchivos(lista).then(
        (r) => vigente && fijarHechos(Object.fromEntries((r ?? []).map((h) => [h.ruta, h]))),
        () => {},
      );
    }
    return () => {
      vigente = false;
    };
  }, [lista]);

  const agregar = async () => {
    const rutas = await servicios.elegirPdf(true, 'Agregar archivos').catch(() => []);
    if (rutas?.length) fijarLista((l) => agregarRutas(l, rutas));
  };
  const combinar = () => combinarArchivos(lista, leerEstado().docs);

  return (
    <div class="vista-completa vista-combinar">
      <header class="cabecera-vista">
        <h2>Combinar archivos</h2>
        <span class="espaciador" />
        <button class="boton-secundario" onClick={agregar}>
          Agregar archivos
        </button>
        <button class="boton-secundario" onClick={() => fijarEstado({ herramienta: null })}>
          Cerrar
        </button>
        <button class="boton-primario" disabled={!puedeCombinar(lista)} onClick={combinar}>
          Combinar
        </button>
      </header>
      {lista.length === 0 ? (
        <div class="vista-pendiente">
          <h2>Combina archivos PDF en uno</h2>
          <p>Añade los archivos en el orden en que quieres que aparezcan.</p>
          <div class="botones">
            {rutasAbiertas && (
              <button class="boton-secundario" onClick={() => fijarLista(rutasAbiertas.split('\n'))}>
                Incluir archivos abiertos
              </button>
            )}
            <button class="boton-primario" onClick={agregar}>
              Agregar
            </button>
          </div>
        </div>
      ) : (
        <div class="lista-combinar">
          <ol>
            {lista.map((ruta, i) => {
              const h = hechos[ruta];
              return (
                <li key={ruta} class="fila-combinar" data-ruta={ruta}>
                  <span class="posicion">{i + 1}</span>
                  <span class="insignia-pdf">PDF</span>
                  <div class="datos">
                    <strong class="nombre">{nombreDeRuta(ruta)}</strong>
                    <small>
                      {ruta}
                      {h?.existe ? ` · ${textoTamano(h.bytes)}` : ''}
                    </small>
                  </div>
                  <button class="boton-secundario" onClick={() => fijarLista((l) => intercambiar(l, i, -1))}>
                    Subir
                  </button>
                  <button class="boton-secundario" onClick={() => fijarLista((l) => intercambiar(l, i, 1))}>
                    Bajar
                  </button>
                  <button class="boton-secundario" onClick={() => fijarLista((l) => l.filter((r) => r !== ruta))}>
                    Quitar
                  </button>
                </li>
              );
            })}
          </ol>
          <button class="enlace" onClick={agregar}>
            Agregar más archivos
          </button>
        </div>
      )}
    </div>
  );
}
