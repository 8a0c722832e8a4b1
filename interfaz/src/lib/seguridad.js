// Permission choices as the user reads them, and the security status text.

export const IMPRESION = [
  ['AltaResolucion', 'Alta resolución'],
  ['BajaResolucion', 'Baja resolución (150 ppp)'],
  ['No', 'Ninguna'],
];

export const CAMBIOS = [
  ['Todos', 'Cualquiera excepto extraer páginas'],
  ['Comentarios', 'Comentar, rellenar formularios y firmar'],
  ['Formularios', 'Rellenar formularios y firmar'],
  ['Paginas', 'Insertar, eliminar y girar páginas'],
  ['Ninguno', 'Ninguno'],
];

const etiqueta = (tabla, valor) => tabla.find(([v]) => v === valor)?.[1] ?? String(valor);
const permitido = (si) => (si ? 'permitido' : 'no permitido');

/** @param {import('../servicios/seguridad.js').EstadoSeguridad} e */
export function textoEstadoSeguridad(e) {
  if (!e.protegido) return 'Sin seguridad: cualquiera puede abrir, imprimir, copiar y modificar el documento.';
  const p = e.permisos;
  const partes = [
    `Método: ${e.metodo ?? 'desconocido'}`,
    `Contraseña de apertura: ${e.requiere_apertura ? 'sí' : 'no'}`,
    `Impresión: ${etiqueta(IMPRESION, p.impresion)}`,
    `Cambios permitidos: ${etiqueta(CAMBIOS, p.cambios)}`,
    `Copiar contenido: ${permitido(p.copiar)}`,
    `Lectores de pantalla: ${permitido(p.accesibilidad)}`,
  ];
  if (e.restringe) {
    partes.push(
      e.permisos_desbloqueados
        ? 'Permisos desbloqueados con la contraseña de permisos.'
        : 'Para cambiar algo restringido se pedirá la contraseña de permisos.',
    );
  }
  return partes.join(' · ');
}
