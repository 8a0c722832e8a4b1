// Pure helpers of the redaction panel.

// The patterns the search knows, in the order of their check boxes.
export const PATRONES = [
  ['Correo', 'Direcciones de correo'],
  ['Telefono', 'Números de teléfono'],
  ['DniNie', 'DNI / NIE'],
  ['Iban', 'IBAN'],
  ['Tarjeta', 'Tarjetas de crédito'],
];

// Character boxes merged into line boxes; each box is compared with the last merged one only.
export function fusionarCajas(cajas) {
  const r = [];
  for (const c of cajas) {
    if (!(c[2] > c[0])) continue;
    const h = c[3] - c[1];
    const u = r[r.length - 1];
    if (u && Math.abs(u[1] - c[1]) < 0.5 * h && c[0] - u[2] < 1.5 * h) {
      u[0] = Math.min(u[0], c[0]);
      u[1] = Math.min(u[1], c[1]);
      u[2] = Math.max(u[2], c[2]);
      u[3] = Math.max(u[3], c[3]);
    } else {
      r.push([...c]);
    }
  }
  return r;
}

// "#rrggbb" as [r, g, b] from 0 to 1 (black when unreadable).
export function rgbDeHex(hex) {
  const m = /^#?([0-9a-f]{6})$/i.exec(String(hex ?? '').trim());
  if (!m) return [0, 0, 0];
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255].map((v) => v / 255);
}

// The look of new marks from the preferences group `censura`.
export function aparienciaDe(prefs) {
  const texto = String(prefs?.texto ?? '').trim();
  const tamano = Number(prefs?.tamano);
  return {
    relleno: rgbDeHex(prefs?.relleno ?? '#000000'),
    texto: texto || null,
    tamano: Number.isFinite(tamano) && tamano > 0 ? tamano : 9,
  };
}

// One whole-page zone per page index, labelled from 1.
export function zonasDePaginas(indices, tamanos) {
  return indices.map((p) => ({ pagina: p, cajas: [[0, 0, tamanos[p].ancho, tamanos[p].alto]], texto: `Página ${p + 1}` }));
}

export function textoInforme(i) {
  let t =
    `Caracteres eliminados: ${i.glifos_eliminados} · operaciones de texto quitadas: ${i.operadores_eliminados_enteros}` +
    ` · imágenes modificadas: ${i.imagenes_modificadas}, eliminadas: ${i.imagenes_eliminadas}` +
    ` · trazados eliminados: ${i.trazados_eliminados} · comentarios eliminados: ${i.anotaciones_eliminadas}.`;
  if (i.avisos?.length) t += ` Avisos: ${i.avisos.join(' · ')}`;
  return `${t} Guarda el documento para que sea definitivo.`;
}

// What a marked zone shows in the list.
export const etiquetaZona = (z) => (z.texto ? z.texto : `${z.cajas.length} zona(s)`);
