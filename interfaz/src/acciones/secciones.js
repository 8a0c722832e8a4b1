// The command sections of each tool's panel. Every command is an action descriptor, run by
// `ejecutarAccion`: {t: 'app', id} | {t: 'pendiente', clave} | {t: 'plan', texto} |
// {t: 'herramienta', id}.

export const textoPlan = (version, prefijo) =>
  `${prefijo ? `${prefijo}: p` : 'p'}revista para la ${version} de Plumara.`;

const app = (id) => ({ t: 'app', id });
const herr = (id) => ({ t: 'herramienta', id });
const plan = (version, prefijo) => ({ t: 'plan', texto: textoPlan(version, prefijo) });
const pendiente = (clave) => ({ t: 'pendiente', clave });
// A command; `sub` (possibly empty) makes it a submenu.
const c = (etiqueta, icono, accion, sub) => (sub ? { etiqueta, icono, accion, sub } : { etiqueta, icono, accion });
const s = (titulo, comandos, extra = {}) => ({ ...(titulo ? { titulo } : {}), ...extra, comandos });
const agregarQuitar = (agregar, quitar) => [c('Agregar…', 'plus', app(agregar)), c('Quitar', 'trash', app(quitar))];

const MODIFICAR_PAGINA = s(
  'Modificar página',
  [
    c('Girar página', 'rotate', app('pagina.girar')),
    c('Insertar páginas', 'insert', app('pagina.insertar'), [
      c('Desde un archivo…', 'folderopen', app('pagina.insertar')),
      c('Página en blanco', 'insert', app('pagina.insertarBlanco')),
    ]),
    c('Eliminar página', 'trash', app('pagina.eliminar')),
    c('Extraer página', 'extract', app('pagina.extraer')),
    c('Organizar páginas', 'organize', herr('organizar')),
  ],
  { tipo: 'bloque' },
);

