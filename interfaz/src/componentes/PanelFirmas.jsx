import { useEffect, useState } from 'preact/hooks';
import { documentoActivo, useTienda } from '../estado/tienda.js';
import { accionApp } from '../acciones/acciones.js';
import { firmarCampo, olvidarFirmaPedida, useCamposFirma } from '../acciones/anotaciones_marcas.js';
import { useValidacion, validarFirmas } from '../acciones/firma_validacion.js';
import {
  detallesFirma,
  etiquetaEstado,
  lineaCampoSinFirmar,
  lineaFirma,
  resumenFirmas,
  sinCambiosDesdeFirma,
} from '../lib/firma.js';
import { Icono } from './Icono.jsx';
import { MarcoPanel } from './MarcoPanel.jsx';

function Firma({ f, abierta, alternar }) {
  const [etiqueta, clase] = etiquetaEstado(f.estado);
  return (
    <li class={`firma-validada${abierta ? ' abierta' : ''}`} data-campo={f.campo}>
      <button class="cabeza-firma" onClick={alternar} aria-expanded={abierta}>
        <span class={`chip${clase ? ` chip-${clase}` : ''}`}>{etiqueta}</span>
        <strong>{f.firmante || f.campo}</strong>
        <small>{lineaFirma(f)}</small>
        {f.motivo && <small>Motivo: {f.motivo}</small>}
      </button>
      {abierta && (
        <div class="detalles-firma">
          {detallesFirma(f).map(([t, estilo], i) => (
            <p key={i} class={estilo ? `detalle-${estilo}` : undefined}>{t}</p>
          ))}
        </div>
      )}
    </li>
  );
}

// The right panel "Firmas": validation of every signature, unsigned fields and signing.
export function PanelFirmas() {
  const info = useTienda((e) => documentoActivo(e)?.info);
  const pedida = useTienda((e) => e.firmaPedida);
  const entrada = useValidacion(info, true);
  const campos = useCamposFirma(info);
  const [abierta, fijarAbierta] = useState(null);
  const lista = entrada?.lista ?? null;

  // A field asked for from the page opens once the results hold it.
  useEffect(() => {
    if (pedida && lista?.some((f) => f.campo === pedida)) {
      fijarAbierta(pedida);
      olvidarFirmaPedida();
    }
  }, [pedida, lista]);

  if (!info) return <MarcoPanel titulo="Firmas" />;
  const sinFirmar = campos.filter((c) => !c.firmado);
  const resumen = resumenFirmas(lista);
  const sinCambios = sinCambiosDesdeFirma(lista);
  return (
    <MarcoPanel
      titulo="Firmas"
      cuenta={lista ? lista.length : null}
      clase="panel-firmas"
      botones={
        <button class="boton-icono" title="Validar todas las firmas (comprobando la revocación en línea)"
          disabled={!!entrada?.validando} onClick={() => validarFirmas(info.id, info.revision, true, true)}>
          <Icono nombre="check" />
        </button>
      }
    >
      <button class="boton-ancho" onClick={() => accionApp('certificado.firmar')}>
        <Icono nombre="cert" /> Firmar con certificado
      </button>
      {entrada?.err && <p class="error-panel">{entrada.err}</p>}
      {entrada?.validando && !lista && <p class="texto-panel">Validando…</p>}
      {sinFirmar.length > 0 && (
        <section class="campos-sin-firmar">
          <h3>Campos de firma sin firmar</h3>
          <ul>
            {sinFirmar.map((c) => (
              <li key={c.nombre}>
                <Icono nombre="sign" />
                <span>
                  <strong>{c.nombre}</strong>
                  <small>{lineaCampoSinFirmar(c)}</small>
                </span>
                <button class="boton-secundario" onClick={() => firmarCampo(c)}>Firmar</button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {lista && lista.length === 0 && <p class="texto-panel">Este documento no tiene firmas digitales.</p>}
      {lista && lista.length > 0 && (
        <>
          <div class={`resumen-firmas ${resumen?.clase ?? 'warn'}`}>
            <Icono nombre="shield" />
            <span>
              <strong>{resumen.texto.replace(/\.$/, '')}</strong>
              <small>
                {lista.length} firma{lista.length === 1 ? '' : 's'}
                {sinCambios ? ' · documento sin cambios desde la firma' : ''}
              </small>
            </span>
          </div>
          <ul class="lista-firmas">
            {lista.map((f, i) => {
              const clave = f.campo || `#${i}`;
              return (
                <Firma key={clave} f={f} abierta={abierta === clave}
                  alternar={() => fijarAbierta((a) => (a === clave ? null : clave))} />
              );
            })}
          </ul>
        </>
      )}
    </MarcoPanel>
  );
}
