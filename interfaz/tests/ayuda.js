// Shared test helpers: a fresh store and preferences, a scriptable service object.
import { vi } from 'vitest';
import { fijarServicios } from '../src/servicios.js';
import { leerEstado, reiniciarEstado, suscribir } from '../src/estado/tienda.js';
import { recargarPreferencias } from '../src/estado/preferencias.js';

export function info(id, extra = {}) {
  return {
    id,
    nombre: `doc${id}.pdf`,
    ruta: `/tmp/doc${id}.pdf`,
    paginas: [{ ancho: 612, alto: 792, etiqueta: null }],
    revision: 1,
    modificado: false,
    deshacer: null,
    rehacer: null,
    protegido: false,
    restringido: false,
    ...extra,
  };
}

// A service object whose functions are mocks; any not given rejects like an unknown command.
export function servicios(funciones = {}) {
  const s = new Proxy(
    { ...funciones },
    {
      get(t, k) {
        if (k === 'then' || typeof k === 'symbol') return undefined;
        if (!(k in t)) t[k] = vi.fn(() => Promise.reject(`Command ${String(k)} not found`));
        return t[k];
      },
    },
  );
  fijarServicios(s, true);
  return s;
}

export function reiniciar() {
  recargarPreferencias();
  reiniciarEstado();
}

// Resolves with the next question shown; answers it with a button and values.
export function siguientePregunta() {
  return new Promise((resolver) => {
    const previa = leerEstado().dialogo;
    const quitar = suscribir((e) => {
      if (e.dialogo && e.dialogo !== previa) {
        quitar();
        resolver(e.dialogo);
      }
    });
  });
}

// Answers questions in order with [button, values] pairs; records the questions seen.
export function responder(respuestas) {
  const vistas = [];
  let i = 0;
  const quitar = suscribir((e) => {
    const d = e.dialogo;
    if (!d || vistas.includes(d)) return;
    vistas.push(d);
    const [boton, valores] = respuestas[i++] ?? [null, {}];
    queueMicrotask(() => d.responder(boton, valores));
  });
  return { vistas, quitar };
}
