import { useEffect, useState } from 'preact/hooks';
import { useTienda } from '../estado/tienda.js';
import { ejecutarAccion } from '../acciones/acciones.js';
import { CuentaCampos } from './CuentaCampos.jsx';
import { Icono } from './Icono.jsx';
import { PaletaSellos } from './PaletaSellos.jsx';
import { TuFirma } from './TuFirma.jsx';

const etiquetaPlan = (accion) => (accion.t === 'plan' ? (accion.texto.includes('V3') ? 'V3' : 'V2') : null);

// One command of a list: icon and label, "▾" for a submenu, the version tag of a planned one.
function Entrada({ comando, abierto, alternar }) {
  const tag = etiquetaPlan(comando.accion);
  const conSub = comando.sub?.length > 0;
  return (
    <li>
      <button
        class="entrada-herramienta"
        aria-expanded={conSub ? abierto : undefined}
        onClick={() => (conSub ? alternar() : ejecutarAccion(comando.accion))}
      >
        <Icono nombre={comando.icono ?? 'dot'} />
        <span>{comando.etiqueta}</span>
        {comando.sub && <span class="flecha-sub">▾</span>}
        {tag && <span class="etiqueta-version">{tag}</span>}
      </button>
      {conSub && abierto && (
        <ul class="submenu">
          {comando.sub.map((s) => (
            <Entrada key={s.etiqueta} comando={s} />
          ))}
        </ul>
      )}
    </li>
  );
}

const BotonIcono = ({ comando, onClick }) => (
  <button class="boton-icono" title={comando.etiqueta} aria-label={comando.etiqueta}
          onClick={onClick ?? (() => ejecutarAccion(comando.accion))}>
    <Icono nombre={comando.icono} />
  </button>
);

function Bloque({ seccion }) {
  const [abierto, fijarAbierto] = useState(null);
  const iconos = seccion.comandos.slice(0, 4);
  const ancho = seccion.comandos[4];
  // Only the second command's submenu is drawn under the row.
  const sub = abierto === 1 ? seccion.comandos[1].sub : null;
  return (
    <>
      <div class="fila-iconos">
        {iconos.map((c, i) => (
          <BotonIcono key={c.etiqueta} comando={c}
                      onClick={c.sub ? () => fijarAbierto(abierto === i ? null : i) : undefined} />
        ))}
      </div>
      {sub && (
        <ul class="submenu">
          {sub.map((s) => <Entrada key={s.etiqueta} comando={s} />)}
        </ul>
      )}
      {ancho && (
        <button class="boton-secundario boton-ancho" onClick={() => ejecutarAccion(ancho.accion)}>
          <Icono nombre={ancho.icono} />
          <span>{ancho.etiqueta}</span>
        </button>
      )}
    </>
  );
}

function Lista({ seccion }) {
  const [abierto, fijarAbierto] = useState(null);
  const pedidas = useTienda((e) => e.masContenido);
  const [todas, fijarTodas] = useState(!!pedidas);
  useEffect(() => {
    if (pedidas) fijarTodas(true);
  }, [pedidas]);
  useEffect(() => {
    const mas = () => fijarTodas(true);
    window.addEventListener('plumara:mas-contenido', mas);
    return () => window.removeEventListener('plumara:mas-contenido', mas);
  }, []);
  const limite = seccion.visibles && !todas ? seccion.visibles : seccion.comandos.length;
  return (
    <>
      <ul class="lista-comandos">
        {seccion.comandos.slice(0, limite).map((c, i) => (
          <Entrada key={c.etiqueta} comando={c} abierto={abierto === i}
                   alternar={() => fijarAbierto(abierto === i ? null : i)} />
        ))}
      </ul>
      {seccion.visibles && seccion.comandos.length > seccion.visibles && (
        <button class="enlace" onClick={() => fijarTodas(!todas)}>{todas ? 'Menos' : 'Más'}</button>
      )}
    </>
  );
}

// The certificate section of "Rellenar y firmar": one large button and one wide button.
function FirmaCertificado({ seccion }) {
  const [primero, segundo] = seccion.comandos;
  return (
    <>
      <button class="boton-grande" onClick={() => ejecutarAccion(primero.accion)}>
        <Icono nombre="cert" />
        <span>
          <strong>Firmar con certificado digital</strong>
          <br />
          FNMT, DNIe o certificado de empresa
        </span>
      </button>
      {segundo && (
        <button class="boton-secundario boton-ancho" onClick={() => ejecutarAccion(segundo.accion)}>
          {segundo.etiqueta}
        </button>
      )}
    </>
  );
}

// A section of a tool panel, drawn by its `tipo`.
export function SeccionHerramienta({ seccion, herramienta }) {
  let cuerpo;
  if (herramienta === 'rellenar' && seccion.titulo === 'Firma con certificado') cuerpo = <FirmaCertificado seccion={seccion} />;
  else if (herramienta === 'rellenar' && seccion.titulo === 'Tu firma') cuerpo = <TuFirma />;
  else if (seccion.tipo === 'paleta') cuerpo = <PaletaSellos />;
  else if (seccion.tipo === 'bloque') cuerpo = <Bloque seccion={seccion} />;
  else if (seccion.tipo === 'iconos')
    cuerpo = (
      <>
        <div class="fila-iconos">
          {seccion.comandos.map((c) => <BotonIcono key={c.etiqueta} comando={c} />)}
        </div>
        {herramienta === 'rellenar' && seccion.titulo === 'Rellenar' && <CuentaCampos />}
      </>
    );
  else if (seccion.tipo === 'botones')
    cuerpo = (
      <div class="fila-botones">
        {seccion.comandos.map((c, i) => (
          <button key={c.etiqueta} class={i === 0 ? 'boton-secundario' : 'boton-primario'}
                  onClick={() => ejecutarAccion(c.accion)}>
            {c.etiqueta}
          </button>
        ))}
      </div>
    );
  else cuerpo = <Lista seccion={seccion} />;
  return (
    <section class="seccion-herramienta">
      {seccion.titulo && <h3>{seccion.titulo}</h3>}
      {cuerpo}
    </section>
  );
}
