// Every command the page can call is registered by the real dispatcher, asked through the headless
// driver. PENDIENTES is the one list of names the page calls before the engine has them.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { serviciosMotor } from '../src/servicios.js';
import { servicioVentana } from '../src/servicios/ventana.js';

const PENDIENTES = [];

const aqui = dirname(fileURLToPath(import.meta.url));
const SRC = resolve(aqui, '../src');

function registradas() {
  const binario = process.env.PLUMARA_ORDENES ?? resolve(aqui, '../../build/tests/plumara-ordenes');
  if (!existsSync(binario))
    throw new Error(`falta ${binario}: construye plumara-ordenes o indica PLUMARA_ORDENES`);
  return JSON.parse(execFileSync(binario, ['--nombres'], { encoding: 'utf8' }));
}

// Names sent by the service object (each function called once with whatever arguments) and by
// the generic doors `llamar` and `modificar` anywhere in the page's sources.
async function llamadasDeLaPagina() {
  const nombres = new Set();
  const o = async (orden) => {
    nombres.add(orden);
    return null;
  };
  for (const s of [serviciosMotor(o), servicioVentana(o)]) {
    for (const [clave, f] of Object.entries(s)) {
      if (typeof f !== 'function' || ['llamar', 'modificar', 'urlPagina'].includes(clave)) continue;
      await f();
    }
  }
  const fuentes = (carpeta) =>
    readdirSync(carpeta, { withFileTypes: true }).flatMap((e) =>
      e.isDirectory() ? fuentes(join(carpeta, e.name)) : /\.jsx?$/.test(e.name) ? [join(carpeta, e.name)] : [],
    );
  for (const archivo of fuentes(SRC)) {
    for (const m of readFileSync(archivo, 'utf8').matchAll(/\b(?:llamar|modificar)\(\s*['"]([^'"]+)['"]/g))
      nombres.add(m[1]);
  }
  return [...nombres].sort();
}

describe('órdenes de la página', () => {
  it('el despachador registra cada orden que la página puede llamar, salvo las pendientes', async () => {
    const hay = new Set(registradas());
    const pagina = await llamadasDeLaPagina();
    const delMotor = pagina.filter((n) => !n.startsWith('plugin:'));
    expect(delMotor.length).toBeGreaterThan(10);
    // Shell facilities (plugin:…) are answered by the window, not by the dispatcher.
    expect(delMotor.filter((n) => !hay.has(n) && !PENDIENTES.includes(n))).toEqual([]);
    // The pending list only shrinks: a name registered or no longer called leaves it.
    expect(PENDIENTES.filter((n) => hay.has(n))).toEqual([]);
    expect(PENDIENTES.filter((n) => !delMotor.includes(n))).toEqual([]);
  }, 60000);
});
