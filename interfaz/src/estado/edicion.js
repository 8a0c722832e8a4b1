// The edit tool's own small store: placement mode, selected object, crop, new text box, styled
// runs, fonts and the format for new text. Read through `useEdicion(selector)`.
import { useEffect, useReducer, useRef } from 'preact/hooks';

const FORMATO = {
  familia: 'Source Sans 3',
  tam: 12,
  color: [22, 24, 29, 255],
  negrita: false,
  cursiva: false,
  subrayado: false,
  alineacion: 'izquierda',
  interlineado: 1.2,
};

function inicial() {
  return {
    modo: null,
    archivoImagen: null,
    sel: null,
    recorte: null,
    nuevo: null,
    formato: { ...FORMATO, color: [...FORMATO.color] },
    rico: null,
    fuentes: null,
    ocupado: false,
  };
}

let estado = inicial();
const suscriptores = new Set();

export const leerEdicion = () => estado;

export function fijarEdicion(cambio) {
  const parcial = typeof cambio === 'function' ? cambio(estado) : cambio;
  estado = { ...estado, ...parcial };
  for (const fn of [...suscriptores]) fn(estado);
}

export function suscribirEdicion(fn) {
  suscriptores.add(fn);
  return () => suscriptores.delete(fn);
}

export function useEdicion(selector = (e) => e) {
  const [, forzar] = useReducer((n) => n + 1, 0);
  const sel = useRef(selector);
  sel.current = selector;
  const ultimo = useRef();
  const valor = selector(estado);
  ultimo.current = valor;
  useEffect(() => {
    const revisar = (e) => {
      if (!Object.is(sel.current(e), ultimo.current)) forzar();
    };
    revisar(estado);
    return suscribirEdicion(revisar);
  }, []);
  return valor;
}

// When another tool takes the panel: everything but the format and the fonts.
export function reiniciarHerramienta() {
  fijarEdicion({ modo: null, archivoImagen: null, sel: null, recorte: null, nuevo: null, rico: null });
}

// For tests: the store as at page load.
export function reiniciarEdicion() {
  estado = inicial();
  for (const fn of [...suscriptores]) fn(estado);
}
