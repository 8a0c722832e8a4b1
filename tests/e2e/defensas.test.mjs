// What keeps other programs and other content away from the window's commands: the inspector
// variables, the command channel's frame, D-Bus opens, special files, the browser launch and the
// headers of the application's pages.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { Entorno, esperar, pantallaLista, pdfDePrueba, puertoLibre } from './arnes.mjs';

const ejecutar = promisify(execFile);

// Whether something accepts connections on 127.0.0.1:puerto.
function escucha(puerto) {
  return new Promise((resolver) => {
    const s = connect({ host: '127.0.0.1', port: puerto });
    s.once('connect', () => {
      s.destroy();
      resolver(true);
    });
    s.once('error', () => resolver(false));
  });
}

describe('el inspector solo con la automatización y en local', { timeout: 180000 }, () => {
  let entorno;

  before(async () => {
    entorno = await Entorno.iniciar();
  });

  after(async () => {
    await entorno?.cerrar();
  });

  // Runs Plumara with `variables` until its window shows, and answers which ports listen.
  async function conVentana(variables, puertos) {
    const hijo = entorno.arrancar([], variables);
    const terminado = () => hijo.exitCode !== null || hijo.signalCode !== null;
    try {
      await esperar(async () => terminado() || (await entorno.ventanas()).length > 0, {
        ms: 60000,
        que: 'la ventana de Plumara',
      }).catch((e) => {
        throw new Error(`${e.message}\n${hijo.salida}`);
      });
      if (terminado()) {
        const xvfb = entorno.hijos[0];
        const n = entorno.env.DISPLAY.slice(1);
        throw new Error(
          `Plumara terminó sin mostrar su ventana (${hijo.exitCode ?? hijo.signalCode}; ` +
            `Xvfb ${xvfb.exitCode === null && xvfb.signalCode === null ? 'sigue' : 'terminó'}, ` +
            `la pantalla :${n} ${(await pantallaLista(n)) ? 'responde' : 'no responde'})\n${hijo.salida}`,
        );
      }
      const r = {};
      for (const p of puertos) r[p] = await escucha(p);
      return r;
    } finally {
      hijo.kill('SIGTERM');
      await entorno.terminado(hijo, 10000);
    }
  }

  test('sin automatización ninguna variable del inspector abre un puerto', async () => {
    const [http, servidor] = [await puertoLibre(), await puertoLibre()];
    const r = await conVentana(
      {
        PLUMARA_AUTOMATIZACION: null,
        WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}`,
        WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${servidor}`,
      },
      [http, servidor],
    );
    assert.deepEqual(r, { [http]: false, [servidor]: false });
  });

  test('con automatización solo escucha el inspector del controlador', async () => {
    const [http, servidor] = [await puertoLibre(), await puertoLibre()];
    const r = await conVentana(
      { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}`, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${servidor}` },
      [http, servidor],
    );
    assert.deepEqual(r, { [http]: false, [servidor]: true });
  });

  test('con automatización y un inspector abierto a la red no arranca', async () => {
    const puerto = await puertoLibre();
    const r = await entorno.lanzar([], 20000, { WEBKIT_INSPECTOR_SERVER: `0.0.0.0:${puerto}` });
    assert.equal(r.codigo, 1, r.salida);
    assert.match(r.salida, /Plumara no arranca: la dirección del inspector «0\.0\.0\.0:\d+» \(WEBKIT_INSPECTOR_SERVER\) no es local/);
    assert.equal(await escucha(puerto), false);
  });
});

