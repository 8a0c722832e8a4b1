// Text recognition in the real window: a scanned page (a picture of text and nothing else) is
// recognised from the OCR panel with the real Tesseract; the saved file holds the words where
// poppler finds them, in an invisible Helvetica, and looks as before; removing the layer leaves
// nothing to find.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar, pdfDeObjetos } from './arnes.mjs';
import { avisos, clic, entradaHerramienta as entrada } from './pagina.mjs';
import { pdfConTextos } from './pdf_textos.mjs';

const LINEAS = ['El lobo bebe del lago helado', 'Felipe lleva el libro de Toledo', 'La Biblioteca del Pueblo abre hoy'];

// The text page rendered at 150 ppp by pdftoppm (JPEG) and placed as the only thing on a page of
// the same size.
function paginaEscaneada() {
  const t = mkdtempSync(join(tmpdir(), 'plumara-escaneo-'));
  try {
    execFileSync('pdftoppm', ['-r', '150', '-jpeg', '-singlefile', '-', join(t, 'p')], {
      input: pdfConTextos([LINEAS]),
    });
    const jpeg = readFileSync(join(t, 'p.jpg'));
    const dibujo = 'q 612 0 0 792 0 0 cm /Im0 Do Q';
    const objetos = [
      '<< /Type /Catalog /Pages 2 0 R >>',
      '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
      '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>',
      { dic: '/Type /XObject /Subtype /Image /Width 1275 /Height 1650 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode', flujo: jpeg },
      { flujo: dibujo },
    ];
    return pdfDeObjetos([null, ...objetos], '1.4');
  } finally {
    rmSync(t, { recursive: true, force: true });
  }
}

const estado = (s) => s.ejecutar('return window.plumaraPruebas.estado()');
const activo = async (s) => {
  const e = await estado(s);
  return e.docs.find((d) => d.info.id === e.activo);
};
const hayPregunta = (s) => s.ejecutar('return !!document.querySelector(".pregunta")');

// Types `consulta` in the document search bar and waits for its count.
async function buscar(s, consulta, cuenta) {
  await s.ejecutar(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', code: 'KeyF', ctrlKey: true }))`);
  await esperar(() => s.ejecutar('return document.activeElement === document.querySelector(".barra-busqueda input")'), {
    que: 'la barra de búsqueda',
  });
  await s.ejecutar(
    `const c = document.querySelector('.barra-busqueda input'); c.value = arguments[0];
     c.dispatchEvent(new Event('input', { bubbles: true }));
     c.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
    consulta,
  );
  await esperar(
    async () => (await s.ejecutar('return document.querySelector(".barra-busqueda .cuenta").textContent')) === cuenta,
    { que: `«${cuenta}» al buscar «${consulta}»` },
  );
}

async function guardar(s) {
  await s.ejecutar(`document.querySelector('.area-paginas')?.focus()`);
  await s.pedir('POST', '/actions', {
    actions: [{ type: 'key', id: 'teclado', actions: [
      { type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 's' },
      { type: 'keyUp', value: 's' }, { type: 'keyUp', value: '\uE009' }] }],
  });
  await esperar(async () => !(await activo(s)).info.modificado, { que: 'el guardado' });
}

// Page 1 in grey at 36 dpi (pdftoppm writes files only, never to standard output).
const gris = (ruta) => {
  const carpeta = mkdtempSync(join(tmpdir(), 'plumara-gris-'));
  try {
    execFileSync('pdftoppm', ['-r', '36', '-gray', '-singlefile', ruta, join(carpeta, 'p')]);
    return readFileSync(join(carpeta, 'p.pgm'));
  } finally {
    rmSync(carpeta, { recursive: true, force: true });
  }
};

// Opens the OCR tool on the active document, up to its question.
async function abrirOcr(s) {
  await s.ejecutar(
    `[...document.querySelectorAll('.categorias button')].find((e) => e.textContent.trim() === 'Todas las herramientas')?.click()`,
  );
  await esperar(
    () =>
      s.ejecutar(`const b = [...document.querySelectorAll('.lista-herramientas button')]
                    .find((e) => e.textContent.trim() === 'Digitalización y OCR');
                  b?.click();
                  return !!b;`),
    { que: 'la herramienta de OCR' },
  );
  await esperar(() => entrada(s, 'En este archivo'), { que: '«En este archivo»' });
  await esperar(() => hayPregunta(s), { que: 'la pregunta' });
}

// Chooses Spanish in the open question and accepts.
async function aceptarEnCastellano(s) {
  await s.ejecutar(
    `const e = document.getElementById('campo-idioma'); e.value = 'spa';
     e.dispatchEvent(new Event('change', { bubbles: true }));
     document.querySelector('.pregunta .boton-primario').click();`,
  );
}

// Opens the OCR tool, asks to recognise the active document in Spanish and accepts.
async function pedirReconocimiento(s) {
  await abrirOcr(s);
  await aceptarEnCastellano(s);
}

// A Tesseract that never ends: each run writes its process id and sleeps as itself.
function tesseractSinFin() {
  const carpeta = mkdtempSync(join(tmpdir(), 'plumara-tesseract-'));
  mkdirSync(join(carpeta, 'modelos'));
  writeFileSync(join(carpeta, 'modelos', 'spa.traineddata'), '');
  const programa = join(carpeta, 'tesseract');
  writeFileSync(programa, `#!/bin/sh\necho $$ >> '${join(carpeta, 'pids')}'\nexec sleep 600\n`);
  chmodSync(programa, 0o755);
  const pids = () =>
    existsSync(join(carpeta, 'pids')) ? readFileSync(join(carpeta, 'pids'), 'utf8').split('\n').filter(Boolean).map(Number) : [];
  return { carpeta, programa, pids };
}

const vivo = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code !== 'ESRCH';
  }
};

