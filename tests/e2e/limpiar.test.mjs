// Hidden information in the real window: "Proteger un PDF › Quitar información oculta" lists and
// removes metadata, an attachment, an opening script, a switched-off layer and a comment (outside
// tools agree once saved; undo gives them back).

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar, pdfDeObjetos } from './arnes.mjs';
import { activo, entradaHerramienta as entrada, estado, herramienta, pregunta, responderPregunta, teclas } from './pagina.mjs';

// A PDF from its objects (object i + 1 is objetos[i]) and the trailer's extra entries.
const pdf = (objetos, trailer = '') => pdfDeObjetos([null, ...objetos], '1.4', trailer);

function conOculto() {
  const contenido = 'BT /F1 24 Tf 20 740 Td (Visible) Tj ET\n/OC /oc1 BDC BT /F1 24 Tf 20 600 Td (Escondido) Tj ET EMC\n';
  return pdf(
    [
      '<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(nota.txt) 6 0 R] >> >> ' +
        '/OpenAction 8 0 R /OCProperties << /OCGs [9 0 R] /D << /OFF [9 0 R] >> >> /Metadata 10 0 R >>',
      '<< /Type /Pages /Count 1 /Kids [4 0 R] >>',
      '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
      '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> ' +
        '/Properties << /oc1 9 0 R >> >> /Contents 5 0 R /Annots [11 0 R] >>',
      { flujo: Buffer.from(contenido, 'latin1') },
      '<< /Type /Filespec /F (nota.txt) /UF (nota.txt) /EF << /F 7 0 R >> >>',
      { dic: '/Type /EmbeddedFile', flujo: Buffer.from('hola') },
      '<< /S /JavaScript /JS (app.alert\\(1\\)) >>',
      '<< /Type /OCG /Name (Notas) >>',
      { dic: '/Type /Metadata /Subtype /XML', flujo: Buffer.from("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>") },
      '<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (nota) >>',
      '<< /Title (Secreto) /Author (Ana) >>',
    ],
    '/Info 12 0 R',
  );
}

const textoPregunta = async (s) => (await estado(s)).dialogo?.texto;
const encontrados = (s, id) => s.invocar('examinar_oculto', { id });

describe('información oculta desde la ventana', { timeout: 280000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  test('Proteger un PDF › Quitar información oculta, guardar y deshacer', async () => {
    const ruta = entorno.archivo('oculto.pdf', conOculto());
    const s = await entorno.sesion({ args: [ruta] });
    try {
      await esperar(async () => (await activo(s))?.info.paginas.length === 1, { que: 'el documento' });
      await herramienta(s, 'Proteger un PDF');
      await esperar(() => entrada(s, 'Quitar información oculta'), { que: 'la entrada' });
      await pregunta(s, 'Quitar información oculta');
      assert.equal(
        await textoPregunta(s),
        'Encontrado: Metadatos · Archivos adjuntos (1) · Comentarios y marcas (1) · JavaScript o acciones · Capas (contenido opcional)',
      );
      const casillas = await s.ejecutar(
        "return [...document.querySelectorAll('.pregunta input[type=checkbox]')].map((c) => c.checked)",
      );
      assert.deepEqual(casillas, Array(10).fill(true));
      assert.ok(await responderPregunta(s, 'Quitar'));
      await pregunta(s, 'Información oculta quitada');
      const resumen = await textoPregunta(s);
      for (const parte of ['Metadatos', 'Archivos adjuntos', 'JavaScript y acciones', 'Comentarios y marcas (1)', 'Capas: contenido oculto eliminado (5 operaciones) y capas fusionadas'])
        assert.ok(resumen.includes(parte), `${parte} en «${resumen}»`);
      assert.ok(await responderPregunta(s, 'Cerrar'));
      const doc = await activo(s);
      assert.equal(doc.info.deshacer, 'Quitar información oculta');

      await teclas(s, 's', true);
      await esperar(async () => (await activo(s)).info.modificado === false, { que: 'el guardado' });
      const info = execFileSync('pdfinfo', [ruta], { encoding: 'utf8' });
      assert.doesNotMatch(info, /^(Title|Author):/m);
      assert.equal(execFileSync('pdfdetach', ['-list', ruta], { encoding: 'utf8' }), '0 embedded files\n');
      const palabras = execFileSync('pdftotext', [ruta, '-'], { encoding: 'utf8' });
      assert.match(palabras, /Visible/);
      assert.doesNotMatch(palabras, /Escondido/);

      await teclas(s, 'z', true);
      await esperar(async () => (await activo(s)).info.deshacer == null, { que: 'deshacer' });
      const vuelta = await encontrados(s, doc.info.id);
      assert.deepEqual(vuelta.ok, [
        'Metadatos',
        'Archivos adjuntos (1)',
        'Comentarios y marcas (1)',
        'JavaScript o acciones',
        'Capas (contenido opcional)',
      ]);
    } finally {
      await s.cerrar();
    }
  });
});
