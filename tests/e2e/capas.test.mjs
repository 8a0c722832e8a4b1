// Watermark, header and footer, Bates numbers and background from the Edit and Organise panels
// of the real window: the page image shows them, the saved file holds them where outside tools
// read them, and "Quitar" gives the page back.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar, pdfDePrueba } from './arnes.mjs';
import { medirImagenDePagina } from './pagina.mjs';

const estado = (s) => s.ejecutar('return window.plumaraPruebas.estado()');
const activo = async (s) => {
  const e = await estado(s);
  return e.docs.find((d) => d.info.id === e.activo);
};
const hayPregunta = (s) => s.ejecutar('return !!document.querySelector(".pregunta")');

// Clicks the panel entry whose label is `etiqueta` (the last one when several match).
const entrada = (s, etiqueta, dentro = '') =>
  s.ejecutar(
    `const [etiqueta, dentro] = arguments;
     const b = [...document.querySelectorAll(dentro + ' .entrada-herramienta')]
       .filter((e) => e.querySelector('span')?.textContent.trim() === etiqueta).pop();
     if (!b) return false;
     b.click();
     return true;`,
    etiqueta,
    dentro,
  );

// Opens the submenu of `comando` (unless it is open) and runs its `opcion`.
async function menu(s, comando, opcion) {
  const buscar = `const [comando, opcion] = arguments;
    const etiqueta = (e) => e.querySelector('span')?.textContent.trim();
    const b = [...document.querySelectorAll('.entrada-herramienta')].find((e) => etiqueta(e) === comando);`;
  assert.ok(
    await s.ejecutar(`${buscar}
      if (!b) return false;
      if (b.getAttribute('aria-expanded') !== 'true') b.click();
      return true;`, comando, opcion),
    `falta «${comando}»`,
  );
  await esperar(
    () =>
      s.ejecutar(`${buscar}
        const o = [...(b?.parentElement.querySelectorAll('.submenu .entrada-herramienta') ?? [])]
          .find((e) => etiqueta(e) === opcion);
        if (!o) return false;
        o.click();
        return true;`, comando, opcion),
    { que: `«${opcion}» de «${comando}»` },
  );
}

// Sets the dialog's fields as a user types them, then presses its main button.
async function responder(s, valores = {}) {
  await esperar(() => hayPregunta(s), { que: 'la pregunta' });
  await s.ejecutar(
    `for (const [id, v] of Object.entries(arguments[0])) {
       const e = document.getElementById('campo-' + id);
       e.value = v;
       e.dispatchEvent(new Event(e.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
     }`,
    valores,
  );
  await s.ejecutar('document.querySelector(".pregunta .boton-primario").click()');
  await esperar(async () => !(await hayPregunta(s)), { que: 'que se cierre la pregunta' });
}

// The middle row and the top-left pixel of page `p`'s image.
const pixeles = (s, p, revision) =>
  esperar(
    () =>
      medirImagenDePagina(
        s,
        p,
        revision,
        `return {
           fila: Array.from(x.getImageData(0, Math.floor(c.height / 2), c.width, 1).data),
           esquina: Array.from(x.getImageData(3, 3, 1, 1).data).slice(0, 3),
         };`,
      ),
    { que: `la imagen de la página ${p + 1} en la revisión ${revision}` },
  );

const gris = (fila) => {
  for (let i = 0; i < fila.length; i += 4)
    if (Math.abs(fila[i] - fila[i + 1]) < 6 && Math.abs(fila[i + 1] - fila[i + 2]) < 6 && fila[i] > 150 && fila[i] < 240)
      return true;
  return false;
};

async function guardar(s) {
  const revision = (await activo(s)).info.revision;
  await s.ejecutar(`document.querySelector('.area-paginas')?.focus()`);
  await s.pedir('POST', '/actions', {
    actions: [{ type: 'key', id: 'teclado', actions: [
      { type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 's' },
      { type: 'keyUp', value: 's' }, { type: 'keyUp', value: '\uE009' }] }],
  });
  await esperar(async () => {
    const d = await activo(s);
    return d.info.revision === revision && !d.info.modificado;
  }, { que: 'el guardado' });
}

const texto = (ruta, pagina, ...opciones) =>
  execFileSync('pdftotext', [...opciones, '-f', `${pagina}`, '-l', `${pagina}`, ruta, '-'], { encoding: 'utf8' });
const qpdfCheck = (ruta) => {
  try {
    execFileSync('qpdf', ['--check', ruta], { stdio: 'ignore' });
    return 0;
  } catch (e) {
    return e.status;
  }
};
const CARTA = { ancho: 612, alto: 792 };

