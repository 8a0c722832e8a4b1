// Comparing two files in the real window: the open one against one chosen in the native chooser, the two annotated
// copies opened as tabs, the report, and the highlights drawn on the newer copy's page.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar } from './arnes.mjs';
import { activo, clic, estado, hay, medirImagenDePagina, pregunta, responderPregunta, texto } from './pagina.mjs';
import { pdfConTextos } from './pdf_textos.mjs';

describe('comparar archivos', { timeout: 200000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  test('dos archivos del selector nativo: copias anotadas en pestañas y el informe', async () => {
    // One word added at the end of page 1, one replaced at the end of page 2.
    const viejo = entorno.archivo('oferta.pdf', pdfConTextos([['Contrato de prueba'], ['El precio es alto']]));
    const nuevo = entorno.archivo('oferta.v2.pdf', pdfConTextos([['Contrato de prueba firmado'], ['El precio es bajo']]));
    // The older file is open: the view starts with it; the newer one comes from the chooser.
    const s = await entorno.sesion({ args: [viejo] });
    try {
      await esperar(async () => (await activo(s))?.info.ruta === viejo, { que: 'el documento' });
      await clic(s, '.categorias button', 'Todas las herramientas');
      await esperar(() => clic(s, '.panel-izq .enlace', 'Ver más'), { que: 'la lista entera' });
      await esperar(() => clic(s, '.lista-herramientas button', 'Comparar archivos'), { que: 'la herramienta' });
      await esperar(() => hay(s, '.vista-comparar'), { que: 'la vista' });
      assert.equal(await texto(s, '.ranura-comparar.antiguo .nombre'), 'oferta.pdf');
      assert.equal(await texto(s, '.ranura-comparar.nuevo .nombre'), 'Ningún archivo');
      assert.equal(await s.ejecutar(`return document.querySelector('.vista-comparar .boton-primario').disabled`), true);
      assert.ok(await clic(s, '.ranura-comparar.nuevo button', 'Seleccionar archivo'));
      await entorno.dialogo('Elegir archivo', { ruta: nuevo });
      await esperar(async () => (await texto(s, '.ranura-comparar.nuevo .nombre')) === 'oferta.v2.pdf', {
        que: 'el archivo nuevo',
      });
      assert.ok(await clic(s, '.cabecera-vista button', 'Comparar'));
      await pregunta(s, 'Comparación terminada');
      assert.equal(
        await texto(s, '.texto-pregunta'),
        '1 inserción(es), 0 eliminación(es), 1 sustitución(es), 0 diferencia(s) visual(es) · 2 → 2 páginas. ' +
          'Se han abierto los dos documentos con los cambios anotados.',
      );
      const e = await estado(s);
      assert.deepEqual(
        e.docs.map((d) => d.info.nombre),
        ['oferta.pdf', 'oferta (antes, comparado).pdf', 'oferta.v2 (después, comparado).pdf'],
      );
      assert.equal(e.herramienta, null);
      assert.equal((await activo(s)).info.nombre, 'oferta.v2 (después, comparado).pdf');
      assert.ok(await responderPregunta(s, 'Cerrar'));

      // The newer copy's first page shows the green highlight of the added word.
      const revision = (await activo(s)).info.revision;
      const colores = await esperar(() => coloreados(s, 0, revision), { que: 'la imagen de la página 1' });
      await s.captura('comparar-copia-nueva');
      assert.ok(colores.verdes > 20, JSON.stringify(colores));
    } finally {
      await s.cerrar();
    }
  });
});

// How many pixels of page `p`'s image are clearly green; null until that revision's image loaded.
const coloreados = (s, p, revision) =>
  medirImagenDePagina(
    s,
    p,
    revision,
    `const d = x.getImageData(0, 0, c.width, c.height).data;
     let verdes = 0;
     for (let k = 0; k < d.length; k += 4) if (d[k + 1] > d[k] + 40 && d[k + 1] > d[k + 2] + 40) verdes++;
     return { verdes };`,
  );
