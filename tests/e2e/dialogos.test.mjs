// The native dialogs the page asks for open in front of the window with the page's title, and a
// dismissed dialog answers as cancelled: no files, no destination, not the first button.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Entorno, esperar } from './arnes.mjs';

let entorno;
let sesion;

before(async () => {
  entorno = await Entorno.iniciar();
  sesion = await entorno.sesion();
});

after(async () => {
  await sesion?.cerrar();
  await entorno?.cerrar();
});

test('cada diálogo cerrado sin elegir contesta como cancelado', { timeout: 120000 }, async () => {
  const casos = [
    ['plugin:dialog|open', { titulo: 'Abrir prueba', multiple: true, directorio: false, carpeta: entorno.carpeta,
      filtros: [{ nombre: 'Documentos PDF', extensiones: ['pdf'] }] }, 'Abrir prueba', []],
    ['plugin:dialog|open', { titulo: 'Elegir carpeta', multiple: false, directorio: true, carpeta: null, filtros: [] },
      'Elegir carpeta', []],
    ['plugin:dialog|save', { titulo: 'Guardar como', nombre: 'Informe.pdf', carpeta: entorno.carpeta,
      filtros: [{ nombre: 'Documentos PDF', extensiones: ['pdf'] }] }, 'Guardar como', null],
    ['plugin:dialog|message', { mensaje: '¿Seguro?', titulo: 'Confirmar', tipo: 'warning',
      botones: ['Aceptar', 'Cancelar'] }, 'Confirmar', false],
  ];
  for (const [orden, args, titulo, esperado] of casos) {
    const respuesta = sesion.invocar(orden, args);
    const dialogo = await esperar(
      async () => (await entorno.ventanas()).find((v) => v.dialogo),
      { que: `el diálogo de ${orden}` },
    );
    assert.equal(dialogo.titulo, titulo, orden);
    await entorno.x11('cerrar-dialogo');
    assert.deepEqual(await respuesta, { ok: esperado }, orden);
    await esperar(async () => !(await entorno.ventanas()).some((v) => v.dialogo), {
      que: 'que el diálogo desaparezca',
    });
  }
});