describe('capas de página en la ventana', { timeout: 280000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  // Opens the file in a new window and picks the tool; the window goes in `ventana.s` at once, so
  // that a failure further on still closes it.
  async function abrir(ventana, nombre, paginas, herramienta) {
    const ruta = (ventana.ruta = entorno.archivo(nombre, pdfDePrueba(paginas)));
    const s = (ventana.s = await entorno.sesion({ args: [ruta] }));
    await esperar(async () => (await activo(s))?.info.paginas.length === paginas.length, { que: 'el documento' });
    await s.ejecutar(
      `const b = [...document.querySelectorAll('.categorias button')].find((e) => e.textContent.trim() === arguments[0]);
       b?.click();`,
      herramienta,
    );
    await esperar(() => s.ejecutar('return !!document.querySelector(".panel-izq")'), { que: 'el panel' });
    return s;
  }

  test('Editar › Marca de agua: gris en el centro de la página; Quitar la devuelve', async () => {
    const v = {};
    try {
      const s = await abrir(v, 'marca.pdf', [CARTA], 'Editar');
      const antes = await pixeles(s, 0, 1);
      assert.equal(antes.error, undefined);
      assert.ok(!gris(antes.fila));
      await menu(s, 'Marca de agua', 'Agregar…');
      await responder(s);
      await esperar(async () => (await activo(s)).info.revision === 2, { que: 'la marca de agua' });
      assert.equal((await activo(s)).info.deshacer, 'Marca de agua');
      assert.ok(gris((await pixeles(s, 0, 2)).fila));
      await s.captura('marca-de-agua');

      await menu(s, 'Marca de agua', 'Quitar');
      await esperar(async () => (await activo(s)).info.revision === 3, { que: 'quitar la marca' });
      assert.equal((await activo(s)).info.deshacer, 'Quitar capas');
      // No grey left on the middle row (the engine tests compare whole renders with pdftoppm).
      assert.ok(!gris((await pixeles(s, 0, 3)).fila));
    } finally {
      await v.s?.cerrar();
    }
  });

  test('Encabezado y pie de página con el pie por defecto: «Página 2 de 3» en el archivo guardado', async () => {
    const v = {};
    try {
      const s = await abrir(v, 'pie.pdf', [CARTA, CARTA, CARTA], 'Editar');
      const { ruta } = v;
      await menu(s, 'Encabezado y pie de página', 'Agregar…');
      await responder(s);
      await esperar(async () => (await activo(s)).info.deshacer === 'Encabezado y pie de página', { que: 'el pie' });
      await guardar(s);
      assert.equal(qpdfCheck(ruta), 0);
      assert.match(texto(ruta, 2, '-layout'), /Página 2 de 3/);
    } finally {
      await v.s?.cerrar();
    }
  });

  test('Organizar › Numeración Bates arriba a la derecha; Quitar desde Editar', async () => {
    const v = {};
    try {
      const s = await abrir(v, 'bates.pdf', [CARTA, CARTA], 'Todas las herramientas');
      const { ruta } = v;
      await esperar(
        () =>
          s.ejecutar(`const b = [...document.querySelectorAll('.lista-herramientas button')]
                        .find((e) => e.textContent.trim() === 'Organizar páginas');
                      b?.click();
                      return !!b;`),
        { que: 'la lista de herramientas' },
      );
      await esperar(() => entrada(s, 'Numeración Bates'), { que: 'Numeración Bates' });
      await responder(s, { prefijo: 'DOC-', digitos: '4', pos: 'arriba2' });
      await esperar(async () => (await activo(s)).info.deshacer === 'Numeración Bates', { que: 'los números' });
      await guardar(s);
      assert.equal(qpdfCheck(ruta), 0);
      const palabra = /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">DOC-0001<\/word>/.exec(
        texto(ruta, 1, '-bbox'),
      );
      assert.ok(palabra, 'DOC-0001 en la página 1');
      assert.ok(Number(palabra[3]) > 612 - 60 && Number(palabra[2]) < 60, `DOC-0001 arriba a la derecha: ${palabra[0]}`);
      assert.match(texto(ruta, 2), /DOC-0002/);

      await s.ejecutar(`[...document.querySelectorAll('.categorias button')].find((e) => e.textContent.trim() === 'Editar')?.click()`);
      await esperar(
        () =>
          s.ejecutar(`return [...document.querySelectorAll('.entrada-herramienta')]
                        .some((e) => e.querySelector('span')?.textContent.trim() === 'Marca de agua')`),
        { que: 'el panel Editar' },
      );
      await menu(s, 'Numeración Bates', 'Quitar');
      await esperar(async () => (await activo(s)).info.deshacer === 'Quitar capas', { que: 'quitar los números' });
      await guardar(s);
      assert.doesNotMatch(texto(ruta, 1), /DOC-/);
    } finally {
      await v.s?.cerrar();
    }
  });

  test('Fondo «#f5f1e6» en la esquina de la página; Quitar la deja blanca', async () => {
    const v = {};
    try {
      const s = await abrir(v, 'fondo.pdf', [CARTA], 'Editar');
      await menu(s, 'Fondo', 'Agregar…');
      await responder(s, { color: '#f5f1e6' });
      await esperar(async () => (await activo(s)).info.deshacer === 'Fondo', { que: 'el fondo' });
      assert.deepEqual((await pixeles(s, 0, 2)).esquina, [245, 241, 230]);
      await menu(s, 'Fondo', 'Quitar');
      await esperar(async () => (await activo(s)).info.revision === 3, { que: 'quitar el fondo' });
      assert.deepEqual((await pixeles(s, 0, 3)).esquina, [255, 255, 255]);
    } finally {
      await v.s?.cerrar();
    }
  });
});
