// Printing in the real window to the real CUPS queue PlumaraPDF (cups-pdf), which the ctest
// fixture `cups` adds as root: Ctrl+P opens the dialog on the default printer, every layout change
// is previewed from the composed sheets, and the printed file is read back with poppler.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar, pdfDePrueba } from './arnes.mjs';
import { activo, avisos, campo, clic, pregunta, responderPregunta, teclas, texto } from './pagina.mjs';

const COLA = 'PlumaraPDF';
const hayCola = (() => {
  const notas = process.env.PLUMARA_COLA_CUPS;
  return !!notas && existsSync(notas) && readFileSync(notas, 'utf8').split('\n').includes('lista=1');
})();
const SIN_COLA = hayCola ? false : 'sin la cola PlumaraPDF: hace falta root y el fixture cups de ctest';

// cups-pdf writes each job into the PDF folder of the submitting user's home.
const SALIDA = join(homedir(), 'PDF');
const archivos = () => (existsSync(SALIDA) ? readdirSync(SALIDA) : []);

const A4 = { ancho: 595, alto: 842 };

describe('imprimir', { timeout: 290000 }, () => {
  let entorno;
  before(async () => {
    if (hayCola) entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  async function abrir(ruta) {
    const s = await entorno.sesion({ args: [ruta] });
    await esperar(async () => (await activo(s))?.info.ruta === ruta, { que: 'el documento' });
    return s;
  }
  const paso = (s) => texto(s, '.paso-hojas span');
  const vista = (s) => texto(s, '.marco-hoja');
  // Sets a select or text field of the dialog as the user would.
  const elegir = (s, selector, valor) =>
    s.ejecutar(
      `const [sel, valor] = arguments;
       const c = document.querySelector(sel);
       c.value = valor;
       c.dispatchEvent(new Event(c.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
       return null;`,
      selector,
      valor,
    );
  const elegirCampo = (s, etiqueta, valor) =>
    s.ejecutar(
      `const [etiqueta, valor] = arguments;
       const l = [...document.querySelectorAll('.opciones-impresion label.campo')]
         .find((e) => e.querySelector('span')?.textContent === etiqueta);
       const c = l.querySelector('select, input');
       c.value = valor;
       c.dispatchEvent(new Event(c.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
       return null;`,
      etiqueta,
      valor,
    );
  // Whether the engine still has the document `id` open.
  const abierto = async (s, id) => 'ok' in (await s.invocar('info_documento', { id }));

  test('Ctrl+P, vista previa de cada disposición e impresión en la cola real', { skip: SIN_COLA }, async () => {
    const ruta = entorno.archivo('cinco.pdf', pdfDePrueba(Array.from({ length: 5 }, () => A4)));
    const s = await abrir(ruta);
    await teclas(s, 'p', true);
    await esperar(async () => (await paso(s)) === 'Hoja 1 de 5', { que: 'la primera vista previa' });
    // The queues are asked of CUPS beside the preview: «Buscando…» until they answer.
    const elegida = () =>
      s.ejecutar(`const c = document.querySelector('.opciones-impresion select'); return c.options[c.selectedIndex].text`);
    await esperar(async () => (await elegida()) !== 'Buscando…', { que: 'la lista de impresoras' });
    assert.equal(await elegida(), `${COLA} (predeterminada)`);

    assert.ok(await clic(s, '.boton-modo', 'Varias'));
    await elegirCampo(s, 'Páginas por hoja', '4');
    await esperar(async () => (await paso(s)) === 'Hoja 1 de 2', { que: 'cuatro por hoja' });

    assert.ok(await clic(s, '.opciones-rango label', 'Páginas'));
    await esperar(() => s.ejecutar('return !!document.querySelector(".campo-intervalo")'), { que: 'el intervalo' });
    await elegir(s, '.campo-intervalo', '5-3');
    await esperar(async () => (await vista(s)) === 'Intervalo no válido. Ejemplo: 1-3, 5, 8-', {
      que: 'el aviso de intervalo',
    });
    await elegir(s, '.campo-intervalo', '2-3');
    await esperar(async () => (await paso(s)) === 'Hoja 1 de 1', { que: 'la hoja de 2-3' });
    const compuesto = Number(
      new URL(await s.ejecutar('return document.querySelector(".hoja-impresion").src')).searchParams.get('doc'),
    );
    assert.equal(await abierto(s, compuesto), true);

    const antes = new Set(archivos());
    assert.ok(await clic(s, '.columna-vista .boton-primario', 'Imprimir'));
    await esperar(async () => (await avisos(s)).some((a) => /^Enviado a PlumaraPDF \(trabajo PlumaraPDF-\d+\)\.$/.test(a)), {
      que: 'el aviso de envío',
      ms: 30000,
    });
    assert.equal(await s.ejecutar('return !!document.querySelector(".dialogo-imprimir")'), false);
    let nuevo;
    await esperar(
      () => {
        nuevo = archivos().find((a) => !antes.has(a));
        if (!nuevo) return false;
        try {
          execFileSync('pdfinfo', [join(SALIDA, nuevo)]);
          return true;
        } catch {
          return false;
        }
      },
      { que: 'el archivo de cups-pdf', ms: 60000 },
    );
    const impreso = join(SALIDA, nuevo);
    assert.match(execFileSync('pdfinfo', [impreso], { encoding: 'utf8' }), /^Pages: +1$/m);
    const t = execFileSync('pdftotext', ['-layout', impreso, '-'], { encoding: 'utf8' });
    assert.ok(t.indexOf('P2') >= 0 && t.indexOf('P3') > t.indexOf('P2'), t);
    assert.ok(!/P[145]/.test(t), t);
    execFileSync('rm', ['-f', impreso]);
    // The composed sheets were closed with the dialog.
    assert.equal(await abierto(s, compuesto), false);
    await s.cerrar();
  });

  test('un documento que no permite imprimir pide la contraseña de permisos', { skip: SIN_COLA }, async () => {
    const claro = entorno.archivo('claro.pdf', pdfDePrueba([A4]));
    const ruta = join(entorno.carpeta, 'sin-imprimir.pdf');
    execFileSync('qpdf', ['--encrypt', '', 'dueno', '256', '--print=none', '--', claro, ruta]);
    const s = await abrir(ruta);
    await teclas(s, 'p', true);
    await pregunta(s, 'Contraseña de permisos');
    await responderPregunta(s, 'Cancelar');
    await esperar(async () => (await vista(s)) === 'Los permisos de este documento no permiten imprimirlo.', {
      que: 'el aviso de permisos',
    });
    assert.equal(
      await s.ejecutar('return document.querySelector(".columna-vista .boton-primario").disabled'),
      true,
    );
    await teclas(s, '\uE00C');
    await esperar(async () => !(await s.ejecutar('return !!document.querySelector(".dialogo-imprimir")')), {
      que: 'el cierre',
    });

    await teclas(s, 'p', true);
    await pregunta(s, 'Contraseña de permisos');
    await campo(s, 'contrasena', 'dueno');
    await responderPregunta(s, 'Aceptar');
    await esperar(async () => (await paso(s)) === 'Hoja 1 de 1', { que: 'la vista previa desbloqueada' });
    await s.cerrar();
  });
});
