// End-to-end harness: the real Plumara under its own Xvfb (and its own session bus), driven by
// WebKitWebDriver. Only Node's standard library is used.
//
//   const entorno = await Entorno.iniciar();
//   const sesion = await entorno.sesion({ args: [rutaPdf] });
//   const r = await sesion.invocar('info_documento', { id: 1 });   // {ok} or {error}
//   await sesion.captura('nombre');                                // build/artefactos/nombre.png
//   await entorno.cerrar();

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as dormir } from 'node:timers/promises';

export const BINARIO = process.env.PLUMARA_BINARIO;
export const ARTEFACTOS = process.env.PLUMARA_ARTEFACTOS ?? join(process.cwd(), 'artefactos');

// The first line a child writes on one of its streams.
async function primeraLinea(flujo, quien, ms = 15000) {
  let texto = '';
  const linea = new Promise((resolver, rechazar) => {
    flujo.on('data', (d) => {
      texto += d;
      const fin = texto.indexOf('\n');
      if (fin >= 0) resolver(texto.slice(0, fin).trim());
    });
    flujo.on('end', () => rechazar(new Error(`${quien} terminó sin responder`)));
  });
  // Unreferenced, like the one below: a deadline must not hold the run open once it is met.
  const plazo = dormir(ms, undefined, { ref: false }).then(() => {
    throw new Error(`${quien} no respondió en ${ms} ms`);
  });
  return Promise.race([linea, plazo]);
}

function cambiarVariables(env, variables) {
  for (const [nombre, valor] of Object.entries(variables)) {
    if (valor === null) delete env[nombre];
    else env[nombre] = valor;
  }
  return env;
}

// Whether an X client reaches display `n` through its socket file (this Xvfb listens on no
// abstract socket): the connection setup answered with Success.
export function pantallaLista(n) {
  return new Promise((resolver) => {
    const c = connect({ path: `/tmp/.X11-unix/X${n}` });
    const fin = (ok) => {
      c.destroy();
      resolver(ok);
    };
    c.setTimeout(5000, () => fin(false));
    c.once('error', () => fin(false));
    c.once('data', (d) => fin(d[0] === 1));
    // Little-endian, protocol 11.0, no authorisation.
    c.once('connect', () => c.write(Buffer.from([0x6c, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0])));
  });
}

export async function puertoLibre() {
  const s = createServer();
  s.listen(0, '127.0.0.1');
  await once(s, 'listening');
  const { port } = s.address();
  s.close();
  await once(s, 'close');
  return port;
}

function terminar(hijo) {
  if (hijo && hijo.exitCode === null && hijo.signalCode === null) hijo.kill('SIGTERM');
}

export async function esperar(condicion, { ms = 20000, cada = 100, que = 'la condición' } = {}) {
  const limite = Date.now() + ms;
  let ultimo;
  for (;;) {
    try {
      ultimo = await condicion();
      if (ultimo) return ultimo;
    } catch (e) {
      ultimo = e;
    }
    if (Date.now() > limite) throw new Error(`no se cumplió ${que} en ${ms} ms (último: ${ultimo})`);
    await dormir(cada);
  }
}

