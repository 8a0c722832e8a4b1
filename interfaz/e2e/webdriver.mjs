// A minimal WebDriver client for WebKitWebDriver, enough to drive the real application window.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

function puertoLibre() {
  return new Promise((resolver, rechazar) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolver(port));
    });
    s.on('error', rechazar);
  });
}

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

export async function abrirSesion({ binario, args = [], entorno = {} }) {
  const puerto = await puertoLibre();
  const driver = spawn('WebKitWebDriver', [`--port=${puerto}`], {
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, PLUMARA_AUTOMATIZACION: '1', ...entorno },
  });
  const base = `http://127.0.0.1:${puerto}`;
  const pedir = async (metodo, ruta, cuerpo) => {
    const r = await fetch(base + ruta, {
      method: metodo,
      headers: { 'content-type': 'application/json' },
      body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
    });
    const j = await r.json();
    if (j.value?.error) throw new Error(`${j.value.error}: ${j.value.message}`);
    return j.value;
  };
  for (let i = 0; ; i++) {
    try {
      await pedir('GET', '/status');
      break;
    } catch (e) {
      if (i > 50) throw e;
      await esperar(100);
    }
  }
  const s = await pedir('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: binario, args } } },
  });
  const id = s.sessionId;
  const sesion = {
    ejecutar: (script, ...a) => pedir('POST', `/session/${id}/execute/sync`, { script, args: a }),
    ejecutarAsync: (script, ...a) => pedir('POST', `/session/${id}/execute/async`, { script, args: a }),
    // Real key presses: teclas is a list such as ['\uE009', 'c'] pressed together.
    async teclas(teclas) {
      const abajo = teclas.map((value) => ({ type: 'keyDown', value }));
      const arriba = [...teclas].reverse().map((value) => ({ type: 'keyUp', value }));
      await pedir('POST', `/session/${id}/actions`, {
        actions: [{ type: 'key', id: 'teclado', actions: [...abajo, ...arriba] }],
      });
    },
    captura: async () => Buffer.from(await pedir('GET', `/session/${id}/screenshot`), 'base64'),
    async hasta(script, { tiempo = 15000, paso = 100 } = {}, ...a) {
      const fin = Date.now() + tiempo;
      for (;;) {
        const v = await sesion.ejecutar(script, ...a);
        if (v) return v;
        if (Date.now() > fin) throw new Error(`tiempo agotado esperando: ${script}`);
        await esperar(paso);
      }
    },
    async cerrar() {
      try {
        await pedir('DELETE', `/session/${id}`);
      } finally {
        driver.kill();
      }
    },
  };
  return sesion;
}

export { esperar };
