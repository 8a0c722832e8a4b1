// Protection, properties, attachments, bookmarks and page thumbnails in the real window, with the
// native dialogs answered by real key events and the saved files read by outside tools.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar, pdfDePrueba } from './arnes.mjs';
import { activo, avisos, campo, clic, estado, hay, pdfinfo, pregunta, responderPregunta, teclas, texto } from './pagina.mjs';

const A4 = { ancho: 595, alto: 842 };
const paginas = (n) => Array.from({ length: n }, () => A4);

describe('protección, propiedades, adjuntos y marcadores', { timeout: 290000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  async function abrir(ruta, contrasena) {
    const s = await entorno.sesion({ args: [ruta] });
    if (contrasena != null) {
      await pregunta(s, 'Documento protegido');
      await campo(s, 'contrasena', contrasena);
      await responderPregunta(s, 'Abrir');
    }
    await esperar(async () => (await activo(s))?.info.ruta === ruta, { que: 'el documento' });
    return s;
  }

  async function herramienta(s, nombre) {
    await esperar(() => clic(s, '.categorias button', 'Todas las herramientas'), { que: 'las categorías' });
    await esperar(() => hay(s, '.lista-herramientas'), { que: 'la lista de herramientas' });
    await clic(s, '.enlace', 'Ver más');
    await esperar(() => clic(s, '.lista-herramientas button', nombre), { que: nombre });
    await esperar(() => hay(s, '.panel-cuerpo'), { que: 'el panel' });
  }

  test('Proteger con contraseña, guardar y reabrir con la contraseña; el estado y qpdf coinciden', async () => {
    const ruta = entorno.archivo('proteger.pdf', pdfDePrueba(paginas(1)));
    let s = await abrir(ruta);
    try {
      await herramienta(s, 'Proteger un PDF');
      assert.ok(await clic(s, '.entrada-herramienta', 'Proteger con contraseña'));
      await pregunta(s, 'Proteger con contraseña');
      assert.equal(await s.ejecutar('return document.getElementById("campo-apertura").type'), 'password');
      await campo(s, 'apertura', 'abrir1');
      await campo(s, 'permisos', 'perm1');
      await campo(s, 'cambios', 'Ninguno');
      await responderPregunta(s, 'Proteger');
      await esperar(async () => (await activo(s)).info.protegido, { que: 'la protección' });
      assert.ok((await avisos(s)).includes('Protección preparada: se aplicará al guardar el documento.'));
      await teclas(s, 's', true);
      await esperar(async () => !(await activo(s)).info.modificado, { que: 'el guardado' });
    } finally {
      await s.cerrar();
    }
    const cifrado = execFileSync('qpdf', ['--show-encryption', '--password=abrir1', ruta], { encoding: 'utf8' });
    assert.match(cifrado, /R = 6/);
    assert.match(cifrado, /AESv3/);
    assert.match(cifrado, /modify anything: not allowed/);
    assert.match(cifrado, /extract for any purpose: allowed/);
    assert.doesNotMatch(JSON.stringify(readFileSync(ruta, 'latin1')), /abrir1|perm1/);

    s = await abrir(ruta, 'abrir1');
    try {
      await herramienta(s, 'Proteger un PDF');
      assert.ok(await clic(s, '.entrada-herramienta', 'Seguridad de documento▾'));
      await pregunta(s, 'Seguridad del documento');
      const t = await texto(s, '.pregunta .texto-pregunta');
      assert.match(t, /Método: AES de 256 bits/);
      assert.match(t, /Contraseña de apertura: sí/);
      assert.match(t, /Cambios permitidos: Ninguno/);
      await responderPregunta(s, 'Cerrar');
    } finally {
      await s.cerrar();
    }
  });

  test('con cambios prohibidos, girar pide la contraseña de permisos; la buena gira la página', async () => {
    const libre = entorno.archivo('libre.pdf', pdfDePrueba(paginas(1)));
    const ruta = join(entorno.carpeta, 'restringido.pdf');
    execFileSync('qpdf', ['--encrypt', 'u', 'o', '256', '--modify=none', '--', libre, ruta]);
    const s = await abrir(ruta, 'u');
    try {
      await esperar(() => clic(s, '.categorias button', 'Editar'), { que: 'Editar' });
      await esperar(() => clic(s, 'button[title="Girar página"]'), { que: 'Girar página' });
      await pregunta(s, 'Contraseña de permisos');
      await campo(s, 'contrasena', 'mala');
      await responderPregunta(s, 'Aceptar');
      await esperar(async () => (await texto(s, '.pregunta .texto-pregunta'))?.includes(' La contraseña no es correcta.'), {
        que: 'el aviso de contraseña incorrecta',
      });
      await campo(s, 'contrasena', 'o');
      await responderPregunta(s, 'Aceptar');
      await esperar(async () => (await activo(s)).info.revision === 2, { que: 'el giro' });
      const p = (await activo(s)).info.paginas[0];
      assert.ok(p.ancho > p.alto);
    } finally {
      await s.cerrar();
    }
  });

  test('Adjuntar archivo desde el selector nativo, guardarlo en el equipo y quitarlo', async () => {
    const ruta = entorno.archivo('adjuntos.pdf', pdfDePrueba(paginas(1)));
    const datos = Buffer.from(Array.from({ length: 3000 }, (_, i) => i % 251));
    const archivo = entorno.archivo('datos.bin', datos);
    const s = await abrir(ruta);
    try {
      await esperar(() => clic(s, '.categorias button', 'Editar'), { que: 'Editar' });
      await esperar(() => clic(s, '.entrada-herramienta', 'Adjuntar archivo'), { que: 'Adjuntar archivo' });
      await entorno.dialogo('Adjuntar archivo', { ruta: archivo });
      await esperar(() => hay(s, '.lista-adjuntos .adjunto'), { que: 'el adjunto en el panel' });
      assert.equal(await texto(s, '.adjunto strong'), 'datos.bin');
      assert.equal(await texto(s, '.adjunto small'), '3 KB');
      await teclas(s, 's', true);
      await esperar(async () => !(await activo(s)).info.modificado, { que: 'el guardado' });
      assert.match(execFileSync('pdfdetach', ['-list', ruta], { encoding: 'utf8' }), /1 embedded files\n1: datos\.bin/);

      const copia = join(entorno.carpeta, 'copia.bin');
      assert.ok(await clic(s, '.adjunto button', 'Guardar en el equipo'));
      await entorno.dialogo('Guardar adjunto', { ruta: copia });
      await esperar(async () => (await avisos(s)).includes('Guardado: datos.bin'), { que: 'el aviso' });
      execFileSync('cmp', [archivo, copia]);

      assert.ok(await clic(s, '.adjunto button', 'Quitar del documento'));
      await entorno.dialogo('Quitar adjunto', { teclas: ['Return'] });
      await esperar(async () => (await texto(s, '.panel-vacio p')) === 'Este documento no tiene archivos adjuntos.', {
        que: 'el panel vacío',
      });
    } finally {
      await s.cerrar();
    }
  });

  test('un marcador nuevo en la página 3 con «+»: la vista va a él, la marca sigue al desplazamiento y queda guardado', async () => {
    const ruta = entorno.archivo('marcadores.pdf', pdfDePrueba(paginas(4), [{ titulo: 'Inicio', pagina: 0 }]));
    const s = await abrir(ruta);
    try {
      await esperar(() => hay(s, '.fila-marcador'), { que: 'el árbol' });
      await s.ejecutar('window.__irA = (p) => { const c = document.querySelector(".campo-pagina"); c.value = String(p); c.dispatchEvent(new Event("input", {bubbles: true})); c.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true})); }; return null');
      await s.ejecutar('window.__irA(3); return null');
      await esperar(async () => (await activo(s)).pagina === 2, { que: 'la página 3' });
      assert.ok(await clic(s, 'button[title="Nuevo marcador en la página actual"]'));
      await pregunta(s, 'Nuevo marcador');
      assert.equal(await texto(s, '.pregunta .texto-pregunta'), 'Apuntará a la página 3.');
      await campo(s, 'titulo', 'Capítulo');
      await responderPregunta(s, 'Crear');
      await esperar(async () => (await s.ejecutar('return [...document.querySelectorAll(".titulo-marcador")].map((t) => t.textContent)'))?.join() === 'Inicio,Capítulo', {
        que: 'la fila nueva',
      });

      const actual = () => texto(s, '.fila-marcador.actual .titulo-marcador');
      await s.ejecutar('document.querySelector(".area-paginas").scrollTop = 0; return null');
      await esperar(async () => (await actual()) === 'Inicio', { que: 'la marca en Inicio' });
      assert.ok(await clic(s, '.fila-marcador .titulo-marcador', 'Capítulo'));
      await esperar(async () => (await activo(s)).pagina === 2, { que: 'la vista en la página 3' });
      await esperar(async () => (await actual()) === 'Capítulo', { que: 'la marca en Capítulo' });

      const guardado = join(entorno.carpeta, 'con-marcador.pdf');
      assert.ok((await s.invocar('guardar', { id: (await activo(s)).info.id, ruta: guardado })).ok);
      const esquema = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=outlines', guardado], { encoding: 'utf8' }));
      assert.deepEqual(esquema.outlines.map((o) => o.title), ['Inicio', 'Capítulo']);
    } finally {
      await s.cerrar();
    }
  });

  test('Ctrl+D cambia el título y pdfinfo lo lee tras guardar', async () => {
    const ruta = entorno.archivo('titulo.pdf', pdfDePrueba(paginas(1)));
    const s = await abrir(ruta);
    try {
      await esperar(() => hay(s, '.pagina[data-pagina="1"] img'), { que: 'la página' });
      await teclas(s, 'd', true);
      await pregunta(s, 'Propiedades del documento');
      assert.match(await texto(s, '.pregunta .texto-pregunta'), /^PDF 1\.\d · 1 páginas · sin cifrar · /);
      await campo(s, 'titulo', 'Informe anual');
      await responderPregunta(s, 'Aplicar');
      await esperar(async () => (await activo(s)).info.modificado, { que: 'el cambio' });
      await teclas(s, 's', true);
      await esperar(async () => !(await activo(s)).info.modificado, { que: 'el guardado' });
      assert.match(pdfinfo(ruta), /Title:\s+Informe anual\n/);
      assert.match(pdfinfo(ruta), /Producer:\s+Plumara/);
    } finally {
      await s.cerrar();
    }
  });

  test('panel de páginas: las miniaturas tras la sexta esperan a acercarse', async () => {
    const ruta = entorno.archivo('miniaturas.pdf', pdfDePrueba(paginas(30)));
    const s = await abrir(ruta);
    try {
      await esperar(() => clic(s, '.boton-riel[title="Páginas"]'), { que: 'el botón del riel' });
      await esperar(() => hay(s, '.miniaturas-panel li'), { que: 'el panel' });
      const con = () => s.ejecutar('return [...document.querySelectorAll(".miniaturas-panel li")].map((l) => l.querySelector("img") ? 1 : 0)');
      await esperar(async () => (await con()).slice(0, 6).every((v) => v === 1), { que: 'las seis primeras miniaturas' });
      const antes = await con();
      assert.deepEqual(antes.slice(0, 6), [1, 1, 1, 1, 1, 1]);
      assert.equal(antes[29], 0);
      assert.ok(antes.reduce((a, b) => a + b, 0) < 30);
      // Thumbnails above grow as they load and push the last one down: scroll again on each look.
      const alFinal = () => s.ejecutar('const c = document.querySelector(".panel-der .cuerpo-panel"); c.scrollTop = c.scrollHeight; return null');
      await esperar(async () => {
        await alFinal();
        return (await con())[29] === 1;
      }, { que: 'la última miniatura' });
      assert.equal((await con())[29], 1);
      assert.equal((await estado(s)).panelDer, 'paginas');
    } finally {
      await s.cerrar();
    }
  });
});