describe('OCR en curso en la ventana', { timeout: 120000 }, () => {
  let entorno;
  let tesseract;
  before(async () => {
    tesseract = tesseractSinFin();
    entorno = await Entorno.iniciar({
      variables: { PLUMARA_TESSERACT: tesseract.programa, PLUMARA_TESSDATA: join(tesseract.carpeta, 'modelos') },
    });
  });
  after(async () => {
    await entorno?.cerrar();
    rmSync(tesseract.carpeta, { recursive: true, force: true });
  });

  test('Digitalización y OCR › el panel sigue cada página y «Cancelar» lo detiene sin cambiar el documento', async () => {
    const ruta = entorno.archivo('tres.pdf', pdfConTextos([[], [], []]));
    const s = await entorno.sesion({ args: [ruta] });
    try {
      await esperar(async () => (await activo(s))?.info.paginas.length === 3, { que: 'el documento' });
      await pedirReconocimiento(s);
      await esperar(
        () => s.ejecutar('return document.querySelectorAll(".progreso-ocr .pagina-ocr.reconociendo").length > 0'),
        { que: 'una página en reconocimiento en el panel' },
      );
      const filas = await s.ejecutar(
        'return [...document.querySelectorAll(".progreso-ocr .pagina-ocr")].map((e) => e.textContent)',
      );
      assert.equal(filas.length, 3);
      assert.match(filas[0], /^Página 1Reconociendo…$/);
      assert.match(await s.ejecutar('return document.querySelector(".progreso-ocr .cuenta-ocr").textContent'), /^0 de 3 página\(s\)$/);
      await esperar(() => tesseract.pids().length > 0, { que: 'Tesseract en marcha' });
      await s.captura('ocr-progreso');

      assert.ok(await clic(s, '.progreso-ocr button', 'Cancelar'), 'el botón «Cancelar»');
      await esperar(async () => (await avisos(s)).includes('Reconocimiento cancelado: el documento no ha cambiado.'), {
        que: 'el aviso de la cancelación',
      });
      assert.equal(await s.ejecutar('return !!document.querySelector(".progreso-ocr")'), false);
      const info = (await activo(s)).info;
      assert.equal(info.deshacer, null);
      assert.equal(info.modificado, false);
      const pids = tesseract.pids();
      assert.ok(pids.length > 0);
      assert.deepEqual(pids.filter(vivo), [], 'ningún Tesseract queda en marcha');
    } finally {
      await s.cerrar();
    }
  });
});

