import { useEffect, useRef } from 'preact/hooks';
import { fijarEstado } from '../estado/tienda.js';
import { BUILD, VERSION, nombreSistema } from '../lib/plataforma.js';
import { LogoFabricante } from './LogoFabricante.jsx';
import { Marca } from './Marca.jsx';

export function Acerca() {
  const boton = useRef(null);
  useEffect(() => boton.current?.focus(), []);
  const cerrar = () => fijarEstado({ modal: null });
  return (
    <div class="velo" onMouseDown={(e) => e.target === e.currentTarget && cerrar()}>
      <div
        class="acerca"
        role="dialog"
        aria-modal="true"
        aria-label="Acerca de Plumara"
        onKeyDown={(e) => {
          if (e.key === 'Escape' || e.key === 'Enter') {
            e.preventDefault();
            e.stopPropagation();
            cerrar();
          }
        }}
      >
        <Marca clase="logo logo-acerca" />
        <h2>Plumara</h2>
        <p class="version">
          {'Versión '}
          {VERSION}
          {' (build '}
          {BUILD}
          {') | '}
          {nombreSistema}
        </p>
        <div class="legal">
          <p>Plumara es un editor de documentos PDF.</p>
          <p>
            Incluye componentes de código abierto: PDFium (licencia BSD de 3 cláusulas y Apache 2.0),
            qpdf (Apache 2.0), Preact (MIT), nlohmann/json (MIT), OpenSSL (Apache 2.0), libcurl
            (licencia curl), zlib, libpng, libjpeg-turbo, libtiff, giflib, libwebp, FreeType,
            libxml2, Brotli, ICU, GTK y WebKitGTK (LGPL), cada uno bajo su propia licencia.
          </p>
          <p>
            Tipos de letra Manrope, Space Grotesk y JetBrains Mono, bajo la licencia SIL Open Font
            License 1.1.
          </p>
          <p>Los términos de uso se publican junto con cada versión de Plumara.</p>
        </div>
        <LogoFabricante />
        <button ref={boton} class="boton-primario" onClick={cerrar}>
          Cerrar
        </button>
      </div>
    </div>
  );
}
