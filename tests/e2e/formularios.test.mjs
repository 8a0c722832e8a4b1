// Forms in the real window: filling the live controls and reading the saved file back, drawing and
// deleting a field in the form tool, flattening, and the form data through an XFDF file chosen in
// the native dialogs. The page is driven with WebDriver actions, the native dialogs with real X
// events; the saved files are read with qpdf and pdftotext.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar } from './arnes.mjs';
import { pdfDeObjetos } from './pdf_textos.mjs';
import {
  activo,
  arrastrar,
  avisos,
  campo,
  clic,
  enPantalla,
  hay,
  medirImagenDePagina,
  pregunta,
  pulsar,
  responderPregunta,
  teclas,
  texto,
} from './pagina.mjs';

// One 612 × 792 page with a text field "nombre", a check box "acepto" (states Yes and Off) and a
// combo box "pais", each with a printed label on its left.
function formularioDePrueba() {
  const caja = (ancho, alto, flujo) => ({
    dic: `/Type /XObject /Subtype /Form /BBox [0 0 ${ancho} ${alto}] /Resources << >>`,
    flujo,
  });
  const etiquetas = [
    ['Nombre', 656],
    ['Acepto', 604],
    ['Pais', 556],
  ]
    .map(([t, y]) => `BT /F1 12 Tf 72 ${y} Td (${t}) Tj ET`)
    .join('\n');
  const objetos = [
    null,
    '<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> ' +
      '/Contents 6 0 R /Annots [7 0 R 8 0 R 9 0 R] >>',
    '<< /Fields [7 0 R 8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    { dic: '', flujo: etiquetas },
    '<< /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /Rect [150 650 400 674] /F 4 /DA (/Helv 12 Tf 0 g) /P 3 0 R >>',
    '<< /Type /Annot /Subtype /Widget /FT /Btn /T (acepto) /Rect [150 600 168 618] /F 4 /V /Off /AS /Off ' +
      '/DA (/Helv 0 Tf 0 g) /MK << /CA (4) >> /AP << /N << /Yes 10 0 R /Off 11 0 R >> >> /P 3 0 R >>',
    '<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (pais) /Opt [(Chile) (Mexico) (Peru)] ' +
      '/Rect [150 550 330 570] /F 4 /DA (/Helv 12 Tf 0 g) /P 3 0 R >>',
    caja(18, 18, 'q 0 g 3 3 12 12 re f Q'),
    caja(18, 18, ''),
  ];
  return pdfDeObjetos(objetos);
}

const escribir = (s, cadena) =>
  s.pedir('POST', '/actions', {
    actions: [{ type: 'key', id: 'teclado', actions: [...cadena].flatMap((c) => [{ type: 'keyDown', value: c }, { type: 'keyUp', value: c }]) }],
  });

// The centre of a field's control (or preparation box) in viewport pixels, once it stays put.
async function centroDe(s, selector) {
  let antes = null;
  return esperar(
    async () => {
      const ahora = await s.ejecutar(
        `const e = document.querySelector(arguments[0]);
         if (!e) return null;
         const r = e.getBoundingClientRect();
         return [r.left + r.width / 2, r.top + r.height / 2];`,
        selector,
      );
      const quieto = ahora && antes && Math.abs(ahora[0] - antes[0]) < 0.5 && Math.abs(ahora[1] - antes[1]) < 0.5;
      antes = ahora;
      return quieto ? ahora : null;
    },
    { cada: 350, que: `${selector} quieto` },
  );
}

const control = (nombre) => `.control-campo[data-campo="${nombre}"]`;
const valorControl = (s, nombre) =>
  s.ejecutar(
    `const e = document.querySelector(arguments[0]);
     return e ? (e.tagName === 'BUTTON' ? e.getAttribute('aria-checked') : e.value) : null;`,
    control(nombre),
  );
const revision = async (s) => (await activo(s)).info.revision;

