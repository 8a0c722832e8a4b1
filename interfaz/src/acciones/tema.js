// Light and dark appearance: "sistema" leaves the choice to the style sheet's media query.
import { CLAVES, guardarLocal } from '../estado/almacen.js';
import { fijarPreferencias, preferencias } from '../estado/preferencias.js';
import { fijarEstado, leerEstado } from '../estado/tienda.js';
import { enMotor, ventana } from '../servicios.js';

export function atributoTema(tema) {
  if (tema === 'sistema') return null;
  return tema === 'oscuro' ? 'dark' : 'light';
}

export function aplicarTema() {
  const tema = preferencias.general.tema;
  if (leerEstado().tema !== tema) fijarEstado({ tema });
  const raiz = document.documentElement;
  const valor = atributoTema(tema);
  if (valor == null) raiz.removeAttribute('data-theme');
  else raiz.setAttribute('data-theme', valor);
  // The shell's own dialogs follow the page.
  if (enMotor) ventana.temaApp(valor == null ? null : tema).catch(() => {});
}

export function fijarTema(tema) {
  fijarEstado({ tema });
  guardarLocal(CLAVES.tema, tema);
  fijarPreferencias('general', { tema });
  aplicarTema();
}
