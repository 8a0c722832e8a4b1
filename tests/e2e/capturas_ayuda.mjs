// Takes the screenshots of the help centre and of the site from the real window and writes them as
// WebP (cwebp) into interfaz/web/ayuda/img and interfaz/web/img. Run by hand after a build:
//
//   PLUMARA_BINARIO=build/src/plumara PLUMARA_X11=build/tests/plumara-x11 \
//     node tests/e2e/capturas_ayuda.mjs [nombre…]
//
// The edit tool's states come from the screenshots its end-to-end test keeps (it is run first);
// the others are taken here. With names, only those images are made.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as dormir } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { Entorno, esperar } from './arnes.mjs';
import { activo, clic, elegirEnMenu, estado, hay, teclas } from './pagina.mjs';
import { pdfConTextos } from './pdf_textos.mjs';

const aqui = dirname(fileURLToPath(import.meta.url));
const raiz = resolve(aqui, '..', '..');
const AYUDA = join(raiz, 'interfaz/web/ayuda/img');
const SITIO = join(raiz, 'interfaz/web/img');
const pedidas = process.argv.slice(2);
const quiero = (nombre) => pedidas.length === 0 || pedidas.includes(nombre);

const carpeta = mkdtempSync(join(tmpdir(), 'plumara-capturas-'));
const artefactos = join(carpeta, 'artefactos');

// A PNG of the window becomes `destino/nombre.webp`, 1280 pixels wide.
function webp(png, destino, nombre) {
  mkdirSync(destino, { recursive: true });
  execFileSync('cwebp', ['-quiet', '-q', '78', '-resize', '1280', '0', png, '-o', join(destino, `${nombre}.webp`)]);
  console.log(`${join(destino, nombre)}.webp`);
}

// The edit tool's own screenshots, from its end-to-end test.
const DE_EDITAR = [
  ['editar-estilo', AYUDA, 'editar-formato'],
  ['editar-texto-nuevo', AYUDA, 'editar-texto-nuevo'],
  ['editar-imagen', AYUDA, 'editar-imagen'],
  ['editar-recorte', AYUDA, 'editar-recorte'],
  ['editar-enlace', AYUDA, 'editar-enlace'],
  ['editar-parrafo', SITIO, 'editar'],
];
if (DE_EDITAR.some(([, , n]) => quiero(n))) {
  try {
    execFileSync('node', ['--test', join(aqui, 'edicion.test.mjs')], {
      env: { ...process.env, PLUMARA_ARTEFACTOS: artefactos },
      stdio: 'inherit',
    });
  } catch {
    console.error('la prueba de la herramienta Editar falló: se usan las capturas que dejó');
  }
  for (const [origen, destino, nombre] of DE_EDITAR) {
    const png = join(artefactos, `${origen}.png`);
    if (quiero(nombre) && existsSync(png)) webp(png, destino, nombre);
  }
}

const TEXTO = [
  ['Informe trimestral', 'Resumen de ventas por región', 'Las ventas crecieron un 12 % respecto', 'al trimestre anterior en todas las', 'regiones, con la zona norte a la cabeza.'],
  ['Anexo', 'Tabla de resultados por producto'],
];

const entorno = await Entorno.iniciar();
try {
  const documento = entorno.archivo('informe.pdf', pdfConTextos(TEXTO));
  let sesion = null;
  const cerrar = async () => {
    await sesion?.cerrar();
    sesion = null;
  };
  const abrir = async (args = [documento]) => {
    await cerrar();
    sesion = await entorno.sesion({ args });
    if (args.length) await esperar(async () => (await activo(sesion))?.info.paginas.length > 0, { que: 'el documento' });
    await dormir(800);
    return sesion;
  };
  const tomar = async (destino, nombre) => {
    // The visible pages drawn first (none on the home screen).
    await esperar(
      () =>
        sesion.ejecutar(
          `const i = [...document.querySelectorAll('img.imagen-pagina')];
           return !document.querySelector('.pagina') || (i.length > 0 && i.every((e) => e.complete && e.naturalWidth > 0));`,
        ),
      { ms: 60000, que: 'las páginas dibujadas' },
    ).catch(() => {});
    // Decoded before the shot: a loaded image is painted only once decoded.
    await sesion
      .ejecutar(
        `await Promise.all([...document.querySelectorAll('img.imagen-pagina')].map((e) => e.decode().catch(() => {})));
         return null;`,
      )
      .catch(() => {});
    await dormir(1500);
    const { ruta } = await sesion.captura(`captura-${nombre}`);
    webp(ruta, destino, nombre);
  };
  // The tool `titulo` from the full list of tools.
  const herramienta = async (s, titulo) => {
    await esperar(() => clic(s, '.categorias button', 'Todas las herramientas'), { que: 'las categorías' });
    await dormir(200);
    await clic(s, '.enlace', 'Ver más');
    await esperar(() => clic(s, '.lista-herramientas button', titulo), { que: titulo });
  };

  if (quiero('inicio')) {
    await abrir([]);
    await tomar(AYUDA, 'inicio');
  }
  if (quiero('crear')) {
    const s = await abrir([]);
    await esperar(() => clic(s, 'button', 'Crear'), { que: 'el botón Crear' });
    await esperar(() => hay(s, '.vista-crear'), { que: 'Crear un PDF' });
    await tomar(AYUDA, 'crear');
  }
  if (quiero('preferencias')) {
    const s = await abrir();
    await teclas(s, 'k', true);
    await esperar(async () => (await estado(s)).modal === 'preferencias', { que: 'las preferencias' });
    await tomar(AYUDA, 'preferencias');
  }
  // Tool panels: [image, folder, tool].
  const PANELES = [
    ['proteger', AYUDA, 'Proteger un PDF'],
    ['censurar', AYUDA, 'Censurar un PDF'],
    ['comentar', SITIO, 'Agregar comentarios'],
    ['p-comprimir', SITIO, 'Comprimir un PDF'],
    ['p-exportar', SITIO, 'Exportar un PDF'],
    ['p-formulario', SITIO, 'Preparar formulario'],
    ['p-ocr', SITIO, 'Digitalización y OCR'],
    ['p-rellenar', SITIO, 'Rellenar y firmar'],
    ['organizar', SITIO, 'Organizar páginas'],
  ];
  for (const [nombre, destino, titulo] of PANELES) {
    if (!quiero(nombre)) continue;
    const s = await abrir();
    await herramienta(s, titulo);
    await tomar(destino, nombre);
  }
  if (quiero('buscar')) {
    const s = await abrir();
    await s.ejecutar(
      `const c = document.querySelector('.barra-superior input');
       c.focus(); c.value = 'ventas'; c.dispatchEvent(new Event('input', { bubbles: true }));
       c.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
    );
    await tomar(SITIO, 'buscar');
  }
  if (quiero('imprimir')) {
    const s = await abrir();
    await s.ejecutar("window.plumaraPruebas.accion('imprimir'); return null");
    await esperar(async () => (await estado(s)).modal === 'imprimir', { que: 'el diálogo de impresión' });
    await dormir(1500);
    await tomar(SITIO, 'imprimir');
  }
  for (const [nombre, tema] of [['claro', 'Claro'], ['oscuro', 'Oscuro']]) {
    if (!quiero(nombre)) continue;
    const s = await abrir();
    await elegirEnMenu(entorno, s, ['Ver', 'Tema', tema]);
    await tomar(SITIO, nombre);
  }
  await cerrar();
} finally {
  await entorno.cerrar();
  rmSync(carpeta, { recursive: true, force: true });
}