describe('la ventana frente a marcos, D-Bus, archivos especiales y el navegador', { timeout: 180000 }, () => {
  let entorno;
  let sesion;
  let programas;

  before(async () => {
    // A fake xdg-open first on PATH, and the desktop's handler for https set to a script that
    // writes down its address and environment.
    programas = mkdtempSync(join(tmpdir(), 'plumara-programas-'));
    writeFileSync(join(programas, 'xdg-open'), `#!/bin/sh\ntouch '${programas}/xdg-open-corrido'\n`);
    writeFileSync(
      join(programas, 'navegador'),
      `#!/bin/sh\nls -l /proc/self/fd > '${programas}/descriptores'\n` +
        `env > '${programas}/entorno.tmp'\nmv '${programas}/entorno.tmp' '${programas}/entorno'\n` +
        `printf '%s' "$1" > '${programas}/url'\n`,
    );
    for (const p of ['xdg-open', 'navegador']) chmodSync(join(programas, p), 0o755);
    entorno = await Entorno.iniciar({ variables: { PATH: `${programas}:${process.env.PATH}` } });
    mkdirSync(join(entorno.carpeta, 'datos', 'applications'), { recursive: true });
    mkdirSync(join(entorno.carpeta, 'config'), { recursive: true });
    writeFileSync(
      join(entorno.carpeta, 'datos', 'applications', 'navegador-prueba.desktop'),
      `[Desktop Entry]\nType=Application\nName=Navegador de prueba\nExec=${programas}/navegador %u\n` +
        'MimeType=x-scheme-handler/https;\n',
    );
    writeFileSync(
      join(entorno.carpeta, 'config', 'mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/https=navegador-prueba.desktop\n',
    );
    sesion = await entorno.sesion();
    await sesion.ejecutar(
      `window.eventosPrueba = [];
       window.addEventListener('plumara:evento', (e) => window.eventosPrueba.push(e.detail));
       return null`,
    );
  });

  after(async () => {
    await sesion?.cerrar();
    await entorno?.cerrar();
    if (programas) rmSync(programas, { recursive: true, force: true });
  });

  test('un marco dentro de la página no recibe respuesta del canal', async () => {
    const r = await sesion.ejecutarAsync(
      `const listo = arguments[0];
       const marco = document.createElement('iframe');
       document.body.append(marco);
       const w = marco.contentWindow;
       const canal = w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.plumara;
       if (!canal) return listo({ sinCanal: true, raiz: !!window.webkit.messageHandlers.plumara });
       canal.postMessage({ orden: 'plugin:app|version', args: {} }).then(
         (t) => listo({ respuesta: t }), (e) => listo({ rechazo: String(e) }));
       // The shell answers in order: once the page's own request is answered, an answer to the
       // frame's would have come before.
       window.webkit.messageHandlers.plumara.postMessage({ orden: 'plugin:app|version', args: {} })
         .then(() => listo({ sinRespuesta: true }));`,
    );
    assert.ok(!('respuesta' in r), JSON.stringify(r));
    // The page itself still has its channel.
    assert.deepEqual(await sesion.invocar('plugin:app|version'), { ok: '1.26.1128' });
  });

  test('un Open por D-Bus solo entrega archivos locales', async () => {
    const local = entorno.archivo('Local.pdf', pdfDePrueba([{ ancho: 200, alto: 200 }]));
    const bus = { ...entorno.env };
    const llamar = (metodo, ...args) =>
      ejecutar(
        'gdbus',
        ['call', '--session', '--dest', 'com.corvelcat.plumara', '--object-path', '/com/corvelcat/plumara', '--method', metodo, ...args],
        { env: bus },
      );
    const casos = [
      ['org.freedesktop.Application.Open', [`['file://otherhost/x.pdf', 'file://${local}']`, '{}'], [local]],
      ['org.freedesktop.Application.Open', ["['file://otherhost/x.pdf']", '{}'], []],
      ['org.gtk.Application.Open', ["['file://otherhost/x.pdf', 'file://localhost/tmp/y.pdf']", "''", '{}'], ['/tmp/y.pdf']],
    ];
    for (const [metodo, args, esperado] of casos) {
      await sesion.ejecutar('window.eventosPrueba = []; return null');
      await llamar(metodo, ...args);
      const eventos = await esperar(async () => {
        const e = await sesion.ejecutar(
          "return window.eventosPrueba.filter((e) => e.nombre === 'abrir-archivos')",
        );
        return e.length > 0 && e;
      }, { que: `el evento de ${metodo}` });
      assert.deepEqual(eventos[0].datos, esperado, `${metodo} ${args[0]}`);
    }
  });

  test('abrir_pdf de una FIFO o de /dev/zero falla en el acto y el motor sigue', async () => {
    const tubo = join(entorno.carpeta, 'tubo.pdf');
    await ejecutar('mkfifo', [tubo]);
    const cero = join(entorno.carpeta, 'cero.pdf');
    symlinkSync('/dev/zero', cero);
    for (const ruta of [tubo, cero]) {
      const inicio = Date.now();
      const r = await sesion.invocar('abrir_pdf', { ruta });
      assert.deepEqual(r, { error: `no se pudo leer ${ruta}: no es un archivo normal` });
      assert.ok(Date.now() - inicio < 5000, `${ruta}: ${Date.now() - inicio} ms`);
      const bueno = entorno.archivo('Bueno.pdf', pdfDePrueba([{ ancho: 300, alto: 400 }]));
      const abierto = await sesion.invocar('abrir_pdf', { ruta: bueno });
      assert.equal(abierto.ok?.nombre, 'Bueno.pdf', JSON.stringify(abierto));
    }
  });

  test('abrir_web usa el programa del escritorio sin las variables de la automatización', async () => {
    const url = 'https://plumara.corvelcat.com/ayuda/';
    assert.deepEqual(await sesion.invocar('abrir_web', { url }), { ok: null });
    await esperar(async () => existsSync(join(programas, 'url')) && existsSync(join(programas, 'entorno')), {
      que: 'que corra el navegador de prueba',
    });
    assert.equal(readFileSync(join(programas, 'url'), 'utf8'), url);
    const nombres = readFileSync(join(programas, 'entorno'), 'utf8')
      .split('\n')
      .map((l) => l.slice(0, l.indexOf('=')));
    assert.ok(nombres.includes('DISPLAY'), nombres.join(' '));
    assert.deepEqual(
      nombres.filter((n) => n.startsWith('WEBKIT_INSPECTOR_') || n === 'PLUMARA_AUTOMATIZACION'),
      [],
    );
    assert.equal(existsSync(join(programas, 'xdg-open-corrido')), false);
    // Nothing of Plumara's reaches the child beyond its standard streams: what `ls` lists past
    // them is only the shell's script and the folder `ls` itself reads.
    const heredados = readFileSync(join(programas, 'descriptores'), 'utf8')
      .split('\n')
      .filter((l) => l.includes(' -> '))
      .map((l) => {
        const [antes, destino] = l.split(' -> ');
        return [Number(antes.split(' ').pop()), destino];
      })
      .filter(([n, destino]) => n > 2 && destino !== join(programas, 'navegador') && !destino.startsWith('/proc/'));
    assert.deepEqual(heredados, []);
  });

  test('las páginas y sus errores llevan la política y nosniff', async () => {
    const r = await sesion.ejecutarAsync(
      `const listo = arguments[0];
       const ver = (u) => fetch(u).then((r) => ({
         estado: r.status,
         politica: r.headers.get('content-security-policy'),
         nosniff: r.headers.get('x-content-type-options'),
       }));
       Promise.all(['/index.html', '/no-existe'].map(ver)).then(listo, (e) => listo({ fallo: String(e) }));`,
    );
    const politica =
      "default-src 'self'; img-src 'self' data: blob: plumara:; style-src 'self' 'unsafe-inline'; " +
      "font-src 'self' data:; connect-src 'self' plumara:; frame-src 'self'; object-src 'none'; " +
      "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    assert.deepEqual(r, [
      { estado: 200, politica, nosniff: 'nosniff' },
      { estado: 404, politica, nosniff: 'nosniff' },
    ]);
  });
});
