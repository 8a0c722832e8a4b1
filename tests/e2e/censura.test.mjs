// Redaction in the real window: a DNI found by the pattern search and marked from the panel, then
// a selected line marked with «Censurar texto e imágenes»; each applied with «Censurar todo» and
// saved, and the saved file read with pdftotext.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar, pdfDeObjetos } from './arnes.mjs';
import { activo, arrastrar, campo, clic, enPantalla, hay, pregunta, responderPregunta, teclas, texto } from './pagina.mjs';

// Courier with its widths, so the cut glyphs are rewritten rather than dropped with their line.
function pdfConDni() {
  const anchos = Array.from({ length: 95 }, () => 600).join(' ');
  const flujo = 'BT /F1 18 Tf 72 696 Td (DNI 12345678Z) Tj ET\nBT /F1 18 Tf 72 668 Td (Clave 87654321X fin) Tj ET';
  const objetos = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    `<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 32 /LastChar 126 /Widths [${anchos}] /Encoding /WinAnsiEncoding >>`,
    `<< /Length ${flujo.length} >>\nstream\n${flujo}\nendstream`,
  ];
  return pdfDeObjetos([null, ...objetos], '1.4');
}

const entrada = (s, etiqueta) => clic(s, '.entrada-herramienta', etiqueta);
const marcadas = (s) => texto(s, '.marcadas-censura h3');

async function censurarTodo(s) {
  await esperar(() => clic(s, '.botones-panel button', 'Censurar todo'), { que: '«Censurar todo»' });
  await pregunta(s, 'Censurar todo');
  await responderPregunta(s, 'Censurar definitivamente');
  await pregunta(s, 'Contenido censurado');
  const informe = await texto(s, '.texto-pregunta');
  await responderPregunta(s, 'Cerrar');
  return informe;
}

async function guardar(s) {
  await teclas(s, 's', true);
  await esperar(async () => !(await activo(s)).info.modificado, { que: 'el guardado' });
}

const pdftotext = (ruta) => execFileSync('pdftotext', [ruta, '-'], { encoding: 'utf8' });

describe('censura en la ventana', { timeout: 290000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  async function abrir(nombre) {
    const ruta = entorno.archivo(nombre, pdfConDni());
    const s = await entorno.sesion({ args: [ruta] });
    await esperar(async () => (await activo(s))?.info.ruta === ruta, { que: 'el documento' });
    await esperar(() => hay(s, '.pagina[data-pagina="1"] img'), { que: 'la página' });
    await esperar(() => clic(s, '.categorias button', 'Todas las herramientas'), { que: 'las categorías' });
    await esperar(() => hay(s, '.lista-herramientas'), { que: 'la lista de herramientas' });
    await clic(s, '.enlace', 'Ver más');
    await esperar(() => clic(s, '.lista-herramientas button', 'Censurar un PDF'), { que: 'la herramienta' });
    await esperar(async () => (await marcadas(s)) === 'Marcado para censurar (0)', { que: 'el panel' });
    return { s, ruta };
  }

  test('Buscar texto y censurar › DNI / NIE › Marcar seleccionados › Censurar todo', async () => {
    const { s, ruta } = await abrir('dni.pdf');
    try {
      assert.ok(await entrada(s, 'Buscar texto y censurar'));
      await pregunta(s, 'Buscar texto y censurar');
      await campo(s, 'DniNie', true);
      await responderPregunta(s, 'Buscar');
      await esperar(async () => (await texto(s, '.resultados-censura h3')) === 'Resultados (2 de 2)', { que: 'los resultados' });
      // Only the first: the second line stays for the selection.
      await s.ejecutar(`document.querySelectorAll('.resultado-censura input')[1].click()`);
      await esperar(async () => (await texto(s, '.resultados-censura h3')) === 'Resultados (1 de 2)', { que: 'la elección' });
      assert.ok(await clic(s, '.botones-panel button', 'Marcar seleccionados'));
      await esperar(async () => (await marcadas(s)) === 'Marcado para censurar (1)', { que: 'la marca' });
      assert.equal(await texto(s, '.marcadas-censura .entrada-herramienta span'), '1 · 12345678Z');
      assert.equal((await activo(s)).info.deshacer, 'Marcar para censurar');

      const informe = await censurarTodo(s);
      assert.match(informe, /^Caracteres eliminados: 9 · /);
      await esperar(async () => (await marcadas(s)) === 'Marcado para censurar (0)', { que: 'las marcas aplicadas' });
      await guardar(s);
      const t = pdftotext(ruta);
      assert.ok(!t.includes('12345678'), t);
      assert.ok(t.includes('DNI') && t.includes('87654321X'), t);
    } finally {
      await s.cerrar();
    }
  });

  test('Censurar texto e imágenes con una línea seleccionada', async () => {
    const { s, ruta } = await abrir('seleccion.pdf');
    try {
      // "87654321X" on the second line: baseline 124 points from the top, Courier 18 from x = 72
      // (10.8 points a glyph), so it runs from 137 to 234.
      await arrastrar(s, [await enPantalla(s, 139, 118), await enPantalla(s, 180, 118), await enPantalla(s, 232, 118)]);
      await esperar(async () => (await activo(s)).seleccion, { que: 'la selección' });
      assert.ok(await entrada(s, 'Censurar texto e imágenes'));
      await esperar(async () => (await marcadas(s)) === 'Marcado para censurar (1)', { que: 'la marca' });
      assert.equal((await activo(s)).seleccion, null);
      const informe = await censurarTodo(s);
      assert.match(informe, /^Caracteres eliminados: \d+ · /);
      await guardar(s);
      const t = pdftotext(ruta);
      assert.ok(!t.includes('87654321'), t);
      assert.ok(t.includes('12345678Z'), t);
    } finally {
      await s.cerrar();
    }
  });
});