// Dark pixels of page 1's image of the current revision inside a view box [x0, y0, x1, y1]
// (points, y down).
async function tinta(s, caja) {
  const rev = await revision(s);
  const medida = `const esc = c.width / 612;
    const [x0, y0, x1, y1] = ${JSON.stringify(caja)}.map((v) => Math.round(v * esc));
    const d = x.getImageData(x0, y0, x1 - x0, y1 - y0).data;
    let n = 0;
    for (let k = 0; k < d.length; k += 4) if (d[k] + d[k + 1] + d[k + 2] < 300) n++;
    return n;`;
  return esperar(() => medirImagenDePagina(s, 0, rev, medida), { que: 'la imagen de la página' });
}

const CAJA_NOMBRE = [150, 118, 400, 142];

describe('formularios en la ventana', { timeout: 290000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  async function abrir(nombre, herramienta) {
    const ruta = entorno.archivo(nombre, formularioDePrueba());
    const s = await entorno.sesion({ args: [ruta] });
    await esperar(async () => (await activo(s))?.info.ruta === ruta, { que: 'el documento' });
    await esperar(() => hay(s, '.pagina[data-pagina="1"] img'), { que: 'la página' });
    await elegir(s, herramienta);
    return { s, ruta };
  }

  async function elegir(s, herramienta) {
    await esperar(() => clic(s, '.categorias button', 'Todas las herramientas'), { que: 'las categorías' });
    await esperar(() => clic(s, '.lista-herramientas button', herramienta), { que: herramienta });
  }

  const guardar = async (s) => {
    await teclas(s, 's', true);
    await esperar(async () => !(await activo(s)).info.modificado, { que: 'el guardado' });
  };

  // Types into the text field with real keys and leaves it with Tab.
  async function escribirEnNombre(s, valor) {
    const rev = await revision(s);
    await pulsar(s, await centroDe(s, control('nombre')));
    await esperar(() => s.ejecutar('return document.activeElement?.dataset.campo === "nombre"'), { que: 'el foco en «nombre»' });
    await escribir(s, valor);
    await teclas(s, '\uE004');
    await esperar(async () => (await revision(s)) > rev, { que: `el valor «${valor}» (avisos: ${await avisos(s)})` });
  }

  test('Rellenar y firmar: texto, casilla y desplegable se guardan, vuelven a los controles y se ven sin herramienta', async () => {
    const abierto = await abrir('solicitud.pdf', 'Rellenar y firmar');
    const { s, ruta } = abierto;
    try {
      await esperar(() => hay(s, control('nombre')), { que: 'los controles' });
      assert.equal(await texto(s, '.cuenta-campos'), '3 campos detectados · 0 rellenados');
      // Leaving the field unchanged sends nothing.
      await pulsar(s, await centroDe(s, control('nombre')));
      await teclas(s, '\uE004');
      // Once the page has handled the keys and what it asked for, a wrong change would show.
      await s.asentar();
      assert.equal(await revision(s), 1);
      await escribirEnNombre(s, 'Ana Perez');
      let rev = await revision(s);
      await pulsar(s, await centroDe(s, control('acepto')));
      await esperar(async () => (await revision(s)) > rev, { que: 'la casilla' });
      await esperar(async () => (await valorControl(s, 'acepto')) === 'true', { que: 'la casilla marcada' });
      rev = await revision(s);
      await s.ejecutar(
        `const l = document.querySelector(arguments[0]);
         l.value = 'Mexico';
         l.dispatchEvent(new Event('change', { bubbles: true }));`,
        control('pais'),
      );
      await esperar(async () => (await revision(s)) > rev, { que: 'el desplegable' });
      await esperar(async () => (await texto(s, '.cuenta-campos')) === '3 campos detectados · 3 rellenados', { que: 'la cuenta' });
      await s.captura('formularios-rellenar');
      await guardar(s);
      // Close the tab and open the file again from the home screen's recent list.
      await s.ejecutar('document.querySelector(".pestana .cerrar").click()');
      await esperar(async () => (await activo(s)) == null, { que: 'la pestaña cerrada' });
      await esperar(
        () =>
          s.ejecutar(
            `const f = [...document.querySelectorAll('.tabla-recientes tbody tr')].find((t) => t.querySelector('.nombre').textContent === 'solicitud.pdf');
             if (!f) return false;
             f.click();
             return true;`,
          ),
        { que: 'el reciente' },
      );
      await esperar(async () => (await activo(s))?.info.ruta === ruta, { que: 'el documento otra vez' });
      await elegir(s, 'Rellenar y firmar');
      await esperar(async () => (await valorControl(s, 'nombre')) === 'Ana Perez', { que: 'el texto de vuelta' });
      assert.equal(await valorControl(s, 'acepto'), 'true');
      assert.equal(await valorControl(s, 'pais'), 'Mexico');
      // Without the tool the page image itself shows the value.
      await s.ejecutar(`document.querySelector('.panel-izq header button[title="Cerrar"]').click(); return null;`);
      await esperar(async () => !(await hay(s, '.control-campo')), { que: 'los controles fuera' });
      assert.ok((await tinta(s, CAJA_NOMBRE)) > 30, 'el valor no se ve en la imagen de la página');
    } finally {
      await s.cerrar();
    }
    const textoPdf = execFileSync('pdftotext', [ruta, '-'], { encoding: 'utf8' });
    assert.match(textoPdf, /Ana Perez/);
    assert.match(textoPdf, /Mexico/);
    const j = JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=acroform', ruta], { encoding: 'utf8' }));
    const valores = Object.fromEntries(j.acroform.fields.map((f) => [f.fullname, f.value]));
    assert.deepEqual(valores, { nombre: 'u:Ana Perez', acepto: '/Yes', pais: 'u:Mexico' });
  });

  test('Preparar formulario: un campo dibujado sale en «Campos (n)» y «Eliminar un campo…» lo quita', async () => {
    const abierto = await abrir('preparar.pdf', 'Preparar formulario');
    const { s } = abierto;
    try {
      await esperar(async () => (await texto(s, '.lista-campos h3')) === 'Campos (3)', { que: 'la lista' });
      assert.equal(await s.ejecutar('return document.querySelectorAll(".caja-campo").length'), 3);
      assert.ok(await clic(s, '.entrada-herramienta', 'Campo de texto'));
      await esperar(() => hay(s, '.lista-campos .nota-herramienta'), { que: 'la nota del modo' });
      // A drag too small to draw anything.
      const p = await enPantalla(s, 200, 300);
      await arrastrar(s, [p, [p[0] + 2, p[1] + 2]]);
      await esperar(async () => (await avisos(s)).includes('Arrastra para dibujar (el trazo es demasiado pequeño).'), {
        que: 'el aviso del trazo pequeño',
      });
      await arrastrar(s, [p, await enPantalla(s, 300, 310), await enPantalla(s, 420, 322)]);
      await pregunta(s, 'Nuevo campo');
      await campo(s, 'nombre', 'ciudad');
      const rev = await revision(s);
      await responderPregunta(s, 'Crear');
      await esperar(async () => (await revision(s)) > rev, { que: `el campo (avisos: ${await avisos(s)})` });
      await esperar(async () => (await texto(s, '.lista-campos h3')) === 'Campos (4)', { que: 'Campos (4)' });
      assert.ok(await hay(s, '.lista-campos [title="ciudad · página 1"]'));
      assert.ok(await hay(s, '.caja-campo[title="ciudad (Texto)"]'));
      assert.equal((await estadoDe(s)).anotar, null);
      await s.captura('formularios-preparar');
      assert.ok(await clic(s, '.lista-campos .enlace', 'Eliminar un campo…'));
      await pregunta(s, 'Eliminar campo');
      await campo(s, 'n', 'ciudad');
      await responderPregunta(s, 'Eliminar');
      await esperar(async () => (await texto(s, '.lista-campos h3')) === 'Campos (3)', { que: 'Campos (3)' });
      assert.equal(await hay(s, '.lista-campos [title="ciudad · página 1"]'), false);
    } finally {
      await s.cerrar();
    }
  });

  test('Aplanar formulario: sin controles ni campos, y los valores siguen en la página', async () => {
    const abierto = await abrir('aplanar.pdf', 'Rellenar y firmar');
    const { s, ruta } = abierto;
    try {
      await esperar(() => hay(s, control('nombre')), { que: 'los controles' });
      await escribirEnNombre(s, 'Luis Gil');
      await elegir(s, 'Preparar formulario');
      await esperar(async () => (await texto(s, '.lista-campos h3')) === 'Campos (3)', { que: 'la lista' });
      const rev = await revision(s);
      assert.ok(await clic(s, '.entrada-herramienta', 'Aplanar formulario'));
      await entorno.dialogo('Aplanar formulario', { teclas: ['Return'] });
      await esperar(async () => (await revision(s)) > rev, { que: `el aplanado (avisos: ${await avisos(s)})` });
      await esperar(async () => (await texto(s, '.lista-campos h3')) === 'Campos (0)', { que: 'Campos (0)' });
      assert.equal(await hay(s, '.caja-campo, .control-campo'), false);
      assert.ok((await tinta(s, CAJA_NOMBRE)) > 30, 'el valor no se ve tras aplanar');
      await s.captura('formularios-aplanar');
      await guardar(s);
    } finally {
      await s.cerrar();
    }
    assert.match(execFileSync('pdftotext', [ruta, '-'], { encoding: 'utf8' }), /Luis Gil/);
    const j = JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=qpdf', ruta], { encoding: 'utf8' }));
    const objetos = Object.values(j.qpdf[1]).map((o) => o.value);
    assert.equal(objetos.some((v) => v?.['/Subtype'] === '/Widget'), false);
    assert.equal(objetos.some((v) => v?.['/Type'] === '/Catalog' && v['/AcroForm']), false);
  });

  test('Datos en XFDF: exportar por el diálogo nativo, borrar el formulario e importar devuelve los valores', async () => {
    const abierto = await abrir('datos.pdf', 'Rellenar y firmar');
    const { s } = abierto;
    const destino = join(entorno.carpeta, 'datos.xfdf');
    try {
      await esperar(() => hay(s, control('nombre')), { que: 'los controles' });
      await escribirEnNombre(s, 'Marta Ruiz');
      await elegir(s, 'Preparar formulario');
      assert.ok(await clic(s, '.entrada-herramienta', 'Exportar datos…'));
      await entorno.dialogo('Exportar datos del formulario', { ruta: destino });
      await esperar(async () => (await avisos(s)).includes('Datos del formulario exportados.'), { que: 'el aviso' });
      const xfdf = readFileSync(destino, 'utf8');
      execFileSync('xmllint', ['--noout', destino]);
      assert.match(xfdf, /Marta Ruiz/);

      let rev = await revision(s);
      assert.ok(await clic(s, '.entrada-herramienta', 'Borrar formulario'));
      await entorno.dialogo('Borrar formulario', { teclas: ['Return'] });
      await esperar(async () => (await revision(s)) > rev, { que: 'el formulario borrado' });
      await elegir(s, 'Rellenar y firmar');
      await esperar(async () => (await valorControl(s, 'nombre')) === '', { que: 'el campo vacío' });

      rev = await revision(s);
      await elegir(s, 'Preparar formulario');
      assert.ok(await clic(s, '.entrada-herramienta', 'Importar datos…'));
      await entorno.dialogo('Importar datos (XFDF o JSON)', { ruta: destino });
      await esperar(async () => (await revision(s)) > rev, { que: `la importación (avisos: ${await avisos(s)})` });
      await elegir(s, 'Rellenar y firmar');
      await esperar(async () => (await valorControl(s, 'nombre')) === 'Marta Ruiz', { que: 'el valor importado' });
      assert.equal((await activo(s)).info.deshacer, 'Importar datos de formulario');
      await s.captura('formularios-xfdf');
    } finally {
      await s.cerrar();
    }
  });

});

const estadoDe = (s) => s.ejecutar('return window.plumaraPruebas.estado()');
