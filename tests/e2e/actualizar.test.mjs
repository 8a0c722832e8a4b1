// Updates in the real window, from a copy installed with `cmake --install`: the quiet check shows
// the banner; a tampered package gives the notice and changes nothing; a check against an answer
// 204 says Plumara is up to date; the signed package installs with progress and its program runs
// in Plumara's place with the original arguments.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { BINARIO, Entorno, esperar } from './arnes.mjs';
import { clic, elegirEnMenu, estado, pregunta, responderPregunta, texto } from './pagina.mjs';
import { pdfConTextos } from './pdf_textos.mjs';

const aqui = dirname(fileURLToPath(import.meta.url));
const correr = (programa, args) => execFileSync(programa, args, { encoding: 'utf8' });
const ARQ = correr('uname', ['-m']).trim();
const VERSION = '1.27.0+2400';
const BANNER = 'Hay una versión nueva de Plumara: 1.27.0 (build 2400)';

// Every file under bin and lib of a prefix with its content.
function foto(prefijo) {
  const r = {};
  const recorrer = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (e.isDirectory()) recorrer(p);
      else r[p.slice(prefijo.length)] = readFileSync(p).toString('base64');
    }
  };
  for (const raiz of ['bin', 'lib']) recorrer(join(prefijo, raiz));
  return r;
}

