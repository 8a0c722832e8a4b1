// What the page knows about the system it runs on.

export function esMacEn(plataforma = '', agente = '') {
  return plataforma.includes('Mac') || agente.includes('Mac OS X');
}

export const esMac = esMacEn(globalThis.navigator?.platform ?? '', globalThis.navigator?.userAgent ?? '');

export function nombreSistemaEn(plataforma = '', agente = '') {
  if (esMacEn(plataforma, agente)) return 'macOS';
  if (plataforma.startsWith('Win') || agente.includes('Windows')) return 'Windows';
  return 'Linux';
}

export const nombreSistema = nombreSistemaEn(
  globalThis.navigator?.platform ?? '',
  globalThis.navigator?.userAgent ?? '',
);

export const VERSION = '1.26.1128';
export const BUILD = '2339';
