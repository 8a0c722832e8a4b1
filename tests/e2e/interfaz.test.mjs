// The interface's document life in the real window: tabs, the password prompt, the unsaved-changes
// question, and the session and recent list after a restart.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar } from './arnes.mjs';
import { pdfConTextos } from './pdf_textos.mjs';

const pestanas = (s) => s.ejecutar('return [...document.querySelectorAll(".pestana .nombre")].map(e => e.textContent)');
const primeraImagenCargada = (s) =>
  s.ejecutar(`const i = document.querySelector('.pagina[data-pagina="1"] img.imagen-pagina');
              return !!i && i.complete && i.naturalWidth > 0;`);

// Types into the question's first field (when texto is given) and presses a button; answers the
// question's title and text.
async function responder(s, texto, boton) {
  await esperar(() => s.ejecutar('return !!document.querySelector(".pregunta")'), { que: 'la pregunta' });
  return s.ejecutar(
    `const [texto, boton] = arguments;
     const d = document.querySelector('.pregunta');
     const t = d.querySelector('h2').textContent + '|' + (d.querySelector('.texto-pregunta')?.textContent ?? '');
     const c = d.querySelector('input');
     if (c && texto != null) { c.value = texto; c.dispatchEvent(new Event('input', { bubbles: true })); }
     [...d.querySelectorAll('.botones button')].find((b) => b.textContent === boton).click();
     return t;`,
    texto,
    boton,
  );
}

describe('interfaz: documentos en pestañas', { timeout: 240000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  test('abre un PDF generado y muestra su pestaña y su primera página', async () => {
    const pdf = entorno.archivo('Informe anual.pdf', pdfConTextos([['Primera página'], ['Segunda']]));
    const s = await entorno.sesion({ args: [pdf] });
    try {
      await esperar(async () => (await pestanas(s)).length === 1, { que: 'la pestaña' });
      assert.deepEqual(await pestanas(s), ['Informe anual.pdf']);
      await esperar(() => primeraImagenCargada(s), { que: 'la imagen de la primera página' });
      await esperar(
        () => s.ejecutar(`return document.fonts.status === 'loaded' && [...document.images].every((i) => i.complete)`),
        { que: 'las letras y las imágenes cargadas' },
      );
      await s.captura('ventana-principal');
    } finally {
      await s.cerrar();
    }
  });

  test('un PDF protegido pide la contraseña y se abre con ella', async () => {
    const plano = entorno.archivo('plano.pdf', pdfConTextos([['Secreto']]));
    const protegido = join(entorno.carpeta, 'Protegido.pdf');
    execFileSync('qpdf', ['--encrypt', 'abre', 'dueno', '256', '--', plano, protegido]);
    const s = await entorno.sesion({ args: [protegido] });
    try {
      assert.equal(await responder(s, 'mala', 'Abrir'), 'Documento protegido|Protegido.pdf está protegido con contraseña.');
      // The second prompt says the password was wrong and starts with an empty field.
      await esperar(
        () => s.ejecutar('return document.querySelector(".texto-pregunta")?.textContent.endsWith("La contraseña no es correcta.")'),
        { que: 'la segunda pregunta' },
      );
      assert.equal(await s.ejecutar('return document.querySelector(".pregunta input").value'), '');
      await responder(s, 'abre', 'Abrir');
      await esperar(async () => (await pestanas(s)).length === 1, { que: 'la pestaña' });
      await esperar(() => primeraImagenCargada(s), { que: 'la primera página' });
    } finally {
      await s.cerrar();
    }
  });

  test('cerrar una pestaña con cambios y responder Cancelar la mantiene', async () => {
    const pdf = entorno.archivo('cambiado.pdf', pdfConTextos([['Uno']]));
    const s = await entorno.sesion({ args: [pdf] });
    try {
      await esperar(async () => (await pestanas(s)).length === 1, { que: 'la pestaña' });
      // No command that changes a document exists yet: the page's store marks it changed.
      await s.ejecutar('plumaraPruebas.marcarModificado(plumaraPruebas.estado().activo)');
      await esperar(() => s.ejecutar('return !!document.querySelector(".punto-modificado")'), { que: 'el punto' });
      await s.ejecutar('document.querySelector(".pestana .cerrar").click()');
      assert.equal(
        await responder(s, null, 'Cancelar'),
        'Cambios sin guardar|¿Quieres guardar los cambios de «cambiado.pdf» antes de cerrarlo?',
      );
      // Cancelled: once the page has handled the answer and what it asked for, nothing has closed.
      await s.asentar();
      assert.deepEqual(await pestanas(s), ['cambiado.pdf']);
    } finally {
      await s.cerrar();
    }
  });

  test('cerrar la ventana con cambios pregunta; Cancelar la mantiene y No guardar la cierra', async () => {
    const pdf = entorno.archivo('ventana.pdf', pdfConTextos([['Uno']]));
    const s = await entorno.sesion({ args: [pdf] });
    try {
      await esperar(async () => (await pestanas(s)).length === 1, { que: 'la pestaña' });
      await s.ejecutar('plumaraPruebas.marcarModificado(plumaraPruebas.estado().activo)');
      await entorno.x11('cerrar');
      assert.equal(
        await responder(s, null, 'Cancelar'),
        'Cambios sin guardar|¿Quieres guardar los cambios de «ventana.pdf» antes de cerrarlo?',
      );
      // As above; a window the page wrongly closed is gone once the program has handled that.
      await s.asentar();
      await entorno.atendido().catch(() => {});
      assert.equal((await entorno.ventanas()).length, 1);
      assert.deepEqual(await pestanas(s), ['ventana.pdf']);
      await entorno.x11('cerrar');
      await responder(s, null, 'No guardar');
      await esperar(async () => (await entorno.ventanas()).length === 0, { que: 'que la ventana se cierre' });
    } finally {
      await s.cerrar().catch(() => {});
    }
  });

  test('al reiniciar vuelven la sesión y la lista de recientes', async () => {
    const a = entorno.archivo('a.pdf', pdfConTextos([['A']]));
    const b = entorno.archivo('b.pdf', pdfConTextos([['B']]));
    const primera = await entorno.sesion({ args: [a, b] });
    try {
      await esperar(async () => (await pestanas(primera)).length === 2, { que: 'dos pestañas' });
      await primera.ejecutar(`localStorage.setItem('plumara.prefs', JSON.stringify({ documentos: { restaurarSesion: true } }))`);
    } finally {
      await primera.cerrar();
    }
    const s = await entorno.sesion();
    try {
      await esperar(async () => (await pestanas(s)).length >= 2, { que: 'la sesión restaurada' });
      assert.deepEqual(await pestanas(s), ['a.pdf', 'b.pdf']);
      const recientes = await s.ejecutar('return plumaraPruebas.estado().recientes.map((r) => r.ruta)');
      assert.deepEqual(recientes.slice(0, 2), [b, a]);
    } finally {
      await s.cerrar();
    }
  });
});