describe('actualizaciones', { timeout: 280000 }, () => {
  let t, prefijo, servidor, puerto, entorno, marca, arbol;
  const rutas = (r) => writeFileSync(join(t, 'rutas.json'), JSON.stringify(r));
  const url = (ruta) => `https://127.0.0.1:${puerto}${ruta}`;
  const MANIFIESTO = `/actualizaciones/linux/${ARQ}/latest.json`;

  before(async () => {
    t = mkdtempSync(join(tmpdir(), 'plumara-actualizar-'));
    prefijo = join(t, 'prefijo');
    correr('cmake', ['--install', resolve(dirname(BINARIO), '..'), '--prefix', prefijo]);

    // CA, server certificate and signing key, all made here.
    correr('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
      '-keyout', join(t, 'ca.key'), '-out', join(t, 'ca.pem'), '-days', '2', '-subj', '/CN=CA de prueba']);
    correr('openssl', ['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
      '-keyout', join(t, 'srv.key'), '-out', join(t, 'srv.csr'), '-subj', '/CN=localhost']);
    writeFileSync(join(t, 'ext'), 'subjectAltName=IP:127.0.0.1\n');
    correr('openssl', ['x509', '-req', '-in', join(t, 'srv.csr'), '-CA', join(t, 'ca.pem'), '-CAkey',
      join(t, 'ca.key'), '-CAcreateserial', '-out', join(t, 'srv.pem'), '-days', '2', '-extfile', join(t, 'ext')]);
    correr('minisign', ['-G', '-W', '-p', join(t, 'clave.pub'), '-s', join(t, 'clave.key')]);

    // The new release: a program that writes its arguments to a marker, and a new library file.
    marca = join(t, 'marca');
    arbol = join(t, 'arbol');
    mkdirSync(join(arbol, 'bin'), { recursive: true });
    mkdirSync(join(arbol, 'lib/plumara/pdfium'), { recursive: true });
    writeFileSync(join(arbol, 'bin/plumara'), `#!/bin/sh\nprintf '%s\\n' "$@" > '${marca}'\n`);
    chmodSync(join(arbol, 'bin/plumara'), 0o755);
    writeFileSync(join(arbol, 'lib/plumara/pdfium/libpdfium.so'), 'nueva');
    // Incompressible bytes, so the download lasts long enough to be seen.
    writeFileSync(join(arbol, 'lib/plumara/relleno.bin'), randomBytes(400000));
    correr('tar', ['-C', arbol, '-czf', join(t, 'paquete.tgz'), 'bin', 'lib']);
    correr('minisign', ['-S', '-s', join(t, 'clave.key'), '-m', join(t, 'paquete.tgz'), '-t', `version:${VERSION}`]);
    const paquete = readFileSync(join(t, 'paquete.tgz'));
    paquete[paquete.length >> 1] ^= 1;
    writeFileSync(join(t, 'cambiado.tgz'), paquete);

    const firma = readFileSync(join(t, 'paquete.tgz.minisig')).toString('base64');
    writeFileSync(
      join(t, 'latest.json'),
      JSON.stringify({
        version: VERSION,
        notas: 'Novedades de prueba',
        fecha: '2026-12-01T00:00:00Z',
        plataformas: { [`linux-${ARQ}`]: { url: '', firma } },
      }),
    );
    servidor = spawn('node', [join(aqui, '../herramientas/servidor_https.mjs'), join(t, 'srv.pem'), join(t, 'srv.key'), join(t, 'rutas.json')], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    rutas({});
    servidor.stdin.write('puerto\n');
    puerto = await new Promise((r) => servidor.stdout.once('data', (d) => r(Number(String(d).trim()))));
    const m = JSON.parse(readFileSync(join(t, 'latest.json'), 'utf8'));
    m.plataformas[`linux-${ARQ}`].url = url('/paquete.tgz');
    writeFileSync(join(t, 'latest.json'), JSON.stringify(m));

    entorno = await Entorno.iniciar({
      variables: {
        PLUMARA_ACTUALIZACIONES_URL: url('/actualizaciones/{{target}}/{{arch}}/latest.json'),
        PLUMARA_ACTUALIZACIONES_CLAVE: readFileSync(join(t, 'clave.pub')).toString('base64'),
        PLUMARA_ACTUALIZACIONES_CA: join(t, 'ca.pem'),
      },
    });
  });

  after(async () => {
    await entorno?.cerrar();
    servidor?.stdin.end();
    servidor?.kill();
    if (t) rmSync(t, { recursive: true, force: true });
  });

  test('aviso, paquete alterado, al día y actualización con reinicio', async () => {
    const manifiesto = { archivo: join(t, 'latest.json') };
    rutas({ [MANIFIESTO]: manifiesto, '/paquete.tgz': { archivo: join(t, 'cambiado.tgz') } });
    const pdf = entorno.archivo('abierto.pdf', pdfConTextos([['Hola']]));
    const s = await entorno.sesion({ binario: join(prefijo, 'bin/plumara'), args: [pdf] });
    const antes = foto(prefijo);

    // The quiet check, 4 seconds after start.
    await esperar(async () => (await texto(s, '.aviso-actualizacion .texto-actualizacion')) === BANNER, {
      que: 'el aviso de la versión nueva',
    });

    // A tampered package: the notice for 8 seconds, nothing changed, the offer comes back.
    assert.ok(await clic(s, '.aviso-actualizacion button', 'Actualizar'));
    await pregunta(s, 'Actualizar Plumara');
    assert.ok(await responderPregunta(s, 'Actualizar y reiniciar'));
    const aviso = await esperar(
      async () => (await estado(s)).avisos.find((a) => a.texto.startsWith('No se ha podido instalar la actualización:')),
      { que: 'el aviso del fallo' },
    );
    assert.equal(aviso.texto, 'No se ha podido instalar la actualización: la firma de la actualización no es válida');
    assert.equal(aviso.tipo, 'error');
    assert.deepEqual(foto(prefijo), antes);
    await esperar(async () => (await texto(s, '.aviso-actualizacion .texto-actualizacion')) === BANNER, {
      que: 'el aviso tras la nueva comprobación',
    });
    await esperar(async () => !(await estado(s)).avisos.some((a) => a.id === aviso.id), {
      ms: 12000,
      que: 'el fin del aviso',
    });

    // Nothing newer: "Buscar actualizaciones" says so, and the banner goes.
    rutas({ [MANIFIESTO]: { estado: 204 } });
    await elegirEnMenu(entorno, s, ['Ayuda', 'Buscar actualizaciones']);
    await pregunta(s, 'Plumara está al día');
    assert.equal((await estado(s)).dialogo.texto, 'Tienes la última versión, 1.26.1128 (build 2339).');
    assert.equal(await texto(s, '.aviso-actualizacion'), null);
    await responderPregunta(s, 'Aceptar');

    // The signed package: offered by the manual check, downloaded with progress, installed, and
    // its program runs in Plumara's place.
    rutas({ [MANIFIESTO]: manifiesto, '/paquete.tgz': { archivo: join(t, 'paquete.tgz'), trozo: 8192, pausa: 40 } });
    await elegirEnMenu(entorno, s, ['Ayuda', 'Buscar actualizaciones']);
    await pregunta(s, 'Actualizar Plumara');
    assert.ok(await responderPregunta(s, 'Actualizar y reiniciar'));
    const progreso = await esperar(
      async () => {
        const x = await texto(s, '.aviso-actualizacion .texto-actualizacion');
        return x && /^Descargando Plumara 1\.27\.0 \(build 2400\)… \d+ %$/.test(x) ? x : null;
      },
      { cada: 50, que: 'el progreso de la descarga' },
    ).catch((e) => (existsSync(marca) ? 'ya reiniciada' : Promise.reject(e)));
    assert.notEqual(progreso, 'ya reiniciada', 'la descarga terminó antes de verse el progreso');
    await esperar(() => existsSync(marca), { ms: 60000, que: 'el programa nuevo' });
    assert.ok(readFileSync(marca, 'utf8').split('\n').includes(pdf), 'el programa nuevo recibe los argumentos de antes');
    correr('diff', ['-r', join(arbol, 'lib/plumara'), join(prefijo, 'lib/plumara')]);
    correr('cmp', [join(arbol, 'bin/plumara'), join(prefijo, 'bin/plumara')]);
    for (const raiz of ['bin', 'lib'])
      assert.deepEqual(readdirSync(join(prefijo, raiz)).filter((n) => n.startsWith('.plumara')), []);
  });
});
