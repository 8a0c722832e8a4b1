// Builds the help centre into <destino>/web/: the site's style sheet, fonts with their licences,
// logos, one page per topic and the home page, and the search index made from those pages.
import { copyFile, mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { INICIO, TEMAS } from './ayuda/temas.mjs';

const aqui = path.dirname(fileURLToPath(import.meta.url));
const modulos = path.join(aqui, '..', 'node_modules', '@fontsource');

const FUENTES = [
  ['manrope', [400, 500, 600, 700, 800]],
  ['space-grotesk', [500, 700]],
  ['jetbrains-mono', [400, 500]],
];

export const esc = (t) =>
  String(t).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

// A section's blocks: "donde: a | b", "1. paso", "nota: …", "aviso: …", "teclas: Ctrl+S = Guardar; …",
// "tabla: A | B; a1 | b1; …", "captura: imagen | pie" (a screenshot of ayuda/img), anything else a
// paragraph. Texts may hold inline HTML.
function bloques(lineas) {
  const r = [];
  let pasos = [];
  const cerrarPasos = () => {
    if (pasos.length) r.push(`<ol class="pasos">${pasos.map((p) => `<li>${p}</li>`).join('')}</ol>`);
    pasos = [];
  };
  for (const l of lineas) {
    const paso = /^\d+\.\s+(.*)$/s.exec(l);
    if (paso) {
      pasos.push(paso[1]);
      continue;
    }
    cerrarPasos();
    const [, tipo, resto] = /^(donde|nota|aviso|teclas|tabla|captura):\s*(.*)$/s.exec(l) ?? [null, null, l];
    if (tipo === 'donde')
      r.push(`<div class="donde"><b>Dónde</b><ul>${resto.split(' | ').map((d) => `<li>${d}</li>`).join('')}</ul></div>`);
    else if (tipo === 'nota') r.push(`<p class="nota">${resto}</p>`);
    else if (tipo === 'captura') {
      const [imagen, pie] = resto.split(' | ');
      r.push(
        `<figure class="captura"><img src="/web/ayuda/img/${esc(imagen)}.webp" alt="${esc(textoPlano(pie))}" loading="lazy" width="1280" height="776"><figcaption>${pie}</figcaption></figure>`,
      );
    }
    else if (tipo === 'aviso') r.push(`<div class="aviso"><p>${resto}</p></div>`);
    else if (tipo === 'teclas')
      r.push(
        `<table class="teclas"><tbody>${resto
          .split('; ')
          .map((f) => {
            const [k, v] = f.split(' = ');
            return `<tr><td>${k.split(' o ').map((x) => `<kbd>${x}</kbd>`).join(' o ')}</td><td>${v}</td></tr>`;
          })
          .join('')}</tbody></table>`,
      );
    else if (tipo === 'tabla') {
      const [cab, ...filas] = resto.split('; ').map((f) => f.split(' | '));
      r.push(
        `<table><thead><tr>${cab.map((c) => `<th>${c}</th>`).join('')}</tr></thead><tbody>${filas
          .map((f) => `<tr>${f.map((c) => `<td>${c}</td>`).join('')}</tr>`)
          .join('')}</tbody></table>`,
      );
    } else r.push(`<p>${resto}</p>`);
  }
  cerrarPasos();
  return r.join('\n');
}

export const textoPlano = (html) =>
  html
    .replace(/<[^>]+>/g, ' ')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&amp;/g, '&')
    .replace(/\s+/g, ' ')
    .trim();

const marcado = (titulo, palabra) =>
  palabra ? esc(titulo).replace(esc(palabra), `<span class="mk anima">${esc(palabra)}</span>`) : esc(titulo);

function buscador(clase, marcador) {
  return `<form class="buscador ${clase}" data-buscador role="search" action="/web/ayuda/">
<input type="search" name="q" placeholder="${marcador}" aria-label="${marcador}" autocomplete="off">
${clase === 'grande' ? '' : '<kbd class="pista">/</kbd>'}
<div class="resultados" role="listbox" hidden></div>
<span class="estado" role="status" aria-live="polite"></span>
</form>`;
}

const ENLACES = `<a href="/web/ayuda/#temas">Todos los temas</a><a href="/web/ayuda/tutoriales/">Tutoriales</a><a href="/web/ayuda/atajos/">Atajos</a><a href="/web/ayuda/problemas/">Solución de problemas</a>`;