export class Entorno {
  // `variables` are added to the environment of everything started here (null removes one).
  static async iniciar({ bus = true, variables = {} } = {}) {
    if (!BINARIO) throw new Error('falta PLUMARA_BINARIO (la ruta del programa plumara)');
    const e = new Entorno();
    e.carpeta = mkdtempSync(join(tmpdir(), 'plumara-e2e-'));
    e.hijos = [];
    try {
      // Xvfb picks a free display itself and writes its number on fd 3. Without -noreset the
      // server resets whenever its last client leaves (each plumara-x11 call), and a program
      // connecting during that reset cannot open the display.
      const xvfb = spawn(
        'Xvfb',
        ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'],
        { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] },
      );
      e.hijos.push(xvfb);
      const pantalla = await primeraLinea(xvfb.stdio[3], 'Xvfb');
      e.env = {
        ...process.env,
        DISPLAY: `:${pantalla}`,
        GDK_BACKEND: 'x11',
        NO_AT_BRIDGE: '1',
        XDG_DATA_HOME: join(e.carpeta, 'datos'),
        XDG_CACHE_HOME: join(e.carpeta, 'cache'),
        XDG_CONFIG_HOME: join(e.carpeta, 'config'),
        PLUMARA_AUTOMATIZACION: '1',
        // Xvfb has no GPU: WebKit's GPU painting threads would run on Mesa's software
        // rasteriser, which has faulted in them under load and taken the web process down
        // (the driver then drops the session). Skia paints on the CPU instead.
        WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
      };
      delete e.env.WAYLAND_DISPLAY;
      delete e.env.DBUS_SESSION_BUS_ADDRESS;
      cambiarVariables(e.env, variables);
      if (bus) {
        // A bus of its own: the single-instance check must not find another Plumara.
        const dbus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
          stdio: ['ignore', 'pipe', 'ignore'],
        });
        e.hijos.push(dbus);
        e.env.DBUS_SESSION_BUS_ADDRESS = await primeraLinea(dbus.stdout, 'dbus-daemon');
      } else {
        e.env.DBUS_SESSION_BUS_ADDRESS = 'unix:path=/nonexistent';
      }
      e.puerto = await puertoLibre();
      const driver = spawn('WebKitWebDriver', [`--port=${e.puerto}`], {
        env: e.env,
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      e.hijos.push(driver);
      e.registro = '';
      driver.stdout.on('data', (d) => (e.registro += d));
      driver.stderr.on('data', (d) => (e.registro += d));
      await esperar(async () => (await fetch(`http://127.0.0.1:${e.puerto}/status`)).ok, {
        que: 'el arranque de WebKitWebDriver',
      });
    } catch (err) {
      await e.cerrar();
      throw err;
    }
    return e;
  }

  archivo(nombre, contenido) {
    const ruta = join(this.carpeta, nombre);
    writeFileSync(ruta, contenido);
    return ruta;
  }

  // `binario` runs another copy of the program (an installed one) instead of the build's.
  async sesion({ args = [], binario = BINARIO } = {}) {
    // A window closed just before may leave its process on the bus for a moment; a program
    // started then would hand its files to that one and never answer the driver.
    await this.sinInstancia();
    const r = await this.pedir(
      'POST',
      '/session',
      { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: binario, args } } } },
      90000,
    );
    const s = new Sesion(this, r.sessionId);
    await esperar(async () => (await s.ejecutar('return document.readyState')) === 'complete', {
      que: 'la carga de la página',
    });
    return s;
  }

  // Waits (up to `ms`) until no Plumara owns its name on this environment's bus. A program that
  // outlives its session (its web process died: the driver drops the session but not the
  // program) is ended then, or every later session would hand its files to it and never start.
  async sinInstancia(ms = 20000) {
    if (this.env.DBUS_SESSION_BUS_ADDRESS?.startsWith('unix:path=/nonexistent')) return;
    const que = 'el cierre de la ventana anterior';
    try {
      await esperar(async () => !(await this.instanciaEnElBus()), { ms, que });
      return;
    } catch {
      // Still there: it is ended below.
    }
    const pid = await this.pidDeInstancia();
    if (pid) {
      console.error(`# la ventana anterior (pid ${pid}) sigue abierta sin sesión: se termina`);
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // Gone meanwhile.
      }
    }
    await esperar(async () => !(await this.instanciaEnElBus()), { ms: 10000, que });
  }

  // A call to the bus itself about Plumara's name: its answer as dbus-send prints it.
  async preguntarAlBus(metodo) {
    const hijo = spawn(
      'dbus-send',
      ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
        `org.freedesktop.DBus.${metodo}`, 'string:com.corvelcat.plumara'],
      { env: this.env, stdio: ['ignore', 'pipe', 'ignore'] },
    );
    let salida = '';
    hijo.stdout.on('data', (d) => (salida += d));
    await once(hijo, 'exit');
    return salida;
  }

  async instanciaEnElBus() {
    return /boolean true/.test(await this.preguntarAlBus('NameHasOwner'));
  }

  // The process that owns Plumara's name on the bus, or null.
  async pidDeInstancia() {
    const m = /uint32 (\d+)/.exec(await this.preguntarAlBus('GetConnectionUnixProcessID'));
    return m ? Number(m[1]) : null;
  }

  // `ms` bounds the whole request (the driver may wait on a program that never connects).
  async pedir(metodo, ruta, cuerpo, ms) {
    let r;
    try {
      r = await fetch(`http://127.0.0.1:${this.puerto}${ruta}`, {
        method: metodo,
        headers: { 'content-type': 'application/json' },
        body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
        signal: ms ? AbortSignal.timeout(ms) : undefined,
      });
    } catch (e) {
      // A request that never got its answer (a program that never connected): what the driver said.
      throw new Error(`WebDriver ${metodo} ${ruta}: ${e.message}\n${this.registro}`);
    }
    const j = await r.json();
    if (!r.ok) throw new Error(`WebDriver ${metodo} ${ruta}: ${JSON.stringify(j.value)}\n${this.registro}`);
    return j.value;
  }

  // Runs the program once more in this display and bus, as a second launch would; `variables`
  // change its environment (null removes one).
  async lanzar(args, ms = 20000, variables = {}) {
    const hijo = this.arrancar(args, variables);
    return this.terminado(hijo, ms);
  }

  // Starts the program without waiting for it; its output collects in `hijo.salida`.
  arrancar(args, variables = {}) {
    const hijo = spawn(BINARIO, args, {
      env: cambiarVariables({ ...this.env }, variables),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.hijos.push(hijo);
    hijo.salida = '';
    hijo.stdout.on('data', (d) => (hijo.salida += d));
    hijo.stderr.on('data', (d) => (hijo.salida += d));
    return hijo;
  }

  // Waits for a program started here to end, killing it after `ms`: {codigo, salida}.
  async terminado(hijo, ms = 20000) {
    if (hijo.exitCode !== null || hijo.signalCode !== null) return { codigo: hijo.exitCode, salida: hijo.salida };
    const fin = once(hijo, 'exit').then(([codigo]) => ({ codigo, salida: hijo.salida }));
    const plazo = dormir(ms, undefined, { ref: false }).then(async () => {
      hijo.kill('SIGKILL');
      await once(hijo, 'exit').catch(() => {});
      return { codigo: null, salida: hijo.salida };
    });
    return Promise.race([fin, plazo]);
  }

  // Plumara's mapped top-level windows: [{id, titulo, dialogo}].
  async ventanas() {
    const { salida } = await this.x11('ventanas');
    return salida
      .split('\n')
      .filter(Boolean)
      .map((l) => {
        const [id, titulo, dialogo] = l.split('\t');
        return { id, titulo, dialogo: !!dialogo };
      });
  }

  // Runs tests' X11 helper (plumara-x11) in this display: 'ventanas', 'cerrar', 'cerrar-dialogo',
  // 'escribir', texto or 'teclas', ...teclas (real key events in the open dialog).
  async x11(orden, ...args) {
    const programa = process.env.PLUMARA_X11;
    if (!programa) throw new Error('falta PLUMARA_X11 (la ruta de plumara-x11)');
    const hijo = spawn(programa, [orden, ...args], { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    let salida = '';
    let errores = '';
    hijo.stdout.on('data', (d) => (salida += d));
    hijo.stderr.on('data', (d) => (errores += d));
    const [codigo] = await once(hijo, 'exit');
    if (codigo !== 0) throw new Error(`plumara-x11 ${orden}: ${errores}`);
    return { salida };
  }

  // Returns once the program has handled every X event that reached it before (keys, clicks, a
  // close request): it answers a window manager's ping only after them. Asked through the main
  // window, or the one titled `titulo`.
  async atendido(titulo) {
    await this.x11('atender', ...(titulo ? [titulo] : []));
  }

  // Waits for a native dialog titled `titulo` and answers it with the keyboard: in a file
  // chooser types `ruta` in its location field (Ctrl+L; a save dialog's name field takes the whole
  // path) and presses Enter; a message dialog gets only `teclas`. On failure the screen is saved
  // as an artefact.
  async dialogo(titulo, { ruta, teclas = ['Return'] } = {}) {
    await esperar(async () => (await this.ventanas()).some((v) => v.dialogo && v.titulo === titulo), {
      que: `el diálogo «${titulo}»`,
    });
    // Each key goes once the program has handled the ones before (and, first, the mapping).
    await this.atendido();
    if (ruta != null) {
      // Out of "Recent" first (Alt+Home, the home folder), where a typed folder cannot be chosen.
      await this.x11('teclas', 'alt+Home');
      await this.atendido();
      await this.x11('teclas', 'ctrl+l');
      await this.atendido();
      await this.x11('teclas', 'ctrl+a');
      await this.x11('escribir', ruta);
      await this.atendido();
    }
    // A folder chooser may first enter the folder typed; Enter again then accepts it.
    for (let vez = 0; ; vez++) {
      await this.x11('teclas', ...teclas);
      try {
        await esperar(async () => !(await this.ventanas()).some((v) => v.dialogo && v.titulo === titulo), {
          ms: vez < 2 ? 1500 : 20000,
          que: `que se cierre el diálogo «${titulo}»`,
        });
        return;
      } catch (e) {
        if (vez >= 2) {
          mkdirSync(ARTEFACTOS, { recursive: true });
          await this.x11('captura', join(ARTEFACTOS, `dialogo-${titulo.replace(/\W+/g, '_')}.ppm`)).catch(() => {});
          throw e;
        }
      }
    }
  }

  // In a chooser that takes several files: enters `carpeta` through the location field, then
  // selects every file listed there and accepts, with real key events. The field completes the
  // beginning its files share inline, whenever it has read the folder, and Return would then
  // accept that as a name: the files must share none.
  async elegirTodoEn(titulo, carpeta) {
    const nombres = readdirSync(carpeta);
    if (nombres.length > 1 && nombres.every((n) => n[0] === nombres[0][0])) {
      throw new Error(`los archivos de ${carpeta} empiezan igual: el campo completaría su comienzo`);
    }
    const abierto = async () => (await this.ventanas()).some((v) => v.dialogo && v.titulo === titulo);
    await esperar(abierto, { que: `el diálogo «${titulo}»` });
    await this.atendido();
    await this.x11('teclas', 'alt+Home');
    await this.atendido();
    await this.x11('teclas', 'ctrl+l');
    await this.atendido();
    // Return enters the folder and leaves the focus on its file list.
    await this.x11('teclas', 'ctrl+a');
    await this.x11('escribir', `${carpeta}/`);
    await this.atendido();
    await this.x11('teclas', 'Return');
    // GTK lists the folder as it reads it: until then there is nothing to select and accept, and
    // the chooser stays open for the next try.
    for (let vez = 0; vez < 10 && (await abierto()); vez++) {
      await this.atendido();
      await this.x11('teclas', 'ctrl+a').catch(() => {});
      await this.x11('teclas', 'Return').catch(() => {});
      await esperar(async () => !(await abierto()), { ms: 2000, que: `que se cierre «${titulo}»` }).catch(() => {});
    }
    if (await abierto()) {
      mkdirSync(ARTEFACTOS, { recursive: true });
      await this.x11('captura', join(ARTEFACTOS, `dialogo-${titulo.replace(/\W+/g, '_')}.ppm`)).catch(() => {});
      throw new Error(`«${titulo}» sigue abierto`);
    }
  }

  async cerrar() {
    for (const h of [...(this.hijos ?? [])].reverse()) terminar(h);
    // Until the programs ended above are gone; one that lingers is left to the retries below.
    await esperar(() => (this.hijos ?? []).every((h) => h.exitCode !== null || h.signalCode !== null), {
      ms: 5000,
      cada: 20,
      que: 'el fin de los programas',
    }).catch(() => {});
    // The web process of a closed window may still be writing its caches for a moment (longer
    // in its sandbox): each retry walks the folder again.
    for (let intento = 0; this.carpeta; intento++) {
      try {
        rmSync(this.carpeta, { recursive: true, force: true });
        break;
      } catch (e) {
        if (e.code !== 'ENOTEMPTY' || intento >= 40) throw e;
        await dormir(250);
      }
    }
  }
}

export class Sesion {
  constructor(entorno, id) {
    this.entorno = entorno;
    this.id = id;
  }

  pedir(metodo, ruta, cuerpo) {
    return this.entorno.pedir(metodo, `/session/${this.id}${ruta}`, cuerpo);
  }

  ejecutar(script, ...args) {
    return this.pedir('POST', '/execute/sync', { script, args });
  }

  // `script` ends by calling its last argument with the result.
  ejecutarAsync(script, ...args) {
    return this.pedir('POST', '/execute/async', { script, args });
  }

  // A command through the page's channel: {ok: value} or {error: text}.
  invocar(orden, args = {}) {
    return this.ejecutarAsync(
      `const [orden, args, listo] = arguments;
       window.webkit.messageHandlers.plumara.postMessage({orden, args})
         .then((t) => listo(JSON.parse(t)), (e) => listo({rechazo: String(e)}));`,
      orden,
      args,
    );
  }

  // Loads an image in the page: {ancho, alto} or {error}.
  imagen(src) {
    return this.ejecutarAsync(
      `const [src, listo] = arguments;
       const img = new Image();
       img.onload = () => listo({ancho: img.naturalWidth, alto: img.naturalHeight});
       img.onerror = () => listo({error: 'no cargó'});
       img.src = src;`,
      src,
    );
  }

  // Returns once what the page had set going is over: a request through the channel is answered
  // after every earlier one (the engine runs its jobs in arrival order), and the second one also
  // after a request the page made on an earlier answer. Then a change that should not happen would
  // already show.
  async asentar() {
    for (let vez = 0; vez < 2; vez++) await this.invocar('info_documento', { id: 0 });
  }

  async captura(nombre) {
    const png = Buffer.from(await this.pedir('GET', '/screenshot'), 'base64');
    mkdirSync(ARTEFACTOS, { recursive: true });
    const ruta = join(ARTEFACTOS, `${nombre}.png`);
    writeFileSync(ruta, png);
    return { ruta, png };
  }

  async cerrar() {
    try {
      await this.pedir('DELETE', '');
    } catch {
      // The program may already be gone.
    }
  }
}

// The one hand-written PDF of the end-to-end runs: objetos[i] is object i (from 1, the catalog; [0]
// is not used), a dictionary's text, or a stream as { dic: extra dictionary entries, flujo: its
// data, text (Latin-1) or bytes }; `trailer` adds entries to the trailer.
export function pdfDeObjetos(objetos, version = '1.7', trailer = '') {
  const partes = [Buffer.from(`%PDF-${version}\n%\xe2\xe3\xcf\xd3\n`, 'latin1')];
  let largo = partes[0].length;
  const desplazamientos = [];
  for (let i = 1; i < objetos.length; i++) {
    desplazamientos[i] = largo;
    const o = objetos[i];
    let b;
    if (typeof o === 'string') {
      b = Buffer.from(`${i} 0 obj\n${o}\nendobj\n`, 'latin1');
    } else {
      const datos = Buffer.isBuffer(o.flujo) ? o.flujo : Buffer.from(o.flujo, 'latin1');
      const dic = o.dic ? `${o.dic} ` : '';
      b = Buffer.concat([
        Buffer.from(`${i} 0 obj\n<< ${dic}/Length ${datos.length} >>\nstream\n`, 'latin1'),
        datos,
        Buffer.from('\nendstream\nendobj\n', 'latin1'),
      ]);
    }
    partes.push(b);
    largo += b.length;
  }
  const filas = desplazamientos.slice(1).map((d) => `${String(d).padStart(10, '0')} 00000 n \n`);
  partes.push(
    Buffer.from(
      `xref\n0 ${objetos.length}\n0000000000 65535 f \n${filas.join('')}` +
        `trailer\n<< /Size ${objetos.length} /Root 1 0 R${trailer ? ` ${trailer}` : ''} >>\nstartxref\n${largo}\n%%EOF\n`,
      'latin1',
    ),
  );
  return Buffer.concat(partes);
}

// A small PDF: one page per entry, {ancho, alto} in points and an optional text in Helvetica;
// `marcadores` adds top-level bookmarks [{titulo, pagina}] (ASCII titles, pages from 0).
export function pdfDePrueba(paginas, marcadores = []) {
  const objetos = [];
  const n = paginas.length;
  const idPagina = (i) => 4 + 2 * i;
  const idEsquema = 4 + 2 * n;
  const conEsquema = marcadores.length > 0;
  objetos.push(`<< /Type /Catalog /Pages 2 0 R${conEsquema ? ` /Outlines ${idEsquema} 0 R` : ''} >>`);
  objetos.push(`<< /Type /Pages /Count ${n} /Kids [${paginas.map((_, i) => `${idPagina(i)} 0 R`).join(' ')}] >>`);
  objetos.push('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  paginas.forEach((p, i) => {
    const texto = p.texto ?? `P${i + 1}`;
    const flujo = `BT /F1 24 Tf 20 ${p.alto - 40} Td (${texto}) Tj ET`;
    objetos.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${p.ancho} ${p.alto}] ` +
        `/Resources << /Font << /F1 3 0 R >> >> /Contents ${idPagina(i) + 1} 0 R >>`,
    );
    objetos.push(`<< /Length ${flujo.length} >>\nstream\n${flujo}\nendstream`);
  });
  if (conEsquema) {
    const id = (k) => idEsquema + 1 + k;
    const m = marcadores.length;
    objetos.push(`<< /Type /Outlines /First ${id(0)} 0 R /Last ${id(m - 1)} 0 R /Count ${m} >>`);
    marcadores.forEach((b, k) => {
      const titulo = b.titulo.replace(/[\\()]/g, (c) => `\\${c}`);
      objetos.push(
        `<< /Title (${titulo}) /Parent ${idEsquema} 0 R /Dest [${idPagina(b.pagina)} 0 R /Fit]` +
          `${k > 0 ? ` /Prev ${id(k - 1)} 0 R` : ''}${k < m - 1 ? ` /Next ${id(k + 1)} 0 R` : ''} >>`,
      );
    });
  }
  return pdfDeObjetos([null, ...objetos], '1.4');
}
