// Settings of the page layers as the engine takes them, from the values of their dialogs.
import { colorHex } from '../estado/preferencias.js';

// Header and footer text always goes in dark grey, regular weight.
const GRIS = [0.2, 0.2, 0.2];

// The typed margin is in millimetres whatever the unit preference: [top, bottom, left, right].
export function margenesDesdeMm(mm) {
  const m = (Number(mm) * 72) / 25.4;
  return [m, m, 1.5 * m, 1.5 * m];
}

function cfgFilas(arriba, abajo, valores, bates) {
  return {
    arriba,
    abajo,
    tamano: Number(valores.tamano),
    color: GRIS,
    negrita: false,
    margenes: margenesDesdeMm(valores.margen),
    paginas: null,
    bates,
  };
}

export function cfgEncabezado(v) {
  const t = (id) => String(v[id] ?? '');
  return cfgFilas([t('a0'), t('a1'), t('a2')], [t('b0'), t('b1'), t('b2')], v, null);
}

// `pos` names the one slot that carries "<<bates>>": "abajo2" is the footer's right text.
export function cfgBates(v) {
  const arriba = ['', '', ''];
  const abajo = ['', '', ''];
  const pos = String(v.pos ?? 'abajo2');
  (pos.startsWith('abajo') ? abajo : arriba)[Number(pos.slice(-1))] = '<<bates>>';
  const bates = {
    prefijo: String(v.prefijo ?? ''),
    sufijo: String(v.sufijo ?? ''),
    inicio: Number(v.inicio),
    digitos: Number(v.digitos),
  };
  return cfgFilas(arriba, abajo, v, bates);
}

export function cfgMarca(v) {
  return {
    texto: String(v.texto ?? ''),
    tamano: Number(v.tamano),
    color: colorHex(v.color),
    opacidad: Number(v.opacidad) / 100,
    rotacion: Number(v.rotacion),
    delante: !!v.delante,
    negrita: !!v.negrita,
    paginas: null,
  };
}

export function argsFondo(v) {
  return { color: colorHex(v.color), opacidad: Number(v.opacidad) / 100, paginas: null };
}
