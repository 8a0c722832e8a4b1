// Plumara starts with a PDF on its command line: the page takes it through `archivos_iniciales`,
// opens it, and page images come through the `plumara` scheme at the page's size in pixels.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar, pdfDePrueba } from './arnes.mjs';

describe('arranque con un PDF', { timeout: 180000 }, () => {
  let entorno;
  let sesion;
  let rutaA;

  before(async () => {
    entorno = await Entorno.iniciar();
    rutaA = entorno.archivo('Informe A.pdf', pdfDePrueba([{ ancho: 400, alto: 300 }, { ancho: 300, alto: 500 }]));
    sesion = await entorno.sesion({ args: [rutaA, entorno.archivo('notas.txt', 'x')] });
  });

  after(async () => {
    await sesion?.cerrar();
    await entorno?.cerrar();
  });

  test('la página abre el archivo de la línea de órdenes y vacía la lista', async () => {
    const info = await esperar(async () => (await sesion.invocar('info_documento', { id: 1 })).ok, {
      que: 'que la página abra el PDF',
    });
    assert.equal(info.nombre, 'Informe A.pdf');
    assert.equal(info.ruta, rutaA);
    assert.deepEqual(
      info.paginas.map((p) => [p.ancho, p.alto]),
      [[400, 300], [300, 500]],
    );
    // The page already took the list; the text file was never in it.
    assert.deepEqual(await sesion.invocar('archivos_iniciales'), { ok: [] });
    assert.equal(await sesion.ejecutar('return location.origin'), 'plumara-app://localhost');
  });

  test('las imágenes de página miden lo que la página a su escala', async () => {
    const casos = [
      ['doc=1&p=0&esc=1.000&rev=1', { ancho: 400, alto: 300 }],
      ['doc=1&p=1&esc=2.000&rev=1', { ancho: 600, alto: 1000 }],
      ['doc=1&p=0&esc=0.01', { ancho: 20, alto: 15 }],
      ['doc=1&p=0&esc=abc&suave=0', { ancho: 400, alto: 300 }],
      ['doc=1&p=0&esc=NaN', { ancho: 400, alto: 300 }],
    ];
    for (const [consulta, esperado] of casos) {
      assert.deepEqual(await sesion.imagen(`plumara://localhost/pagina?${consulta}`), esperado, consulta);
    }
  });

  test('el esquema rechaza direcciones erróneas y sirve la imagen con sus cabeceras', async () => {
    // Error texts are checked without a window; here only that the image does not load.
    for (const ruta of ['otra?doc=1&p=0', 'pagina?doc=1', 'pagina?doc=-1&p=0', 'pagina?doc=99&p=0', 'pagina?doc=1&p=2']) {
      assert.deepEqual(await sesion.imagen(`plumara://localhost/${ruta}`), { error: 'no cargó' }, ruta);
    }
    const png = await sesion.ejecutarAsync(
      `const listo = arguments[0];
       fetch('plumara://localhost/pagina?doc=1&p=0').then(
         (r) => listo({estado: r.status, tipo: r.headers.get('content-type'), cache: r.headers.get('cache-control')}),
         (e) => listo({fallo: String(e)}));`,
    );
    assert.deepEqual(png, { estado: 200, tipo: 'image/png', cache: 'max-age=3600' });
  });

  test('el canal de órdenes contesta valores y textos de error exactos', async () => {
    assert.deepEqual(await sesion.invocar('plugin:app|version'), { ok: '1.26.1128' });
    assert.deepEqual(await sesion.invocar('plugin:app|name'), { ok: 'Plumara' });
    assert.deepEqual(await sesion.invocar('no_existe'), { error: 'Command no_existe not found' });
    assert.deepEqual(await sesion.invocar('plugin:nada|x'), { error: 'Command plugin:nada|x not found' });
    assert.deepEqual(await sesion.invocar('info_documento', {}), {
      error: 'invalid args `id` for command `info_documento`: command info_documento missing required key id',
    });
    const t = await sesion.invocar('tiempo_arranque');
    assert.ok(Number.isInteger(t.ok) && t.ok > 0);
  });

  test('la política de contenido se aplica y la navegación no sale de la aplicación', async () => {
    const violaciones = await sesion.ejecutarAsync(
      `const listo = arguments[0];
       const vistas = [];
       document.addEventListener('securitypolicyviolation', (e) => vistas.push(e.effectiveDirective));
       const img = new Image();
       img.src = 'http://127.0.0.1:9/x.png';
       const s = document.createElement('script');
       s.textContent = 'window.enLinea = true';
       document.body.append(s);
       const abierta = window.open('https://example.com/');
       // The violations are reported asynchronously: until both have come (or five seconds).
       const hasta = Date.now() + 5000;
       const mirar = () =>
         vistas.length >= 2 || Date.now() > hasta
           ? listo({vistas, enLinea: !!window.enLinea, abierta: !!abierta})
           : setTimeout(mirar, 20);
       mirar();`,
    );
    assert.deepEqual(violaciones.vistas.sort(), ['img-src', 'script-src-elem']);
    assert.equal(violaciones.enLinea, false);
    assert.equal(violaciones.abierta, false);

    // The shell decides on a navigation as its request comes, before it answers a later request of
    // the page; an allowed one would then begin to leave the page (beforeunload).
    await sesion.ejecutar(
      `window.saliendo = false;
       addEventListener('beforeunload', () => (window.saliendo = true));
       location.href = 'https://example.com/';
       return null`,
    );
    await sesion.asentar();
    assert.equal(await sesion.ejecutar('return window.saliendo'), false);
    assert.equal(await sesion.ejecutar('return location.href'), 'plumara-app://localhost/index.html');
  });

  test('la ventana mide 1440 × 900 y no baja de 1024 × 640', async () => {
    const r = await sesion.pedir('GET', '/window/rect');
    assert.deepEqual([r.width, r.height], [1440, 900]);
    await sesion.pedir('POST', '/window/rect', { width: 600, height: 400 });
    const menor = await sesion.pedir('GET', '/window/rect');
    assert.ok(menor.width >= 1024 && menor.height >= 640, JSON.stringify(menor));
    await sesion.pedir('POST', '/window/rect', { width: 1440, height: 900 });
  });

  test('un segundo arranque entrega sus archivos a la ventana abierta', async () => {
    await sesion.ejecutar(
      `window.eventosPrueba = [];
       window.addEventListener('plumara:evento', (e) => window.eventosPrueba.push(e.detail));
       return null`,
    );
    const rutaB = entorno.archivo('B.PDF', pdfDePrueba([{ ancho: 200, alto: 200 }]));
    const r = await entorno.lanzar([rutaB, 'otro.txt']);
    assert.equal(r.codigo, 0, r.salida);
    const eventos = await esperar(async () => {
      const e = await sesion.ejecutar('return window.eventosPrueba');
      return e.length > 0 && e;
    });
    assert.deepEqual(eventos[0], { nombre: 'abrir-archivos', datos: [rutaB] });
  });

  test('captura de la ventana', async () => {
    await sesion.pedir('POST', '/window/rect', { width: 1440, height: 900 });
    const { png } = await sesion.captura('e2e-arranque');
    assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  });
});
