import { useEffect, useRef, useState } from 'preact/hooks';
import { avisar, documentoActivo, fijarEstado, preguntar, useTienda } from '../estado/tienda.js';
import { fijarPreferencias, preferencias } from '../estado/preferencias.js';
import { servicios } from '../servicios.js';
import { aparienciaAPeticion, enviarFirma, esperarCaja, tomarCertificadosRecordados } from '../acciones/firma.js';
import { mostrarError } from '../acciones/cambios.js';
import {
  MOTIVOS,
  TIPOS_FIRMA,
  aparienciaNueva,
  caducaPronto,
  lineaCertificado,
  lineaFormato,
  textosMuestra,
} from '../lib/firma.js';
import { nombreDeRuta, textoError } from '../lib/texto.js';
import { EditorApariencia } from './EditorApariencia.jsx';
import { Icono } from './Icono.jsx';
import { VistaApariencia } from './VistaApariencia.jsx';

// The first choice of appearance: the last one used when it still exists, else the first.
export function eleccionInicial(apariencias, ultima, enCampo) {
  if (ultima === 'invisible' && !enCampo) return 'invisible';
  if (apariencias.some((a) => a.id === ultima)) return ultima;
  return apariencias[0]?.id ?? 'invisible';
}

// The request for a chosen certificate and the dialog's choices.
export function peticionFirma({ cert, pagina, campo, motivo, ubicacion, sello, ltv, tipo, ap }) {
  const invisible = !campo && !ap;
  return {
    origen: cert.origen,
    id: cert.id,
    contrasena: cert.contrasena ?? null,
    pagina,
    caja: null,
    motivo,
    ubicacion,
    tsa: sello ? preferencias.firmas.tsa : null,
    ltv,
    certificar: tipo ? tipo : null,
    aspecto: invisible ? 'invisible' : 'estandar',
    imagen: null,
    nombre: null,
    campo: campo ?? null,
    apariencia: ap ? aparienciaAPeticion(ap) : null,
  };
}

async function leerCertificadoArchivo() {
  let rutas;
  try {
    rutas = await servicios.elegirArchivo('Certificado (.p12 o .pfx)');
  } catch {
    return null;
  }
  const ruta = rutas?.[0];
  if (!ruta) return null;
  const { boton, valores } = await preguntar({
    titulo: 'Contraseña del certificado',
    texto: nombreDeRuta(ruta),
    campos: [{ id: 'contrasena', etiqueta: 'Contraseña', tipo: 'texto', valor: '' }],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Abrir', valor: 'abrir', principal: true },
    ],
  });
  if (boton !== 'abrir') return null;
  const contrasena = String(valores.contrasena ?? '');
  try {
    return { ...(await servicios.certificadoArchivo(ruta, contrasena)), contrasena };
  } catch (e) {
    mostrarError(e);
    return null;
  }
}

