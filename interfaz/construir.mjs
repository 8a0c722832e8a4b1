// Builds the page into one folder: index.html at its root, its files under /assets/ and the help
// centre under /web/.
// Usage: node construir.mjs <destination folder>
import { build } from 'esbuild';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { construirAyuda } from './web/construir_ayuda.mjs';

const aqui = path.dirname(fileURLToPath(import.meta.url));
const destino = path.resolve(process.argv[2] ?? path.join(aqui, 'dist'));
const activos = path.join(destino, 'assets');

await rm(destino, { recursive: true, force: true });
await mkdir(activos, { recursive: true });

const resultado = await build({
  absWorkingDir: aqui,
  entryPoints: { app: 'src/main.jsx' },
  bundle: true,
  outdir: activos,
  format: 'esm',
  target: ['es2021', 'safari15'],
  jsx: 'automatic',
  jsxImportSource: 'preact',
  minify: true,
  legalComments: 'linked',
  metafile: true,
  logLevel: 'warning',
  loader: { '.woff2': 'file', '.woff': 'file', '.svg': 'file' },
  assetNames: '[name]-[hash]',
  publicPath: '/assets/',
});

const salidas = Object.keys(resultado.metafile.outputs).map((f) => path.basename(f));
const js = salidas.filter((f) => f.endsWith('.js'));
const css = salidas.filter((f) => f.endsWith('.css'));

// No inline script: the shell's content-security policy forbids it.
const html = `<!doctype html>
<html lang="es">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<title>Plumara</title>
${js.map((f) => `<link rel="modulepreload" href="/assets/${f}">`).join('\n')}
${css.map((f) => `<link rel="stylesheet" href="/assets/${f}">`).join('\n')}
<script type="module" src="/assets/app.js"></script>
</head>
<body>
<div id="app"></div>
</body>
</html>
`;
await writeFile(path.join(destino, 'index.html'), html);
// The help centre and the site's shared files under /web/.
await construirAyuda(destino);
