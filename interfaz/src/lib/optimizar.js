// The report of a compression as the user reads it.

const MB = 1048576;

// From one MB on, megabytes with two decimals; below, whole kilobytes (at least 1). Decimal comma.
export function tamanoLegible(bytes) {
  const t = bytes >= MB ? `${(bytes / MB).toFixed(2)} MB` : `${Math.max(1, Math.round(bytes / 1024))} KB`;
  return t.replace('.', ',');
}

// "Antes: … · Después: … (−NN %) · Imágenes reducidas: N", with the untouched images when any.
export function lineaInforme(inf) {
  const p = inf.tamano_antes === 0 ? 0 : Math.round((1 - inf.tamano_despues / inf.tamano_antes) * 100);
  // A saving shows with the minus sign (U+2212); a growth with "+".
  const cambio = p >= 0 ? `\u2212${Math.abs(p)}` : `+${-p}`;
  let t =
    `Antes: ${tamanoLegible(inf.tamano_antes)} · Después: ${tamanoLegible(inf.tamano_despues)} ` +
    `(${cambio} %) · Imágenes reducidas: ${inf.imagenes_reducidas}`;
  if (inf.imagenes_omitidas) t += ` · sin tocar: ${inf.imagenes_omitidas}`;
  return t;
}

// The file name of a path, after its last slash or backslash.
export const nombreDeRuta = (ruta) => ruta.slice(Math.max(ruta.lastIndexOf('/'), ruta.lastIndexOf('\\')) + 1);

// One part per compressed file, joined with " | ".
export function informeVarios(archivos) {
  return archivos.map((a) => `${nombreDeRuta(a.origen)}: ${lineaInforme(a.informe)}`).join(' | ');
}
