// The export panel in the real window: a Word file through the native save dialog, holding the
// page's words, and one PNG image of the current page into a folder chosen in the native dialog.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar, pdfDePrueba } from './arnes.mjs';
import { activo, avisos, clic } from './pagina.mjs';

const elegirEnLista = (s, selector, valor) =>
  s.ejecutar(
    `const [sel, valor] = arguments;
     const l = document.querySelector(sel);
     if (!l) return false;
     l.value = valor;
     l.dispatchEvent(new Event('change', { bubbles: true }));
     return true;`,
    selector,
    valor,
  );

describe('exportar desde la ventana', { timeout: 280000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  async function abrirExportar(nombre, paginas) {
    const pdf = entorno.archivo(nombre, pdfDePrueba(paginas));
    const s = await entorno.sesion({ args: [pdf] });
    await esperar(async () => (await activo(s))?.info.paginas.length === paginas.length, { que: 'el documento' });
    await esperar(() => clic(s, '.categorias button', 'Todas las herramientas'), { que: 'las categorías' });
    await esperar(() => clic(s, '.lista-herramientas button', 'Exportar un PDF'), { que: 'la herramienta' });
    await esperar(() => s.ejecutar('return !!document.querySelector(".opciones-exportar")'), { que: 'el panel' });
    return s;
  }

  test('Exportar un PDF › Microsoft Word › Exportar escribe el DOCX por el diálogo nativo', async () => {
    let s;
    try {
      s = await abrirExportar('informe.pdf', [
        { ancho: 595, alto: 842, texto: 'Resultados del primer trimestre' },
        { ancho: 595, alto: 842, texto: 'Conclusiones finales' },
      ]);
      assert.equal(await s.ejecutar('return document.querySelector(".opciones-exportar input:checked").value'), 'word');
      await esperar(() => clic(s, '.boton-exportar', 'Exportar'), { que: 'Exportar' });
      const destino = join(entorno.carpeta, 'informe.docx');
      await entorno.dialogo('Exportar a Documento de Word', { ruta: destino });
      await esperar(async () => (await avisos(s)).includes('Exportado: informe.docx'), { que: 'el aviso' });
      execFileSync('unzip', ['-t', destino], { stdio: 'ignore' });
      const xml = execFileSync('unzip', ['-p', destino, 'word/document.xml'], { encoding: 'utf8' });
      const texto = [...xml.matchAll(/<w:t[^>]*>([^<]*)<\/w:t>/g)].map((m) => m[1]).join(' ');
      assert.match(texto, /Resultados del primer trimestre.*Conclusiones finales/);
      const doc = await activo(s);
      assert.equal(doc.info.revision, 1);
      assert.equal(doc.info.modificado, false);
    } finally {
      await s?.cerrar();
    }
  });

  test('Formato de imagen › PNG con «Solo la actual (1)» escribe una imagen', async () => {
    let s;
    try {
      s = await abrirExportar('fotos.pdf', [{ ancho: 300, alto: 300 }, { ancho: 300, alto: 300 }]);
      assert.ok(await s.ejecutar(`const r = document.querySelector('.opciones-exportar input[value="img"]');
                                  r.click(); return r.checked;`));
      await esperar(() => elegirEnLista(s, 'select.sub-exportar', 'PNG'), { que: 'los formatos de imagen' });
      await esperar(() => clic(s, '.boton-exportar', 'Exportar'), { que: 'Exportar' });
      await esperar(() => s.ejecutar('return !!document.getElementById("campo-rango")'), { que: 'la pregunta' });
      assert.equal(await s.ejecutar('return document.getElementById("pregunta-titulo").textContent'), 'Exportar a PNG');
      assert.ok(await elegirEnLista(s, '#campo-rango', 'actual'));
      await esperar(() => clic(s, '.pregunta .botones button', 'Elegir carpeta…'), { que: 'Elegir carpeta…' });
      const carpeta = join(entorno.carpeta, 'imagenes');
      mkdirSync(carpeta);
      await entorno.dialogo('Carpeta de destino', { ruta: carpeta });
      await esperar(async () => (await avisos(s)).includes('1 imagen exportada.'), { que: 'el aviso' });
      const archivos = readdirSync(carpeta);
      assert.deepEqual(archivos, ['fotos_pagina1.png']);
      assert.ok(statSync(join(carpeta, archivos[0])).size > 100);
    } finally {
      await s?.cerrar();
    }
  });
});
