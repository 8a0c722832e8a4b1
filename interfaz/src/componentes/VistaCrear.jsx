import { useState } from 'preact/hooks';
import { avisar, fijarEstado, leerEstado } from '../estado/tienda.js';
import { accionApp } from '../acciones/acciones.js';
import { abrirArchivos } from '../acciones/documentos.js';
import { elegirHerramienta } from '../acciones/herramientas.js';

// A way that comes in a later version: "Crear" only tells so.
const pendiente = (descripcion) => ({
  descripcion,
  botones: [['Crear', () => avisar(`Aún no disponible: ${descripcion}`, 'pendiente')]],
});

async function abrirUnPdf() {
  await abrirArchivos();
  if (leerEstado().activo != null) fijarEstado({ herramienta: null });
}

const FORMAS = [
  {
    id: 'archivo',
    etiqueta: 'Archivo individual',
    descripcion:
      'Elige un PDF para abrirlo o una o varias imágenes (PNG, JPEG, TIFF…) para crear un PDF con una página por imagen. Office y texto llegarán más adelante.',
    botones: [
      ['Abrir un PDF', abrirUnPdf],
      ['Desde imágenes…', () => accionApp('crear.imagenes')],
    ],
  },
  {
    id: 'varios',
    etiqueta: 'Varios archivos',
    descripcion: 'Une varios PDF en uno con Combinar archivos.',
    botones: [['Ir a Combinar archivos', () => elegirHerramienta('combinar')]],
  },
  { id: 'captura', etiqueta: 'Captura de pantalla', ...pendiente('Crear un PDF desde una captura de pantalla: prevista para la V2.') },
  { id: 'escaner', etiqueta: 'Escáner', ...pendiente('Digitalizar desde un escáner: prevista para la V2.') },
  { id: 'web', etiqueta: 'Página web', ...pendiente('Crear un PDF desde una página web: prevista para la V2.') },
  { id: 'portapapeles', etiqueta: 'Portapapeles', ...pendiente('Crear un PDF desde el portapapeles: prevista para la V2.') },
  {
    id: 'blanco',
    etiqueta: 'Página en blanco',
    descripcion: 'Crea un documento nuevo con una página en blanco (A4, A3, A5, Carta o Legal).',
    botones: [['Crear', () => accionApp('crear.blanco')]],
  },
];

export function VistaCrear() {
  const [forma, fijarForma] = useState('archivo');
  const f = FORMAS.find((x) => x.id === forma);
  return (
    <div class="vista-completa vista-crear">
      <header class="cabecera-vista">
        <h2>Crear un PDF</h2>
        <span class="espaciador" />
        <button class="boton-secundario" onClick={() => fijarEstado({ herramienta: null })}>
          Cerrar
        </button>
      </header>
      <div class="crear-cuerpo">
        <ul class="formas-crear">
          {FORMAS.map((x) => (
            <li key={x.id}>
              <button class={x.id === forma ? 'activa' : ''} aria-pressed={x.id === forma} onClick={() => fijarForma(x.id)}>
                {x.etiqueta}
              </button>
            </li>
          ))}
        </ul>
        <section class="forma-crear">
          <h3>Crea un PDF a partir de {f.etiqueta.toLowerCase()}</h3>
          <p>{f.descripcion}</p>
          <div class="zona-crear">
            <p>Formatos admitidos ahora: PDF e imágenes.</p>
            <div class="botones">
              {f.botones.map(([texto, fn], i) => (
                <button key={texto} class={i === 0 ? 'boton-primario' : 'boton-secundario'} onClick={fn}>
                  {texto}
                </button>
              ))}
            </div>
          </div>
        </section>
      </div>
    </div>
  );
}