export const SECCIONES = {
  rellenar: [
    s(
      'Rellenar',
      [
        c('Agregar texto', 'aa', app('anotar.maquina')),
        c('Agregar marca de cruz', 'x', app('anotar.cruz')),
        c('Agregar marca de verificación', 'check', app('anotar.check')),
        c('Agregar punto', 'dot', app('anotar.punto')),
        c('Agregar círculo', 'circle', app('anotar.circulo')),
        c('Agregar línea', 'line', app('anotar.linea')),
      ],
      { tipo: 'iconos' },
    ),
    s(
      'Tu firma',
      [
        c('Agregar firma', 'sign', app('firma.colocar')),
        c('Agregar iniciales', 'aa', app('firma.colocarIniciales')),
      ],
      { tipo: 'botones' },
    ),
    s('Firma con certificado', [
      c('Firmar con certificado digital', 'cert', app('certificado.firmar')),
      c('Guardar una copia certificada', 'shield', app('certificado.firmar')),
    ]),
  ],
  editar: [
    MODIFICAR_PAGINA,
    s(
      'Agregar contenido',
      [
        c('Texto', 'text', app('editar.texto')),
        c('Imagen', 'image', app('editar.imagen'), [c('Agregar imagen…', 'image', app('editar.imagen'))]),
        c('Encabezado y pie de página', 'header', app('capas.encabezado'),
          agregarQuitar('capas.encabezado', 'capas.quitarEncabezado')),
        c('Marca de agua', 'watermark', app('capas.marca'), agregarQuitar('capas.marca', 'capas.quitarMarca')),
        c('Enlace', 'link', app('editar.enlace'), [
          c('Agregar enlace', 'link', app('editar.enlace')),
          c('Editar enlace seleccionado…', 'link', app('editar.enlaceEditar')),
        ]),
        c('Numeración Bates', 'bates', app('capas.bates'), agregarQuitar('capas.bates', 'capas.quitarEncabezado')),
        c('Adjuntar archivo', 'attach', app('adjunto.agregar')),
        c('Fondo', 'background', app('capas.fondo'), agregarQuitar('capas.fondo', 'capas.quitarFondo')),
        c('Recortar páginas', 'scan', app('pagina.recortar')),
        c('Botón', 'form', app('campo.Boton')),
        c('Vídeo', 'media', plan('V3')),
        c('Sonido', 'media', plan('V3')),
        c('Elementos 3D', 'media', plan('V3')),
        c('Recuadro de artículo', 'header', plan('V3')),
      ],
      { visibles: 8 },
    ),
    s('Otras opciones', [
      c('Combinar archivos', 'combine', herr('combinar')),
      c('Censurar un PDF', 'redact', herr('censurar')),
      c('Preparar formulario', 'form', herr('formulario')),
    ]),
  ],
  organizar: [
    s(null, [
      c('Insertar', 'insert', app('pagina.insertar'), [
        c('Desde un archivo…', 'folderopen', app('pagina.insertar')),
        c('Página en blanco', 'insert', app('pagina.insertarBlanco')),
      ]),
      c('Reemplazar', 'pages', app('pagina.reemplazar')),
      c('Dividir', 'split', app('pagina.dividir'), [
        c('Cada N páginas…', 'split', app('pagina.dividir')),
        c('Por tamaño de archivo…', 'compress', app('pagina.dividirTamano')),
        c('Por marcadores de primer nivel', 'bookmark', app('pagina.dividirMarcadores')),
      ]),
      c('Numeración Bates', 'bates', app('capas.bates')),
      c('Definir parámetros de impresión', 'print', plan('V2')),
      c('Transiciones de página', 'pages', plan('V3')),
      c('Plantillas de página', 'header', plan('V3')),
      c('Imprimir páginas', 'print', app('imprimir')),
      c('Etiquetas de página', 'bookmark', app('pagina.etiquetas')),
      c('Propiedades de página', 'gear', app('pagina.propiedades')),
    ]),
  ],
  ocr: [
    MODIFICAR_PAGINA,
    s('Mejorar archivo', [
      c('Mejorar archivo digitalizado', 'scan', plan('V2'), []),
      c('Mejorar imagen de cámara', 'image', plan('V2'), []),
    ]),
    s('Reconocer texto', [
      c('En este archivo', 'text', app('ocr.reconocer')),
      c('En varios archivos', 'pages', {
        t: 'plan',
        texto: 'OCR de varios archivos a la vez, prevista para la V2 de Plumara.',
      }),
      c('Corregir texto reconocido', 'spell', app('ocr.dudosas')),
      c('Quitar texto reconocido', 'erase', app('ocr.quitar')),
    ]),
    s(null, [c('Numeración Bates', 'bates', app('capas.bates'), [])]),
  ],
  proteger: [
    s(null, [
      c('Proteger con contraseña', 'key', app('seguridad.proteger')),
      c('Quitar información oculta', 'eye', app('ocultos')),
    ]),
    s('Opciones avanzadas', [
      c('Cifrar con certificado', 'cert', plan('V2')),
      c('Cifrar con contraseña', 'key', app('seguridad.proteger')),
      c('Seguridad de documento', 'shield', app('seguridad.estado'), []),
      c('Definir propiedades de seguridad', 'gear', app('seguridad.proteger')),
      c('Crear sobre de seguridad', 'mail', plan('V3')),
      c('Administrar normativas de seguridad', 'shield', plan('V3')),
      c('Quitar seguridad', 'lock', app('seguridad.quitar')),
    ]),
  ],
  censurar: [
    s(null, [
      c('Censurar texto e imágenes', 'redact', app('censura.seleccion')),
      c('Censurar páginas', 'pages', app('censura.paginas')),
      c('Buscar texto y censurar', 'search', app('censura.buscar')),
      c('Establecer propiedades', 'gear', app('censura.propiedades')),
      c('Corregir documento', 'eye', app('ocultos')),
    ]),
  ],
  comprimir: [
    s('Reducir tamaño del archivo', [
      c('Archivo individual', 'compress', app('comprimir.archivo')),
      c('Varios archivos', 'pages', app('comprimir.varios')),
    ]),
    s(null, [
      c('Optimización avanzada', 'gear', app('comprimir.avanzada')),
      c('Páginas digitalizadas optimizadas', 'scan', plan('V2')),
      c('Comprobaciones', 'standards', plan('V2')),
    ]),
  ],
  formulario: [
    s('Agregar campos', [
      c('Campo de texto', 'textbox', app('campo.Texto')),
      c('Casilla de verificación', 'check', app('campo.Casilla')),
      c('Botón de opción', 'circle', app('campo.Opcion')),
      c('Lista desplegable', 'list2', app('campo.Combo')),
      c('Cuadro de lista', 'list', app('campo.Lista')),
      c('Campo de firma', 'sign', app('campo.Firma')),
      c('Botón', 'form', app('campo.Boton')),
    ]),
    s('Otras opciones', [
      c('Borrar formulario', 'erase', app('formulario.borrar')),
      c('Aplanar formulario', 'pages', app('formulario.aplanar')),
      c('Exportar datos…', 'download', app('formulario.exportar')),
      c('Importar datos…', 'upload', app('formulario.importar')),
    ]),
  ],
  comentar: [
    s('Marcar texto', [
      c('Resaltar texto', 'highlight', app('anotar.resaltar')),
      c('Subrayar texto', 'underline', app('anotar.subrayar')),
      c('Tachar texto', 'strike', app('anotar.tachar')),
      c('Reemplazar texto', 'replace', app('anotar.reemplazar')),
      c('Insertar texto', 'caretins', app('anotar.insertar')),
    ]),
    s('Agregar', [
      c('Nota', 'comment', app('anotar.nota')),
      c('Cuadro de texto', 'textbox', app('anotar.cuadro')),
      c('Llamada', 'callout', app('anotar.llamada')),
      c('Texto (máquina de escribir)', 'aa', app('anotar.maquina')),
      c('Sello', 'stamp', herr('sello')),
    ]),
    s('Dibujo', [
      c('Dibujo a mano alzada', 'draw', app('anotar.dibujo')),
      c('Goma de borrar (dibujo)', 'inkerase', app('anotar.goma')),
      c('Línea', 'line', app('anotar.linea')),
      c('Flecha', 'arrow', app('anotar.flecha')),
      c('Rectángulo', 'shapes', app('anotar.rectangulo')),
      c('Elipse', 'circle', app('anotar.elipse')),
    ]),
    s('Otras opciones', [
      c('Propiedades del comentario seleccionado…', 'gear', app('comentarios.propiedades')),
      c('Exportar comentarios (XFDF)…', 'download', app('comentarios.exportar')),
      c('Importar comentarios…', 'upload', app('comentarios.importar')),
      c('Aplanar comentarios', 'pages', app('comentarios.aplanar')),
    ]),
  ],
  sello: [s('Paleta de sellos', [], { tipo: 'paleta' }), s('Otras opciones', [c('Numeración Bates', 'bates', app('capas.bates'))])],
  certificado: [
    s(null, [
      c('Firmar digitalmente', 'sign', app('certificado.firmar')),
      c('Marca de hora', 'clock', app('firmas.sellar')),
      c('Validar todas las firmas', 'check', app('firmas.validar')),
      c('Certificar (firmas visibles)', 'cert', app('certificado.firmar')),
      c('Certificar (firmas invisibles)', 'cert', app('certificado.firmar')),
    ]),
  ],
  impresion: [
    s(
      null,
      [
        'Vista previa de salida',
        'Comprobaciones',
        'Editar objeto',
        'Convertir colores',
        'Vista previa de acoplado',
        'Guardar como PDF/X',
        'Definir parámetros de impresión',
        'Agregar marcas de impresora',
        'Corregir líneas finas',
        'Administrador de tintas',
        'Valores preestablecidos de reventado',
      ].map((e) => c(e, 'printpro', plan('V3'))),
    ),
  ],
  medir: [
    s(null, [
      c('Herramienta de medición', 'measure', plan('V2')),
      c('Herramienta Datos de objeto', 'info', plan('V3')),
      c('Herramienta Ubicación geoespacial', 'measure', plan('V3')),
    ]),
  ],
  acciones: [
    s(
      'Lista de acciones',
      [
        'Hacer accesible',
        'Preparar para distribución',
        'Optimizar para Web y móvil',
        'Optimizar documentos digitalizados',
        'Archivar documentos',
        'Publicar información confidencial',
      ].map((e) => c(e, 'actions', plan('V3'))),
    ),
    s('Añadir y administrar', [
      c('Acciones', 'actions', plan('V3'), []),
      c('Comandos personalizados', 'code', plan('V3'), []),
    ]),
  ],
  accesibilidad: [
    s(
      null,
      [
        'Etiquetar automáticamente PDF',
        'Etiquetar automáticamente los campos',
        'Cambiar opciones de lectura',
        'Comprobar la accesibilidad',
        'Abrir informe de accesibilidad',
        'Identificar campos de formulario',
        'Agregar texto alternativo',
        'Asistente de configuración',
        'Solucionar el orden de lectura',
      ].map((e) => c(e, 'access', plan('V2'))),
    ),
  ],
  estandares: [
    s(null, [
      c('Guardar como PDF/A', 'standards', pendiente('exportar.pdfa')),
      c('Guardar como PDF/X', 'standards', plan('V3')),
      c('Guardar como PDF/E', 'standards', plan('V3')),
      c('Comprobaciones', 'check', plan('V2')),
    ]),
  ],
  indice: [
    s(null, [
      c('Índice completo de texto con catálogo', 'index', plan('V3')),
      c('Administrar índice incrustado', 'index', plan('V3')),
    ]),
  ],
  javascript: [
    s(
      null,
      ['Depurar (desde el inicio)', 'Depurador', 'JavaScripts del documento', 'Todos los JavaScripts', 'Acciones de documento'].map(
        (e) => c(e, 'code', plan('V3')),
      ),
    ),
  ],
};

export const NOTAS = {
  personalizada: 'Las colecciones de herramientas propias llegarán en la V3 de Plumara.',
};
