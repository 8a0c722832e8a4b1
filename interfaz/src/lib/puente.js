// The bridge to the desktop shell: commands go out as script messages answered with JSON text,
// events come in as "plumara:evento" window events.

export function enMotor() {
  return !!globalThis.window?.webkit?.messageHandlers?.plumara;
}

// Resolves with the command's value or rejects with the bare error text, so that codes such as
// "CONTRASENA" arrive unchanged.
export async function invocar(orden, args = {}) {
  const respuesta = await window.webkit.messageHandlers.plumara.postMessage({ orden, args });
  let valor;
  try {
    valor = typeof respuesta === 'string' ? JSON.parse(respuesta) : respuesta;
  } catch {
    throw `respuesta ilegible de la orden «${orden}»`;
  }
  if (valor && typeof valor === 'object' && 'error' in valor) throw String(valor.error);
  return valor && typeof valor === 'object' && 'ok' in valor ? valor.ok : null;
}

export function escuchar(nombre, fn) {
  const manejador = (e) => {
    if (e.detail?.nombre === nombre) fn(e.detail.datos);
  };
  window.addEventListener('plumara:evento', manejador);
  return () => window.removeEventListener('plumara:evento', manejador);
}
