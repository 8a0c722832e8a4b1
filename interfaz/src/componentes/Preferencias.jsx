import { useEffect, useRef, useState } from 'preact/hooks';
import { preferencias } from '../estado/preferencias.js';
import { fijarEstado } from '../estado/tienda.js';
import { servicios } from '../servicios.js';
import { aceptarPreferencias } from '../acciones/preferencias.js';
import { conCambio, conRaiz, leerIniciales, leerMaxRecientes, nombreDeRuta } from '../lib/preferencias.js';
import { manejadoresCampo } from '../lib/campos.js';
import { Icono } from './Icono.jsx';
import { ListaApariencias } from './ListaApariencias.jsx';
import { TarjetasFirma } from './TarjetasFirma.jsx';

const opciones = (...pares) => pares.map(([valor, texto]) => ({ valor, texto }));
const seleccion = (etiqueta, clave, lista) => ({ tipo: 'seleccion', etiqueta, clave, opciones: lista });
const casilla = (etiqueta, clave, pista = null) => ({ tipo: 'casilla', etiqueta, clave, pista });
const color = (etiqueta, clave) => ({ tipo: 'color', etiqueta, clave });
const texto = (etiqueta, clave, leer = (v) => v, tipo = 'text') => ({ tipo: 'texto', etiqueta, clave, leer, clase: tipo });
const nota = (t) => ({ tipo: 'nota', texto: t });

// Sections in the order of the list: [title, preferences section, controls]; null is the rule.
const SECCIONES = [
  ['Comentarios', 'comentarios', [
    color('Color de resaltado', 'colorResaltado'),
    casilla('Abrir el panel de comentarios al comentar', 'abrirPanelAlComentar'),
    casilla('Mantener seleccionada la herramienta de comentario', 'mantenerHerramienta'),
    nota('El autor de los comentarios es el nombre de Identidad.'),
  ]],
  ['Documentos', 'documentos', [
    casilla('Volver a abrir los documentos de la última sesión', 'restaurarSesion'),
    casilla('Avisar de cambios sin guardar al cerrar', 'avisarCambiosSinGuardar'),
    { tipo: 'numero', etiqueta: 'Documentos en la lista de recientes', clave: 'maxRecientes', leer: leerMaxRecientes },
    nota('Los documentos se abren siempre en pestañas de la misma ventana.'),
  ]],
  ['General', 'general', [
    seleccion('Tema', 'tema', opciones(['sistema', 'Según el sistema'], ['claro', 'Claro'], ['oscuro', 'Oscuro'])),
    casilla('Utilizar teclas aceleradoras para acceder a las herramientas', 'teclasUnaTecla',
      'V seleccionar · H mano · E editar texto · K comentar · F rellenar y firmar'),
  ]],
  ['Presentación de página', 'presentacion', [
    seleccion('Zoom al abrir', 'zoomInicial', opciones(
      ['ancho', 'Ajustar al ancho'], ['pagina', 'Ajustar página'], ['visible', 'Ajustar contenido visible'],
      ['real', 'Tamaño real'], ['75', '75 %'], ['100', '100 %'], ['125', '125 %'], ['150', '150 %'])),
    casilla('Suavizar texto', 'suavizarTexto'),
  ]],
  null,
  ['Actualizaciones', 'actualizaciones', [
    casilla('Comprobar si hay actualizaciones automáticamente', 'comprobar'),
    nota('El servicio de actualizaciones firmadas llega con los instaladores (bloque D7); hasta entonces esta opción solo se guarda.'),
  ]],
  ['Firmas', 'firmas', [
    { tipo: 'tarjetasFirma' },
    { tipo: 'apariencias' },
    color('Color de la tinta', 'colorTinta'),
    texto('Servidor de sellos de tiempo (TSA)', 'tsa'),
    casilla('Comprobar la revocación en línea al validar firmas (OCSP/CRL)', 'validarEnLinea'),
    { tipo: 'raices' },
    nota('Las firmas e iniciales se guardan solo en este equipo. Firma digital con certificado: herramienta «Utilizar un certificado».'),
  ]],
  ['Formularios', 'formularios', [
    casilla('Resaltar los campos de formulario', 'resaltarCampos'),
    color('Color de resaltado de campos', 'colorCampos'),
    casilla('Mostrar los campos rellenables en cualquier herramienta', 'mostrarSiempre'),
  ]],
  ['Identidad', 'identidad', [
    texto('Nombre', 'nombre'),
    texto('Iniciales', 'iniciales', leerIniciales),
    texto('Organización', 'organizacion'),
    texto('Correo electrónico', 'correo', (v) => v, 'email'),
    nota('El nombre firma los comentarios y las marcas de Rellenar y firmar.'),
  ]],
  ['Idioma', 'idioma', [
    { tipo: 'seleccion', etiqueta: 'Idioma de la aplicación', clave: 'interfaz', opciones: opciones(['es', 'Español']), fija: true },
    nota('Catalán e inglés llegarán en una versión posterior.'),
  ]],
  ['Seguridad', 'seguridad', [
    casilla('Pedir confirmación antes de quitar la seguridad', 'confirmarQuitarSeguridad'),
    nota('Cifrado al proteger: AES de 256 bits (ISO 32000-2 §7.6.4). Las contraseñas no se guardan.'),
  ]],
  ['Unidades y guías', 'unidades', [
    seleccion('Unidades de página y medida', 'unidad', opciones(['mm', 'Milímetros'], ['cm', 'Centímetros'], ['pt', 'Puntos'], ['in', 'Pulgadas'])),
    nota('Se usan en Recortar páginas, Propiedades de página e Imprimir.'),
  ]],
];

