import { useEffect, useState } from 'preact/hooks';
import { fijarEstado, leerEstado, useTienda } from '../estado/tienda.js';
import { CLAVES, guardarLocal } from '../estado/almacen.js';
import { abrirArchivo, abrirArchivos } from '../acciones/documentos.js';
import { elegirHerramienta, RAPIDAS } from '../acciones/herramientas.js';
import { filasInicio, saludo, textoAbierto, textoTamano, textoUbicacion } from '../lib/inicio.js';
import { enMotor, servicios } from '../servicios.js';
import { Icono } from './Icono.jsx';
import { Logotipo } from './Logotipo.jsx';

// Opens a folder of the user's own (asked from the shell), or the dialog's default outside it.
async function abrirEn(directorio) {
  let carpeta;
  if (enMotor) carpeta = await servicios.carpetaUsuario(directorio).catch(() => null);
  return abrirArchivos(carpeta ?? undefined);
}

// A card other than combining needs an open document: ask for one first, then use the first.
async function abrirTarjeta(id) {
  if (id !== 'combinar') {
    if (!leerEstado().docs.length) await abrirArchivos();
    const e = leerEstado();
    if (!e.docs.length) return;
    if (e.activo == null) fijarEstado({ activo: e.docs[0].info.id });
  }
  elegirHerramienta(id);
}

function verTodas() {
  const e = leerEstado();
  fijarEstado({ verTodas: true, herramienta: null, panelIzq: true, activo: e.docs[0]?.info.id ?? null });
}

function quitarDeLista(ruta) {
  const recientes = leerEstado().recientes.filter((r) => r.ruta !== ruta);
  guardarLocal(CLAVES.recientes, recientes);
  fijarEstado({ recientes });
}

function Fila({ registro, hechos, destacado }) {
  const existe = hechos?.existe;
  const abrir = () => existe !== false && abrirArchivo(registro.ruta);
  return (
    <tr
      title={registro.ruta}
      class={existe === false ? 'fila-archivo no-encontrado' : 'fila-archivo'}
      onClick={(e) => e.detail <= 1 && abrir()}
      onDblClick={abrir}
    >
      <td>
        <span class="insignia-pdf">PDF</span>
        <span class="nombre">{registro.nombre}</span>
      </td>
      <td>{textoUbicacion(registro.ruta)}</td>
      <td>{existe ? textoTamano(hechos.bytes) : '—'}</td>
      <td>{textoAbierto(registro.abierto)}</td>
      <td>
        {existe === false ? (
          <span class="chip aviso">No encontrado</span>
        ) : (
          destacado && <span class="chip">Destacado</span>
        )}
      </td>
      <td>
        <button
          class="boton-icono"
          title="Quitar de la lista"
          onClick={(e) => {
            e.stopPropagation();
            quitarDeLista(registro.ruta);
          }}
          onDblClick={(e) => e.stopPropagation()}
        >
          <Icono nombre="close" />
        </button>
      </td>
    </tr>
  );
}

export function Inicio() {
  const recientes = useTienda((e) => e.recientes);
  const destacados = useTienda((e) => e.destacados);
  const arrastrando = useTienda((e) => e.arrastrando);
  const [lista, fijarLista] = useState('recientes');
  const [hechos, fijarHechos] = useState({});

  useEffect(() => {
    if (!recientes.length) return undefined;
    let vigente = true;
    servicios.infoArchivos(recientes.map((r) => r.ruta)).then(
      (r) => vigente && fijarHechos(Object.fromEntries((r ?? []).map((h) => [h.ruta, h]))),
      () => vigente && fijarHechos({}),
    );
    return () => {
      vigente = false;
    };
  }, [recientes]);

  const filas = filasInicio(recientes, destacados, lista);
  const entrada = (id, icono, texto) => (
    <button class={`entrada-inicio${lista === id ? ' activa' : ''}`} onClick={() => fijarLista(id)}>
      <Icono nombre={icono} />
      <span>{texto}</span>
    </button>
  );
  return (
    <div class="inicio">
      <nav class="inicio-lateral">
        <Logotipo alto={30} />
        {entrada('recientes', 'clock', 'Recientes')}
        {entrada('destacados', 'star', 'Destacados')}
        <button class="entrada-inicio" onClick={() => abrirArchivos()}>
          <Icono nombre="computer" />
          <span>En este equipo</span>
        </button>
        <h3>Ubicaciones</h3>
        <button class="entrada-inicio" onClick={() => abrirEn('documentos')}>
          <Icono nombre="folder" />
          <span>Documentos</span>
        </button>
        <button class="entrada-inicio" onClick={() => abrirEn('descargas')}>
          <Icono nombre="folder" />
          <span>Descargas</span>
        </button>
      </nav>
      <main class="inicio-principal">
        <div class="inicio-cabecera">
          <h1>{saludo()}</h1>
          <div class={`zona-soltar${arrastrando ? ' activa' : ''}`}>
            <span>Arrastra aquí un PDF o</span>
            <button class="boton-primario" onClick={() => abrirArchivos()}>
              Abrir archivo
            </button>
          </div>
        </div>
        <div class="inicio-titulo">
          <h2>Herramientas recomendadas</h2>
          <button class="enlace" onClick={verTodas}>
            Ver todas las herramientas
          </button>
        </div>
        <div class="tarjetas">
          {RAPIDAS.map((t) => (
            <button key={t.id} class="tarjeta" data-herramienta={t.id} onClick={() => abrirTarjeta(t.id)}>
              <Icono nombre={t.icono} />
              <strong>{t.titulo}</strong>
              <span>{t.desc}</span>
            </button>
          ))}
        </div>
        <h2>{lista === 'recientes' ? 'Recientes' : 'Destacados'}</h2>
        {filas.length === 0 ? (
          <div class="lista-vacia">
            <Icono nombre={lista === 'recientes' ? 'clock' : 'star'} />
            <p>
              {lista === 'recientes'
                ? 'Aquí aparecerán los documentos que abras.'
                : 'Marca un documento con la estrella de su pestaña para tenerlo aquí.'}
            </p>
          </div>
        ) : (
          <table class="tabla-recientes">
            <thead>
              <tr>
                <th>Nombre</th>
                <th>Ubicación</th>
                <th>Tamaño</th>
                <th>Abierto</th>
                <th>Estado</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {filas.map((r) => (
                <Fila key={r.ruta} registro={r} hechos={hechos[r.ruta]} destacado={destacados.includes(r.ruta)} />
              ))}
            </tbody>
          </table>
        )}
      </main>
    </div>
  );
}