function cabecera() {
  return `<header class="cabecera">
<a class="logo" href="/"><img src="/web/img/logotipo-claro.svg" alt="Plumara" width="112" height="40"></a>
<a class="etiqueta-ayuda" href="/web/ayuda/">Ayuda</a>
<nav class="enlaces">${ENLACES}</nav>
<details class="menu-estrecho"><summary>Menú</summary><nav>${ENLACES}</nav></details>
${buscador('compacto', 'Buscar en la ayuda')}
<a class="descargar" href="/descargar/">Descargar Plumara</a>
</header>`;
}

const PIE = `<footer class="pie"><p>© Corvelcat · <a href="/">Plumara</a> · <a href="/legal/">Aviso legal</a> · <a href="/privacidad/">Privacidad</a></p></footer>`;

function pagina({ titulo, descripcion, seccion, claves, cuerpo, datos }) {
  return `<!doctype html>
<html lang="es" class="ayuda">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${esc(titulo)}</title>
<meta name="description" content="${esc(descripcion)}">
${seccion ? `<meta name="ayuda:seccion" content="${esc(seccion)}">\n<meta name="ayuda:claves" content="${esc(claves)}">\n` : ''}<link rel="stylesheet" href="/web/css/plumara.css">
<link rel="stylesheet" href="/web/ayuda/ayuda.css">
<script src="/web/ayuda/raiz.js"></script>
${datos ? `<script type="application/ld+json">${JSON.stringify(datos).replace(/</g, '\\u003c')}</script>\n` : ''}</head>
<body>
${cabecera()}
${cuerpo}
${PIE}
<script type="module" src="/web/ayuda/ayuda.js"></script>
</body>
</html>
`;
}

function paginaTema(t) {
  const porCarpeta = new Map(TEMAS.map((x) => [x.carpeta, x]));
  const secciones = t.secciones
    .map((s) => `<section id="${s.id}">\n<h2>${esc(s.titulo)}</h2>\n${bloques(s.bloques)}\n</section>`)
    .join('\n');
  const relacionados = (t.relacionados ?? [])
    .map((c) => porCarpeta.get(c))
    .map((r) => `<li><a href="/web/ayuda/${r.carpeta}/"><b>${esc(r.titulo)}</b><span>${esc(r.descripcion)}</span></a></li>`)
    .join('');
  const cuerpo = `<nav class="migas" aria-label="Migas"><a href="/">Plumara</a> › <a href="/web/ayuda/">Ayuda</a> › <span>${esc(t.categoria)}</span> › <span>${esc(t.titulo)}</span></nav>
<div class="pagina">
<aside class="indice"><p>En este artículo</p><ol>${t.secciones.map((s) => `<li><a href="#${s.id}">${esc(s.titulo)}</a></li>`).join('')}</ol><a href="/web/ayuda/">← Todos los temas</a></aside>
<article>
${buscador('estrecho', 'Buscar en la ayuda')}
<p class="linea"><b>${esc(t.categoria)}</b> Ayuda de Plumara</p>
<h1>${marcado(t.titulo, t.mk)}</h1>
<p class="entrada">${t.entrada}</p>
${secciones}
${relacionados ? `<aside class="relacionado"><h2>Relacionado</h2><ul>${relacionados}</ul></aside>` : ''}
</article>
</div>`;
  const datos = {
    '@context': 'https://schema.org',
    '@type': 'BreadcrumbList',
    itemListElement: ['Plumara', 'Ayuda', t.categoria, t.titulo].map((name, i) => ({ '@type': 'ListItem', position: i + 1, name })),
  };
  return pagina({
    titulo: `${t.titulo} · Ayuda de Plumara`,
    descripcion: t.descripcion,
    seccion: t.categoria,
    claves: t.claves,
    cuerpo,
    datos,
  });
}

function paginaInicio() {
  const porCarpeta = new Map(TEMAS.map((x) => [x.carpeta, x]));
  const tarjetas = INICIO.tarjetas
    .map(
      (c, i) => `<li class="tarjeta" id="${c.id}"><span class="num">${String(i + 1).padStart(2, '0')}</span><h3>${esc(c.titulo)}</h3><p>${esc(c.descripcion)}</p><ul>${c.temas
        .map((t) => `<li><a href="/web/ayuda/${t}/">${esc(porCarpeta.get(t).titulo)}</a></li>`)
        .join('')}</ul></li>`,
    )
    .join('\n');
  const tutoriales = porCarpeta.get('tutoriales').secciones
    .map((s) => `<li><a href="/web/ayuda/tutoriales/#${s.id}">${esc(s.titulo)}</a></li>`)
    .join('');
  const cuerpo = `<main class="inicio-ayuda">
<p class="linea">Centro de ayuda</p>
<h1>¿Qué quieres <span class="mk anima">hacer</span> con tu PDF?</h1>
<p class="entrada">${INICIO.entrada}</p>
${buscador('grande', 'Busca una tarea: censurar, combinar, firmar…')}
<p class="mas-buscado"><b>Lo más buscado</b> ${INICIO.masBuscado.map(([c, t]) => `<a href="/web/ayuda/${c}/">${esc(t)}</a>`).join(' ')}</p>
<section id="temas"><h2>Todos los temas</h2><ol class="tarjetas">${tarjetas}</ol></section>
<section id="tutoriales" class="banda"><h2>Tutoriales paso a paso</h2><ol>${tutoriales}</ol></section>
<section id="si-quieres"><h2>Si quieres…</h2><table><thead><tr><th>Si quieres…</th><th>En Plumara</th></tr></thead><tbody>${INICIO.siQuieres
    .map(([a, b]) => `<tr><td>${esc(a)}</td><td>${b}</td></tr>`)
    .join('')}</tbody></table></section>
</main>`;
  return pagina({ titulo: 'Ayuda de Plumara', descripcion: INICIO.descripcion, cuerpo });
}