// "Firmar con certificado digital": certificate, reason, kind, time-stamp and look; signs at once or
// leaves the request waiting for its box.
export function DialogoCertificado() {
  const doc = useTienda((e) => documentoActivo(e));
  const datos = useTienda((e) => e.modalDatos);
  const campo = datos?.campo ?? null;
  const pagina = campo ? (datos.pagina ?? 0) : (doc?.pagina ?? 0);
  // After a failed signing the file certificates read then come back, the one used chosen.
  const [recordados] = useState(() => tomarCertificadosRecordados());
  const [certs, fijarCerts] = useState(() => recordados?.lista ?? []);
  const [errLista, fijarErrLista] = useState(null);
  const [elegido, fijarElegido] = useState(() => recordados?.elegido ?? null);
  const [motivo, fijarMotivo] = useState(MOTIVOS[0]);
  const [ubicacion, fijarUbicacion] = useState('');
  const [tipo, fijarTipo] = useState(0);
  const [sello, fijarSello] = useState(true);
  const [ltv, fijarLtv] = useState(false);
  const [apariencias, fijarApariencias] = useState(() => preferencias.firmas.apariencias ?? []);
  const [eleccion, fijarEleccion] = useState(() =>
    eleccionInicial(preferencias.firmas.apariencias ?? [], preferencias.firmas.aparienciaUltima, !!campo),
  );
  const [editando, fijarEditando] = useState(null);
  const caja = useRef(null);

  useEffect(() => {
    let vigente = true;
    caja.current?.focus();
    Promise.resolve()
      .then(() => servicios.certificadosSistema())
      .then(
        (l) => vigente && fijarCerts((previos) => [...(Array.isArray(l) ? l : []), ...previos]),
        (e) => vigente && fijarErrLista(textoError(e)),
      );
    return () => {
      vigente = false;
    };
  }, []);

  const cerrar = () => fijarEstado({ modal: null, modalDatos: null });
  if (!doc) return null;

  const protegido = !!doc.info.protegido;
  const cert = certs.includes(elegido) ? elegido : certs[0] ?? null;
  const ap = eleccion === 'invisible' ? null : apariencias.find((a) => a.id === eleccion) ?? null;
  // A field is always signed visibly: "Invisible" stands for the first appearance there.
  const apVisible = ap ?? (campo ? apariencias[0] ?? null : null);
  const invisible = !campo && eleccion === 'invisible';
  const textos = cert
    ? { nombre: cert.nombre, dn: cert.dn || `cn=${cert.nombre}`, motivo, ubicacion: ubicacion.trim() ? ubicacion : null }
    : { ...textosMuestra(preferencias.identidad), motivo, ubicacion: ubicacion.trim() ? ubicacion : null };

  const anadirArchivo = async () => {
    const c = await leerCertificadoArchivo();
    if (!c) return;
    fijarCerts((l) => [...l, c]);
    fijarElegido(c);
  };

  const guardarApariencia = (nueva) => {
    const lista = apariencias.some((a) => a.id === nueva.id)
      ? apariencias.map((a) => (a.id === nueva.id ? nueva : a))
      : [...apariencias, nueva];
    fijarPreferencias('firmas', { apariencias: lista });
    fijarApariencias(lista);
    fijarEleccion(nueva.id);
    fijarEditando(null);
  };

  const firmar = () => {
    if (!cert) {
      avisar('Elige un certificado.', 'info');
      return;
    }
    const peticion = peticionFirma({
      cert,
      pagina,
      campo,
      motivo,
      ubicacion,
      sello,
      ltv,
      tipo,
      ap: invisible ? null : apVisible,
    });
    fijarPreferencias('firmas', { aparienciaUltima: invisible ? 'invisible' : apVisible?.id ?? 'invisible' });
    const archivos = { lista: certs.filter((c) => c.origen === 'archivo'), elegido: cert.origen === 'archivo' ? cert : null };
    cerrar();
    if (invisible || campo) enviarFirma(peticion, archivos);
    else esperarCaja(peticion, archivos);
  };

  const lugar = campo ? `campo «${campo}»` : `página ${pagina + 1}`;
  return (
    <div class="velo" onMouseDown={(e) => e.target === e.currentTarget && cerrar()}>
      <div
        class="dialogo-certificado"
        role="dialog"
        aria-modal="true"
        aria-label="Firmar con certificado digital"
        tabIndex={-1}
        ref={caja}
        onKeyDown={(e) => {
          if (e.key !== 'Escape' || editando) return;
          e.preventDefault();
          e.stopPropagation();
          cerrar();
        }}
      >
        <header>
          <div>
            <h2>Firmar con certificado digital</h2>
            <p class="subtitulo">
              {doc.info.nombre} · {lugar}
              {protegido && ' · documento protegido: no se puede firmar'}
            </p>
          </div>
          <button class="boton-icono" title="Cerrar" onClick={cerrar}>
            <Icono nombre="close" />
          </button>
        </header>

        <section class="certificados">
          <h3>Certificado</h3>
          {errLista && <p class="error-panel">{errLista}</p>}
          {!errLista && certs.length === 0 && (
            <p class="nota">No hay certificados con clave privada en el almacén de certificados.</p>
          )}
          <ul>
            {certs.map((c, i) => (
              <li key={`${c.origen}-${c.id}-${i}`}>
                <label class="certificado">
                  <input type="radio" name="certificado" checked={c === cert} onChange={() => fijarElegido(c)} />
                  <span class="certificado-texto">
                    <strong>{c.nombre}</strong>
                    <small>{lineaCertificado(c)}</small>
                  </span>
                  {caducaPronto(c) && <span class="chip chip-warn">Caduca pronto</span>}
                </label>
              </li>
            ))}
          </ul>
          <button class="boton-secundario" onClick={anadirArchivo}>Usar un archivo .p12 / .pfx</button>
        </section>

        <div class="opciones-firma">
          <label class="campo">
            <span>Motivo</span>
            <select aria-label="Motivo" value={motivo} onChange={(e) => fijarMotivo(e.currentTarget.value)}>
              {MOTIVOS.map((m) => (
                <option key={m} value={m}>{m}</option>
              ))}
            </select>
          </label>
          <label class="campo">
            <span>Ubicación</span>
            <input value={ubicacion} placeholder="Ciudad" onInput={(e) => fijarUbicacion(e.currentTarget.value)} />
          </label>
          <label class="campo">
            <span>Tipo de firma</span>
            <select aria-label="Tipo de firma" value={String(tipo)} onChange={(e) => fijarTipo(Number(e.currentTarget.value))}>
              {TIPOS_FIRMA.map(([n, t]) => (
                <option key={n} value={String(n)}>{t}</option>
              ))}
            </select>
          </label>
          <label class="casilla">
            <input type="checkbox" checked={sello} onChange={(e) => fijarSello(e.currentTarget.checked)} />
            <span>
              Añadir sello de tiempo <em>{preferencias.firmas.tsa}</em>
            </span>
          </label>
          <label class="casilla">
            <input type="checkbox" checked={ltv} onChange={(e) => fijarLtv(e.currentTarget.checked)} />
            <span>Incluir información de validación a largo plazo (LTV)</span>
          </label>
        </div>

        <section class="aspecto-firma">
          <label class="campo">
            <span>Aspecto de la firma</span>
            <select aria-label="Aspecto de la firma" value={campo && eleccion === 'invisible' ? apariencias[0]?.id : eleccion}
              onChange={(e) => fijarEleccion(e.currentTarget.value)}>
              {apariencias.map((a) => (
                <option key={a.id} value={a.id}>{a.nombre}</option>
              ))}
              {!campo && <option value="invisible">Invisible</option>}
            </select>
          </label>
          {invisible ? (
            <p class="nota">La firma no se verá en la página; aparece en el panel de Firmas.</p>
          ) : (
            apVisible && <VistaApariencia apariencia={apVisible} datos={textos} ancho={330} />
          )}
          <div class="botones-apariencia">
            {!invisible && apVisible && (
              <button class="boton-secundario" onClick={() => fijarEditando(apVisible)}>Editar apariencia…</button>
            )}
            <button class="boton-secundario" onClick={() => fijarEditando(aparienciaNueva())}>Crear apariencia…</button>
          </div>
          <p class="formato">
            Formato <b>{lineaFormato(ltv, sello)}</b> · SHA-256 · ISO 32000-2 §12.8
          </p>
        </section>

        <footer>
          <span class="nota-clave">
            <Icono nombre="lock" />
            {cert?.origen === 'llavero' ? 'El token puede pedir su PIN; no se guarda' : 'La contraseña del certificado no se guarda'}
          </span>
          <button class="boton-secundario" onClick={cerrar}>Cancelar</button>
          <button class="boton-primario" disabled={certs.length === 0 || protegido} onClick={firmar}>
            {invisible || campo ? 'Firmar' : 'Colocar firma…'}
          </button>
        </footer>
      </div>
      {editando && (
        <EditorApariencia
          inicial={editando}
          nombres={apariencias.filter((a) => a.id !== editando.id).map((a) => a.nombre)}
          datos={textos}
          alGuardar={guardarApariencia}
          alCancelar={() => fijarEditando(null)}
        />
      )}
    </div>
  );
}
