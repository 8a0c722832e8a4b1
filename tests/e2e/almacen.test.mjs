// The page's local storage outlives the program: a value written in one run is there in the next.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { join } from 'node:path';

import { Entorno, esperar } from './arnes.mjs';
import { enDisco } from './pagina.mjs';

let entorno;

before(async () => {
  entorno = await Entorno.iniciar();
});

after(async () => {
  await entorno?.cerrar();
});

test('el almacenamiento local persiste entre ejecuciones', { timeout: 120000 }, async () => {
  const valor = `prueba-${Date.now()}`;
  const primera = await entorno.sesion();
  await primera.ejecutar(`localStorage.setItem('plumara.prueba', arguments[0]); return null`, valor);
  // WebKit writes local storage in the background: the program is ended once it is on disk.
  await esperar(() => enDisco(join(entorno.carpeta, 'datos'), valor), { que: 'el valor escrito en disco' });
  await primera.cerrar();

  const segunda = await entorno.sesion();
  try {
    assert.equal(await segunda.ejecutar(`return localStorage.getItem('plumara.prueba')`), valor);
  } finally {
    await segunda.cerrar();
  }
});
