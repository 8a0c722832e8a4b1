// The report shown once a comparison ends.

/** @param {import('../servicios/exportar.js').ResultadoComparar} r */
export function textoComparacion(r, soloTexto) {
  const visuales = soloTexto ? '' : `, ${r.visuales} diferencia(s) visual(es)`;
  return (
    `${r.insertados} inserción(es), ${r.eliminados} eliminación(es), ${r.sustituidos} sustitución(es)` +
    `${visuales} · ${r.paginas_antes} → ${r.paginas_despues} páginas. ` +
    'Se han abierto los dos documentos con los cambios anotados.'
  );
}
