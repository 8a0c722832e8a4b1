// The built help centre: no inline scripts, every link and anchor resolves, and the index has one
// entry per page and section.
import { mkdtempSync, readFileSync, readdirSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { construirAyuda } from '../web/construir_ayuda.mjs';
import { TEMAS } from '../web/ayuda/temas.mjs';
import { buscarEn, preparar } from '../web/ayuda/ayuda.js';

let destino;
const paginas = [];

beforeAll(async () => {
  destino = mkdtempSync(join(tmpdir(), 'plumara-ayuda-'));
  await construirAyuda(destino);
  const recorrer = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (e.isDirectory()) recorrer(p);
      else if (e.name.endsWith('.html')) paginas.push(p);
    }
  };
  recorrer(join(destino, 'web'));
}, 60000);

afterAll(() => rmSync(destino, { recursive: true, force: true }));

const web = (ruta) => ruta.slice(destino.length);
const ids = (html) => new Set([...html.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]));

describe('sitio de ayuda', () => {
  it('una página por tema más la portada', () => {
    expect(paginas).toHaveLength(TEMAS.length + 1);
  });

  it('ninguna página tiene guiones en línea: solo archivos y bloques de datos', () => {
    for (const p of paginas) {
      for (const m of readFileSync(p, 'utf8').matchAll(/<script([^>]*)>([\s\S]*?)<\/script>/g)) {
        const datos = /type="application\/ld\+json"/.test(m[1]);
        expect(datos || (/\ssrc="/.test(m[1]) && m[2].trim() === ''), `${web(p)}: <script${m[1]}>`).toBe(true);
      }
      expect(readFileSync(p, 'utf8'), web(p)).not.toMatch(/\son[a-z]+="/);
    }
  });

  it('cada enlace de la ayuda lleva a un archivo y a un ancla que existen', () => {
    const problemas = [];
    for (const p of paginas) {
      const html = readFileSync(p, 'utf8');
      for (const [, href] of html.matchAll(/\s(?:href|src)="([^"]+)"/g)) {
        const u = new URL(href, `http://sitio${web(p)}`);
        if (u.host !== 'sitio' || !u.pathname.startsWith('/web/')) continue;
        let archivo = join(destino, decodeURIComponent(u.pathname));
        if (u.pathname.endsWith('/')) archivo = join(archivo, 'index.html');
        if (!existsSync(archivo)) problemas.push(`${web(p)} → ${href}`);
        else if (u.hash && !ids(readFileSync(archivo, 'utf8')).has(u.hash.slice(1))) problemas.push(`${web(p)} → ${href}`);
      }
    }
    expect(problemas).toEqual([]);
  });

  it('el índice tiene una entrada por página y por sección, con el texto de la página', () => {
    const { generado, entradas } = JSON.parse(readFileSync(join(destino, 'web/ayuda/indice.json'), 'utf8'));
    expect(generado).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    const esperadas = TEMAS.flatMap((t) => [`${t.carpeta}/#`, ...t.secciones.map((s) => `${t.carpeta}/#${s.id}`)]).sort();
    expect(entradas.map((e) => `${e.u}#${e.a}`).sort()).toEqual(esperadas);
    const carpetas = entradas.map((e) => e.u);
    expect(carpetas).toEqual([...carpetas].sort());
    for (const e of entradas) {
      const html = readFileSync(join(destino, 'web/ayuda', e.u, 'index.html'), 'utf8');
      if (e.a) expect(ids(html).has(e.a), `${e.u}#${e.a}`).toBe(true);
      expect(html).toContain(`<title>${e.t} · Ayuda de Plumara</title>`);
      expect(e.x.length, `${e.u}#${e.a}`).toBeGreaterThan(20);
      expect(e.x).not.toMatch(/<|>/);
    }
  });

  it.each([
    ['cómo juntar pdf', 'combinar-archivos/'],
    ['quitar contraseña', 'proteger/'],
    ['impresora', 'imprimir/'],
    ['firma electrónica', 'firma-digital/'],
  ])('en el índice real «%s» lleva primero a %s', (q, tema) => {
    const { entradas } = JSON.parse(readFileSync(join(destino, 'web/ayuda/indice.json'), 'utf8'));
    expect(buscarEn(entradas.map(preparar), q).resultados[0].u).toBe(tema);
  });

  it('las fuentes llevan su licencia', () => {
    const fuentes = readdirSync(join(destino, 'web/fuentes'));
    expect(fuentes.filter((f) => f.endsWith('.woff2'))).toHaveLength(9);
    expect(fuentes.filter((f) => f.endsWith('-OFL.txt'))).toHaveLength(3);
  });
});
