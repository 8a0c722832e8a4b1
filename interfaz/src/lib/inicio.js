// Texts of the home screen and of the combine list: greeting, sizes, when a file was opened and
// where it lives.

export function saludo(fecha = new Date()) {
  const h = fecha.getHours();
  if (h < 6) return 'Buenas noches';
  if (h < 14) return 'Buenos días';
  if (h < 21) return 'Buenas tardes';
  return 'Buenas noches';
}

const MB = 1048576;
const coma = (t) => t.replace('.', ',');

// From 1 MB on, megabytes with one decimal; below, kilobytes rounded, at least 1.
export function textoTamano(bytes) {
  if (bytes >= MB) return `${coma((bytes / MB).toFixed(1))} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

const hora = (f) => f.toLocaleTimeString('es-ES', { hour: '2-digit', minute: '2-digit' });
const mismoDia = (a, b) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

// `abierto` and `ahora` in milliseconds since 1970; days are local calendar days.
export function textoAbierto(abierto, ahora = Date.now()) {
  const segundos = (ahora - abierto) / 1000;
  if (segundos < 60) return 'Ahora';
  if (segundos < 3600) return `Hace ${Math.round(segundos / 60)} min`;
  const f = new Date(abierto);
  if (mismoDia(f, new Date(ahora))) return `Hoy, ${hora(f)}`;
  if (mismoDia(f, new Date(ahora - 86400000))) return `Ayer, ${hora(f)}`;
  return f.toLocaleDateString('es-ES', { day: 'numeric', month: 'short' });
}

// The last three folders of a path, joined by " › "; an account's own folder hides its owner.
export function textoUbicacion(ruta) {
  let partes = String(ruta).split(/[\\/]/).filter(Boolean).slice(0, -1);
  if (partes.some((p) => p === 'Users' || p === 'home')) partes = partes.slice(2);
  const ultimas = partes.slice(-3);
  return ultimas.length ? ultimas.join(' › ') : '/';
}

// The rows of the chosen list: every recent file, or the recent files that are starred.
export function filasInicio(recientes, destacados, lista) {
  if (lista === 'destacados') return recientes.filter((r) => destacados.includes(r.ruta));
  return recientes;
}