function Raices({ raices, cambiar }) {
  const anadir = async () => {
    let rutas = [];
    try {
      rutas = await servicios.elegirArchivo('Certificado raíz (.crt, .cer, .pem)');
    } catch {
      return;
    }
    if (rutas?.[0]) cambiar(conRaiz(raices, rutas[0]));
  };
  return (
    <div class="pref-raices">
      <b>Certificados de confianza para validar firmas</b>
      {raices.length === 0 && <p class="pref-nota">Ninguno: las firmas íntegras aparecerán con identidad «desconocida».</p>}
      {raices.map((ruta) => (
        <div class="pref-raiz" key={ruta}>
          <Icono nombre="cert" />
          <div class="pref-raiz-texto">
            <span>{nombreDeRuta(ruta)}</span>
            <small>{ruta}</small>
          </div>
          <button class="boton-secundario" title="Quitar" onClick={() => cambiar(raices.filter((r) => r !== ruta))}>
            Quitar
          </button>
        </div>
      ))}
      <button class="boton-secundario" onClick={anadir}>Añadir certificado raíz…</button>
    </div>
  );
}

// A number field that keeps what is typed and commits it, by the field's rule, on leaving it or on
// Enter; until then the working copy keeps its value.
function CampoNumero({ id, etiqueta, valor, leer, cambiar }) {
  const [texto, fijarTexto] = useState(String(valor));
  useEffect(() => fijarTexto(String(valor)), [valor]);
  const comprometer = (e) => {
    const n = leer(e.currentTarget.value);
    fijarTexto(String(n));
    if (n !== valor) cambiar(n);
  };
  return (
    <label class="pref-campo" for={id}>
      <span>{etiqueta}</span>
      <input id={id} type="text" inputMode="numeric" value={texto}
        {...manejadoresCampo(fijarTexto, comprometer)} />
    </label>
  );
}

