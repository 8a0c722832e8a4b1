// Digital signatures in the real window, with a test PKI and its loopback time-stamp server
// (plumara-pki): a PKCS#12 file signs invisibly and the Firmas panel validates it, pdfsig agrees
// once saved; "Marca de hora" adds a document time-stamp; a byte changed inside the signed range
// makes the bar and the panel report the damage; a SoftHSM token signs visibly after its PIN.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { setTimeout as dormir } from 'node:timers/promises';

import { Entorno, esperar, pdfDePrueba } from './arnes.mjs';
import {
  activo,
  arrastrar,
  avisos,
  campo,
  clic,
  enPantalla,
  entradaHerramienta as entrada,
  estado,
  pregunta,
  responderPregunta,
  teclas,
  texto,
} from './pagina.mjs';

async function iniciarPki() {
  const programa = process.env.PLUMARA_PKI;
  if (!programa) throw new Error('falta PLUMARA_PKI (la ruta de plumara-pki)');
  const hijo = spawn(programa, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [linea] = await Promise.race([
    once(createInterface({ input: hijo.stdout }), 'line'),
    // Unreferenced: once the line has come, this deadline must not hold the run open for a minute.
    dormir(60000, undefined, { ref: false }).then(() => {
      throw new Error('plumara-pki no respondió');
    }),
  ]);
  return { ...JSON.parse(linea), hijo };
}

const herramienta = async (s, nombre) => {
  await clic(s, '.categorias button', 'Todas las herramientas');
  // The tool sits past the first fourteen, behind "Ver más".
  await esperar(async () => (await clic(s, '.lista-herramientas button', nombre)) || (await clic(s, '.panel-izq .enlace', 'Ver más')) && false, {
    que: `la herramienta ${nombre}`,
  });
};
const elegirAspecto = (s, valor) =>
  s.ejecutar(
    `const sel = document.querySelector('select[aria-label="Aspecto de la firma"]');
     sel.value = arguments[0];
     sel.dispatchEvent(new Event('change', { bubbles: true }));
     return sel.value;`,
    valor,
  );const chips = (s) => s.ejecutar("return [...document.querySelectorAll('.panel-firmas .firma-validada .chip')].map((c) => c.textContent)");
const pdfsig = (ruta) => {
  try {
    return execFileSync('pdfsig', ['-nocert', ruta], { encoding: 'utf8' });
  } catch (e) {
    return `${e.stdout ?? ''}${e.stderr ?? ''}`;
  }
};

async function guardar(s) {
  await teclas(s, 's', true);
  await esperar(async () => !(await activo(s)).info.modificado, { que: 'el guardado' });
}

describe('firmas digitales desde la ventana', { timeout: 290000 }, () => {
  let entorno;
  let pki;
  before(async () => {
    pki = await iniciarPki();
    entorno = await Entorno.iniciar({ variables: { SOFTHSM2_CONF: pki.softhsm2_conf } });
    // The preferences the runs need: the loopback authority, the test root and revocation checked
    // online (the PKI's own OCSP responder).
    const s = await entorno.sesion();
    await s.ejecutar(
      `localStorage.setItem('plumara.prefs', JSON.stringify({ firmas: { tsa: arguments[0], raices: [arguments[1]], validarEnLinea: true } }));
       return null;`,
      pki.tsa,
      pki.raiz,
    );
    await s.cerrar();
  });
  after(async () => {
    await entorno?.cerrar();
    if (pki) {
      pki.hijo.stdin.end();
      await once(pki.hijo, 'exit');
    }
  });

  test('un .p12 firma invisible con sello; el panel la valida; pdfsig coincide; un byte cambiado la rompe', async () => {
    const ruta = entorno.archivo('contrato.pdf', pdfDePrueba([{ ancho: 595, alto: 842, texto: 'Contrato de prueba' }]));
    let s = await entorno.sesion({ args: [ruta] });
    try {
      await esperar(async () => (await activo(s))?.info.paginas.length === 1, { que: 'el documento' });
      await herramienta(s, 'Utilizar un certificado');
      await esperar(() => entrada(s, 'Firmar digitalmente'), { que: '«Firmar digitalmente»' });
      await esperar(() => texto(s, '.dialogo-certificado h2'), { que: 'el diálogo' });
      await clic(s, '.dialogo-certificado button', 'Usar un archivo .p12 / .pfx');
      await entorno.dialogo('Certificado (.p12 o .pfx)', { ruta: pki.p12 });
      await pregunta(s, 'Contraseña del certificado');
      await campo(s, 'contrasena', pki.contrasena);
      await responderPregunta(s, 'Abrir');
      await esperar(
        () => s.ejecutar("return [...document.querySelectorAll('.certificado')].some((c) => c.querySelector('input').checked && c.textContent.includes('archivo .p12'))"),
        { que: 'el certificado leído y elegido' },
      );
      assert.equal(await elegirAspecto(s, 'invisible'), 'invisible');
      assert.equal(await texto(s, '.formato b'), 'PAdES B-T');
      assert.ok(await clic(s, '.dialogo-certificado footer button', 'Firmar'));
      await esperar(async () => (await avisos(s)).includes('Documento firmado. Guárdalo para conservar la firma.'), {
        ms: 60000,
        que: 'la firma',
      });
      const e = await estado(s);
      assert.equal(e.panelDer, 'firmas');
      assert.equal((await activo(s)).info.deshacer, 'Firmar con certificado');
      await esperar(async () => (await chips(s)).length === 1, { ms: 60000, que: 'la validación' });
      // The test PKI's intermediate names no revocation source: its one warning. The leaf's
      // revocation is confirmed by the loopback OCSP responder.
      await clic(s, '.panel-firmas .cabeza-firma');
      const detalles = await texto(s, '.detalles-firma');
      assert.deepEqual(await chips(s), ['Válida con avisos'], detalles);
      assert.match(detalles, /\(de confianza\)/);
      assert.match(detalles, /Integridad: correcta · firma criptográfica: correcta · cubre todo el documento/);
      assert.deepEqual(
        await s.ejecutar("return [...document.querySelectorAll('.detalles-firma .detalle-aviso, .detalles-firma .detalle-error')].map((e) => e.textContent)"),
        ['no se ha podido comprobar la revocación de «Intermedia de prueba»'],
      );
      assert.match(await texto(s, '.resumen-firmas'), /Firmado y todas las firmas son válidas/);
      await s.captura('firmas-panel');
      await guardar(s);
      const salida = pdfsig(ruta);
      assert.match(salida, /Signature is Valid/, salida);
      assert.match(salida, /Signer Certificate Common Name: /, salida);

      // "Marca de hora": a document time-stamp from the loopback authority.
      await esperar(() => entrada(s, 'Marca de hora'), { que: '«Marca de hora»' });
      await entorno.dialogo('Marca de hora', { teclas: ['Return'] });
      await esperar(async () => (await activo(s)).info.deshacer === 'Marca de hora', { ms: 60000, que: 'el sello' });
      await esperar(
        () => s.ejecutar("return [...document.querySelectorAll('.panel-firmas .cabeza-firma small')].some((e) => e.textContent.startsWith('Sello de tiempo de documento'))"),
        { ms: 60000, que: 'el sello en el panel' },
      );
      await guardar(s);
      // pdfsig lists a document time-stamp without verifying it (type "unknown").
      const dos = pdfsig(ruta);
      assert.match(dos, /Signature #1:[\s\S]*Signature is Valid[\s\S]*Signature #2:\n\s*- Signature Field Name: SelloTiempo[\s\S]*Total document signed/, dos);

      // Some changes rewrite the file and break both: before the first change of any kind the
      // window asks, natively, once for this document. Refused, nothing changes.
      const girar = () => s.ejecutar("window.plumaraPruebas.accion('pagina.girarDer'); return null");
      const revision = (await activo(s)).info.revision;
      await girar();
      await entorno.dialogo('Documento firmado', { teclas: ['Escape'] });
      // Refused: once the page has handled the answer and what it asked for, nothing has changed.
      await s.asentar();
      assert.equal((await activo(s)).info.revision, revision);
      assert.equal((await activo(s)).info.deshacer, 'Marca de hora');
      await girar();
      await entorno.dialogo('Documento firmado', { teclas: ['Return'] });
      await esperar(async () => (await activo(s)).info.deshacer === 'Girar páginas', { que: 'el giro aceptado' });
      await girar();
      await esperar(async () => (await activo(s)).info.revision === revision + 2, { que: 'el segundo giro sin pregunta' });
      assert.ok(!(await entorno.ventanas()).some((v) => v.dialogo), 'un segundo cambio no pregunta');
    } catch (err) {
      await s.captura('firmas-p12').catch(() => {});
      throw err;
    } finally {
      await s.cerrar();
    }

    // One byte of the page's text changed inside the first signed range.
    const bytes = readFileSync(ruta);
    const i = bytes.indexOf('Contrato de prueba');
    assert.ok(i > 0);
    bytes[i] = 'K'.charCodeAt(0);
    const alterado = entorno.archivo('alterado.pdf', bytes);
    s = await entorno.sesion({ args: [alterado] });
    try {
      await esperar(async () => (await activo(s))?.info.paginas.length === 1, { que: 'el documento alterado' });
      await esperar(async () => (await texto(s, '.barra-firmas span')) === 'Al menos una firma tiene problemas.', {
        ms: 60000,
        que: 'la barra de firmas',
      });
      assert.ok(await clic(s, '.barra-firmas button', 'Panel de firmas'));
      await esperar(async () => (await chips(s)).includes('No válida'), { ms: 60000, que: 'la firma no válida' });
      await clic(s, '.panel-firmas .cabeza-firma');
      assert.match(await texto(s, '.detalles-firma'), /Integridad: ALTERADA/);
      // The summary above says the same: no word of a document unchanged since signing.
      const resumen = await texto(s, '.resumen-firmas');
      assert.match(resumen, /Al menos una firma tiene problemas/);
      assert.doesNotMatch(resumen, /sin cambios/);
      await s.captura('firmas-alterado-panel');
    } catch (err) {
      await s.captura('firmas-alterado').catch(() => {});
      throw err;
    } finally {
      await s.cerrar();
    }
  });
  test('un certificado del token firma visible: vista previa, caja arrastrada, PIN e insignia', async () => {
    const ruta = entorno.archivo('visible.pdf', pdfDePrueba([{ ancho: 595, alto: 842, texto: 'Firma visible' }]));
    const s = await entorno.sesion({ args: [ruta] });
    try {
      await esperar(async () => (await activo(s))?.info.paginas.length === 1, { que: 'el documento' });
      await herramienta(s, 'Utilizar un certificado');
      await esperar(() => entrada(s, 'Firmar digitalmente'), { que: '«Firmar digitalmente»' });
      await esperar(async () => (await texto(s, '.certificado small'))?.includes('almacén de certificados'), {
        ms: 30000,
        que: 'el certificado del token',
      });
      assert.equal(await texto(s, '.nota-clave'), 'El token puede pedir su PIN; no se guarda');
      assert.equal(await elegirAspecto(s, 'estandar'), 'estandar');
      await esperar(
        () => s.ejecutar("const i = document.querySelector('.dialogo-certificado img[alt=\"Vista previa de la firma\"]'); return !!i && i.complete && i.naturalWidth > 0"),
        { ms: 30000, que: 'la vista previa' },
      );
      assert.ok(await clic(s, '.dialogo-certificado footer button', 'Colocar firma…'));
      await esperar(async () => (await estado(s)).anotar?.modo === 'certificado', { que: 'el modo de la caja' });
      await arrastrar(s, [await enPantalla(s, 300, 200), await enPantalla(s, 400, 230), await enPantalla(s, 520, 260)]);
      await pregunta(s, 'PIN del almacén de certificados');
      assert.equal(await s.ejecutar("return document.getElementById('campo-pin').type"), 'password');
      await campo(s, 'pin', pki.pin);
      await responderPregunta(s, 'Aceptar');
      await esperar(async () => (await avisos(s)).includes('Documento firmado. Guárdalo para conservar la firma.'), {
        ms: 60000,
        que: 'la firma',
      });
      const titulo = await esperar(
        () => s.ejecutar("return document.querySelector('.campo-firma .insignia-firma')?.title ?? null"),
        { ms: 60000, que: 'la insignia' },
      );
      assert.match(titulo, /^Firma válida: /);
      await s.captura('firmas-visible');
      await guardar(s);
      const salida = pdfsig(ruta);
      assert.match(salida, /Signature is Valid/, salida);
    } catch (err) {
      await s.captura('firmas-token').catch(() => {});
      throw err;
    } finally {
      await s.cerrar();
    }
  });
});