describe('OCR en la ventana', { timeout: 400000 }, () => {
  let entorno;
  before(async () => {
    // Tesseract's OpenMP threads spin against the other work of a busy test machine.
    entorno = await Entorno.iniciar({ variables: { OMP_THREAD_LIMIT: '1' } });
  });
  after(async () => {
    await entorno?.cerrar();
  });

  test('Digitalización y OCR › En este archivo › Castellano: se busca, se guarda invisible y se quita', async () => {
    const ruta = entorno.archivo('escaneo.pdf', paginaEscaneada());
    const antes = gris(ruta);
    assert.equal(execFileSync('pdftotext', [ruta, '-'], { encoding: 'utf8' }).trim(), '');
    const s = await entorno.sesion({ args: [ruta] });
    try {
      await esperar(async () => (await activo(s))?.info.paginas.length === 1, { que: 'el documento' });
      await abrirOcr(s);
      const idiomas = await s.ejecutar(`return [...document.querySelectorAll('#campo-idioma option')].map((o) => o.textContent)`);
      // The set-up installs the Spanish and English models: their pair comes first.
      assert.equal(idiomas[0], 'Castellano + inglés');
      assert.ok(idiomas.includes('Castellano') && !idiomas.includes('osd'), `idiomas: ${idiomas}`);
      await aceptarEnCastellano(s);
      const informe = await esperar(
        () =>
          s.ejecutar(`const p = document.querySelector('.pregunta');
                      return p && p.querySelector('h2').textContent === 'Texto reconocido' ? p.querySelector('.texto-pregunta').textContent : null`),
        { ms: 240000, cada: 500, que: 'el informe del reconocimiento' },
      );
      assert.match(informe, /^1 página\(s\) reconocida\(s\) · \d+ palabras · confianza media \d+ %/);
      assert.equal((await activo(s)).info.deshacer, 'Reconocer texto');
      await s.ejecutar(
        `[...document.querySelectorAll('.pregunta button')].find((b) => b.textContent === 'Cerrar').click()`,
      );
      await esperar(async () => !(await hayPregunta(s)), { que: 'que se cierre el informe' });
      await buscar(s, 'Biblioteca', '1 de 1');
      await s.captura('ocr-busqueda');

      await guardar(s);
      const texto = execFileSync('pdftotext', [ruta, '-'], { encoding: 'utf8' });
      const palabras = LINEAS.join(' ').split(' ');
      const halladas = palabras.filter((p) => texto.includes(p));
      assert.ok(halladas.length >= palabras.length * 0.9, `pdftotext: ${texto}`);
      assert.match(execFileSync('pdffonts', [ruta], { encoding: 'utf8' }), /^Helvetica\s+Type 1\s+WinAnsi\s+no\s/m);
      assert.ok(antes.equals(gris(ruta)), 'la página se ve igual que antes');

      await esperar(() => entrada(s, 'Quitar texto reconocido'), { que: '«Quitar texto reconocido»' });
      await entorno.dialogo('Quitar texto reconocido', { teclas: ['Return'] });
      await esperar(async () => (await activo(s)).info.deshacer === 'Quitar texto reconocido', { que: 'quitar el texto' });
      // The open search runs again on the changed document.
      await esperar(
        async () => (await s.ejecutar('return document.querySelector(".barra-busqueda .cuenta").textContent')) === 'Sin resultados',
        { que: 'que «Biblioteca» ya no se encuentre' },
      );
    } finally {
      await s.cerrar();
    }
  });
});