function Control({ c, seccion, valores, cambiar }) {
  const v = valores[c.clave];
  const id = `pref-${seccion}-${c.clave}`;
  switch (c.tipo) {
    case 'nota':
      return <p class="pref-nota">{c.texto}</p>;
    case 'tarjetasFirma':
      return <TarjetasFirma valores={valores} cambiar={cambiar} />;
    case 'apariencias':
      return <ListaApariencias lista={valores.apariencias ?? []} cambiar={(l) => cambiar('apariencias', l)} />;
    case 'raices':
      return <Raices raices={valores.raices ?? []} cambiar={(r) => cambiar('raices', r)} />;
    case 'casilla':
      return (
        <label class="pref-casilla">
          <input type="checkbox" checked={!!v} onChange={(e) => cambiar(c.clave, e.currentTarget.checked)} />
          <span>
            {c.etiqueta}
            {c.pista && <em> {c.pista}</em>}
          </span>
        </label>
      );
    case 'seleccion':
      return (
        <label class="pref-campo" for={id}>
          <span>{c.etiqueta}</span>
          <select id={id} value={String(v)} onChange={(e) => !c.fija && cambiar(c.clave, e.currentTarget.value)}>
            {c.opciones.map((o) => <option key={o.valor} value={o.valor}>{o.texto}</option>)}
          </select>
        </label>
      );
    case 'numero':
      return <CampoNumero id={id} etiqueta={c.etiqueta} valor={v} leer={c.leer} cambiar={(n) => cambiar(c.clave, n)} />;
    case 'color':
      return (
        <label class="pref-campo" for={id}>
          <span>{c.etiqueta}</span>
          <input id={id} type="color" value={v} onInput={(e) => cambiar(c.clave, e.currentTarget.value)} />
        </label>
      );
    default:
      return (
        <label class="pref-campo" for={id}>
          <span>{c.etiqueta}</span>
          <input id={id} type={c.clase} value={v ?? ''}
            onInput={(e) => {
              const leido = c.leer(e.currentTarget.value);
              if (leido !== e.currentTarget.value) e.currentTarget.value = leido;
              cambiar(c.clave, leido);
            }} />
        </label>
      );
  }
}

export function Preferencias() {
  const [copia, fijarCopia] = useState(() => structuredClone(preferencias));
  const [actual, fijarActual] = useState('General');
  const caja = useRef(null);
  useEffect(() => caja.current?.focus(), []);
  const cerrar = () => fijarEstado({ modal: null });
  const [, seccion, controles] = SECCIONES.find((s) => s?.[0] === actual);
  // The latest copy, for "Aceptar" right after a field commits on losing the focus.
  const ultima = useRef(copia);
  const cambiar = (clave, valor) => {
    ultima.current = conCambio(ultima.current, seccion, clave, valor);
    fijarCopia(ultima.current);
  };
  const aceptar = () => {
    if (caja.current?.contains(document.activeElement)) document.activeElement.blur();
    aceptarPreferencias(ultima.current);
  };
  return (
    <div class="velo" onMouseDown={(e) => e.target === e.currentTarget && cerrar()}>
      <div class="preferencias" role="dialog" aria-modal="true" aria-label="Preferencias" tabIndex={-1} ref={caja}
        onKeyDown={(e) => {
          if (e.key !== 'Escape') return;
          e.preventDefault();
          e.stopPropagation();
          cerrar();
        }}>
        <h2>Preferencias</h2>
        <div class="pref-cuerpo">
          <nav class="pref-secciones">
            {SECCIONES.map((s, i) =>
              s ? (
                <button key={s[0]} class={s[0] === actual ? 'activa' : ''} onClick={() => fijarActual(s[0])}>
                  {s[0]}
                </button>
              ) : (
                <hr key={`r${i}`} />
              ),
            )}
          </nav>
          <section class="pref-seccion" aria-label={actual}>
            <h3>{actual}</h3>
            {controles.map((c, i) => (
              <Control key={`${actual}-${c.clave ?? c.tipo}-${i}`} c={c} seccion={seccion} valores={copia[seccion]} cambiar={cambiar} />
            ))}
          </section>
        </div>
        <div class="botones">
          <button class="boton-secundario" onClick={cerrar}>Cancelar</button>
          <button class="boton-primario" onClick={aceptar}>Aceptar</button>
        </div>
      </div>
    </div>
  );
}
