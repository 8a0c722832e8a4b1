// End-to-end scenarios of the interface in the real application window.
// Usage (under a display, e.g. xvfb-run -a): node interfaz/e2e/escenarios.mjs <plumara> [artefacts]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { escribirPdf } from './pdf.mjs';
import { abrirSesion, esperar } from './webdriver.mjs';

const binario = path.resolve(process.argv[2] ?? 'build/src/plumara');
const artefactos = path.resolve(process.argv[3] ?? 'artefactos');
mkdirSync(artefactos, { recursive: true });

function afirmar(cond, texto) {
  if (!cond) throw new Error(texto);
}

function carpetaNueva() {
  const c = mkdtempSync(path.join(tmpdir(), 'plumara-e2e-'));
  return { c, entorno: { XDG_DATA_HOME: path.join(c, 'datos'), XDG_CONFIG_HOME: path.join(c, 'config') } };
}

async function conVentana({ args = [], entorno }, fn) {
  const s = await abrirSesion({ binario, args, entorno });
  try {
    await s.hasta('return !!document.querySelector(".barra-pestanas")');
    return await fn(s);
  } finally {
    await s.cerrar();
  }
}

const pestanas = (s) => s.ejecutar('return [...document.querySelectorAll(".pestana .nombre")].map(e => e.textContent)');
const primeraImagenCargada = `const i = document.querySelector('.pagina[data-pagina="1"] img.imagen-pagina');
  return !!i && i.complete && i.naturalWidth > 0;`;

// Types into the question dialog's first field and presses a button.
async function responderPregunta(s, texto, boton) {
  await s.hasta('return !!document.querySelector(".pregunta")');
  return s.ejecutar(
    `const d = document.querySelector('.pregunta');
     const t = d.querySelector('h2').textContent + '|' + (d.querySelector('.texto-pregunta')?.textContent ?? '');
     const c = d.querySelector('input');
     if (c && arguments[0] != null) { c.value = arguments[0]; c.dispatchEvent(new Event('input', { bubbles: true })); }
     [...d.querySelectorAll('.botones button')].find(b => b.textContent === arguments[1]).click();
     return t;`,
    texto,
    boton,
  );
}

const escenarios = [];
const escenario = (nombre, fn) => escenarios.push({ nombre, fn });

escenario('abre un PDF generado y muestra su pestaña y su primera página', async () => {
  const { c, entorno } = carpetaNueva();
  const pdf = escribirPdf(path.join(c, 'Informe anual.pdf'), [['Primera página'], ['Segunda']]);
  await conVentana({ args: [pdf], entorno }, async (s) => {
    await s.hasta('return document.querySelectorAll(".pestana").length === 1');
    afirmar((await pestanas(s))[0] === 'Informe anual.pdf', 'falta la pestaña');
    await s.hasta(primeraImagenCargada);
    await esperar(700);
    writeFileSync(path.join(artefactos, 'ventana-principal.png'), await s.captura());
  });
});

escenario('un PDF protegido pide la contraseña y se abre con ella', async () => {
  const { c, entorno } = carpetaNueva();
  const plano = escribirPdf(path.join(c, 'plano.pdf'), [['Secreto']]);
  const protegido = path.join(c, 'Protegido.pdf');
  execFileSync('qpdf', ['--encrypt', 'abre', 'dueno', '256', '--', plano, protegido]);
  await conVentana({ args: [protegido], entorno }, async (s) => {
    const t1 = await responderPregunta(s, 'mala', 'Abrir');
    afirmar(t1 === 'Documento protegido|Protegido.pdf está protegido con contraseña.', t1);
    await esperar(300);
    const t2 = await responderPregunta(s, 'abre', 'Abrir');
    afirmar(t2.endsWith('La contraseña no es correcta.'), t2);
    await s.hasta('return document.querySelectorAll(".pestana").length === 1');
    await s.hasta(primeraImagenCargada);
  });
});

escenario('cerrar una pestaña con cambios y responder Cancelar la mantiene', async () => {
  const { c, entorno } = carpetaNueva();
  const pdf = escribirPdf(path.join(c, 'cambiado.pdf'), [['Uno']]);
  await conVentana({ args: [pdf], entorno }, async (s) => {
    await s.hasta('return document.querySelectorAll(".pestana").length === 1');
    // No changing tool exists yet: the document is marked as changed in the page's store.
    await s.ejecutar('plumaraPruebas.marcarModificado(plumaraPruebas.estado().activo)');
    await s.hasta('return !!document.querySelector(".punto-modificado")');
    await s.ejecutar('document.querySelector(".pestana .cerrar").click()');
    const t = await responderPregunta(s, null, 'Cancelar');
    afirmar(t === 'Cambios sin guardar|¿Quieres guardar los cambios de «cambiado.pdf» antes de cerrarlo?', t);
    await esperar(300);
    afirmar((await pestanas(s)).length === 1, 'la pestaña se cerró');
  });
});

escenario('al reiniciar vuelven la sesión y la lista de recientes', async () => {
  const { c, entorno } = carpetaNueva();
  const a = escribirPdf(path.join(c, 'a.pdf'), [['A']]);
  const b = escribirPdf(path.join(c, 'b.pdf'), [['B']]);
  await conVentana({ args: [a, b], entorno }, async (s) => {
    await s.hasta('return document.querySelectorAll(".pestana").length === 2');
    await s.ejecutar(`localStorage.setItem('plumara.prefs', JSON.stringify({ documentos: { restaurarSesion: true } }))`);
  });
  await conVentana({ entorno }, async (s) => {
    await s.hasta('return document.querySelectorAll(".pestana").length === 2');
    const nombres = await pestanas(s);
    afirmar(nombres.join() === 'a.pdf,b.pdf', nombres.join());
    const recientes = await s.ejecutar('return plumaraPruebas.estado().recientes.map(r => r.nombre)');
    afirmar(recientes.join() === 'b.pdf,a.pdf', recientes.join());
  });
});