// One entry per page and per section, in folder order.
export function indice(ahora = new Date()) {
  const entradas = [];
  for (const t of [...TEMAS].sort((a, b) => (a.carpeta < b.carpeta ? -1 : 1))) {
    const u = `${t.carpeta}/`;
    entradas.push({ u, a: '', t: t.titulo, h: '', s: t.categoria, x: textoPlano(`${t.descripcion} ${t.entrada}`), c: t.claves });
    for (const s of t.secciones)
      entradas.push({ u, a: s.id, t: t.titulo, h: s.titulo, s: t.categoria, x: textoPlano(bloques(s.bloques)) });
  }
  return { generado: ahora.toISOString().replace(/\.\d+Z$/, 'Z'), entradas };
}

function logotipo(tinta) {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 279 100"><g transform="translate(4 4) scale(0.92)" fill="none" stroke="${tinta}" stroke-linecap="round" stroke-linejoin="round"><rect x="5" y="5" width="90" height="90" rx="24" stroke-width="6"/><path d="M38 70V28h14a13 13 0 0 1 0 26H38" stroke-width="8"/><path d="M32 78h36" stroke-width="7"/></g><text x="108" y="68" fill="${tinta}" font-family="Space Grotesk, Manrope, sans-serif" font-weight="700" font-size="46" textLength="164" lengthAdjust="spacingAndGlyphs">Plumara</text></svg>\n`;
}

export async function construirAyuda(destino) {
  const web = path.join(destino, 'web');
  for (const d of ['ayuda', 'css', 'fuentes', 'img']) await mkdir(path.join(web, d), { recursive: true });
  await copyFile(path.join(aqui, 'css', 'plumara.css'), path.join(web, 'css', 'plumara.css'));
  for (const f of ['ayuda.css', 'ayuda.js', 'raiz.js'])
    await copyFile(path.join(aqui, 'ayuda', f), path.join(web, 'ayuda', f));
  for (const [familia, pesos] of FUENTES) {
    for (const p of pesos)
      await copyFile(
        path.join(modulos, familia, 'files', `${familia}-latin-${p}-normal.woff2`),
        path.join(web, 'fuentes', `${familia}-${p}.woff2`),
      );
    await copyFile(path.join(modulos, familia, 'LICENSE'), path.join(web, 'fuentes', `${familia}-OFL.txt`));
  }
  await writeFile(path.join(web, 'img', 'logotipo-claro.svg'), logotipo('#1d1e22'));
  await writeFile(path.join(web, 'img', 'logotipo-oscuro.svg'), logotipo('#ececea'));
  await writeFile(path.join(web, 'img', 'icono.svg'), await readFile(path.join(aqui, 'img', 'icono.svg')));
  // The screenshots (tests/e2e/capturas_ayuda.mjs makes them from the real window).
  await mkdir(path.join(web, 'ayuda', 'img'), { recursive: true });
  for (const [origen, destino] of [
    [path.join(aqui, 'img'), path.join(web, 'img')],
    [path.join(aqui, 'ayuda', 'img'), path.join(web, 'ayuda', 'img')],
  ])
    for (const f of (await readdir(origen)).filter((n) => n.endsWith('.webp')))
      await copyFile(path.join(origen, f), path.join(destino, f));
  await writeFile(path.join(web, 'ayuda', 'index.html'), paginaInicio());
  for (const t of TEMAS) {
    await mkdir(path.join(web, 'ayuda', t.carpeta), { recursive: true });
    await writeFile(path.join(web, 'ayuda', t.carpeta, 'index.html'), paginaTema(t));
  }
  await writeFile(path.join(web, 'ayuda', 'indice.json'), `${JSON.stringify(indice())}\n`);
}