escenario('solo las páginas cercanas a lo visible piden imagen', async () => {
  const { c, entorno } = carpetaNueva();
  const pdf = escribirPdf(path.join(c, 'largo.pdf'), Array.from({ length: 60 }, (_, i) => [`Página ${i + 1}`]));
  await conVentana({ args: [pdf], entorno }, async (s) => {
    await s.hasta('return document.querySelectorAll(".pagina").length === 60');
    await s.hasta(primeraImagenCargada);
    const cerca = await s.ejecutar('return [...document.querySelectorAll(".pagina img")].map(i => +i.closest(".pagina").dataset.pagina)');
    afirmar(cerca.length > 0 && Math.max(...cerca) <= 4, `imágenes al abrir: ${cerca}`);
    await s.ejecutar('const a = document.querySelector(".area-paginas"); a.scrollTop = a.scrollHeight / 2;');
    await s.hasta('return [...document.querySelectorAll(".pagina img")].some(i => +i.closest(".pagina").dataset.pagina > 25)');
    const medio = await s.ejecutar('return [...document.querySelectorAll(".pagina[data-ventana]")].map(p => +p.dataset.pagina)');
    afirmar(medio.length <= 6 && Math.min(...medio) > 20 && Math.max(...medio) < 40, `ventana: ${medio}`);
  });
});

escenario('la rueda con Control amplía sin mover el punto bajo el puntero', async () => {
  const { c, entorno } = carpetaNueva();
  const pdf = escribirPdf(path.join(c, 'zoom.pdf'), Array.from({ length: 8 }, (_, i) => [`Página ${i + 1}`]));
  await conVentana({ args: [pdf], entorno }, async (s) => {
    await s.hasta('return document.querySelectorAll(".pagina").length === 8');
    const r = await s.ejecutarAsync(`
      const fin = arguments[arguments.length - 1];
      const a = document.querySelector('.area-paginas');
      a.scrollTop = 900;
      const rect = a.getBoundingClientRect();
      const y = rect.top + 250;
      // The page point under the pointer before and after, in points.
      const punto = () => {
        const p = document.elementFromPoint(rect.left + a.clientWidth / 2, y).closest('.pagina');
        const r = p.getBoundingClientRect();
        return [p.dataset.pagina, (y - r.top) / r.height];
      };
      setTimeout(() => {
        const antes = punto();
        a.dispatchEvent(new WheelEvent('wheel', { deltaY: -60, ctrlKey: true, clientX: rect.left + 100, clientY: y, cancelable: true, bubbles: true }));
        setTimeout(() => fin([antes, punto(), plumaraPruebas.estado().docs[0].zoom]), 300);
      }, 300);`);
    const [antes, despues, zoom] = r;
    afirmar(zoom > 1, `zoom ${zoom}`);
    afirmar(antes[0] === despues[0] && Math.abs(antes[1] - despues[1]) < 0.01, JSON.stringify(r));
  });
});

escenario('una búsqueda con acentos encuentra y resalta en la página correcta', async () => {
  const { c, entorno } = carpetaNueva();
  const pdf = escribirPdf(path.join(c, 'acentos.pdf'), [['Nada aquí'], ['Otra cosa'], ['La canción del camión']]);
  await conVentana({ args: [pdf], entorno }, async (s) => {
    await s.hasta('return document.querySelectorAll(".pagina").length === 3');
    await s.ejecutar(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', code: 'KeyF', ctrlKey: true }))`);
    await s.hasta('return !!document.querySelector(".barra-busqueda input")');
    await s.ejecutar(`const c = document.querySelector('.barra-busqueda input'); c.value = 'camión';
      c.dispatchEvent(new Event('input', { bubbles: true }));
      c.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
    await s.hasta('return document.querySelector(".barra-busqueda .cuenta").textContent === "1 de 1"');
    const paginas = await s.ejecutar('return [...document.querySelectorAll(".hit")].map(h => +h.closest(".pagina").dataset.pagina)');
    afirmar(paginas.length >= 1 && paginas.every((p) => p === 3), `resaltes en ${paginas}`);
  });
});

escenario('seleccionar texto y copiar deja el texto en el portapapeles', async () => {
  const { c, entorno } = carpetaNueva();
  const pdf = escribirPdf(path.join(c, 'copiar.pdf'), [['Texto para copiar'], ['Segunda']]);
  await conVentana({ args: [pdf], entorno }, async (s) => {
    await s.hasta(primeraImagenCargada);
    await s.ejecutar(`window.dispatchEvent(new CustomEvent('plumara:seleccionar-todo', { detail: true }))`);
    await s.hasta('return !!document.querySelector(".sel-texto")');
    await s.ejecutar(`document.querySelector('.area-paginas').focus()`);
    await s.teclas(['\uE009', 'c']);
    await esperar(300);
    const texto = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8' });
    afirmar(texto.trim() === 'Texto para copiar', JSON.stringify(texto));
  });
});

let bien = 0;
let mal = 0;
const solo = process.env.ESCENARIO;
for (const e of escenarios) {
  if (solo && !e.nombre.includes(solo)) continue;
  try {
    await e.fn();
    bien++;
    console.log(`ok: ${e.nombre}`);
  } catch (err) {
    mal++;
    console.log(`FALLO: ${e.nombre}: ${err.message}`);
  }
}
console.log(`${bien} passed, ${mal} failed`);
process.exit(mal ? 1 : 0);
