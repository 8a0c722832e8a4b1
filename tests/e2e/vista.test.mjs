// The document view in the real window: which pages load images, wheel zoom about the pointer,
// search with accents, and copying selected text to the clipboard.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { Entorno, esperar } from './arnes.mjs';
import { pdfConTextos } from './pdf_textos.mjs';

describe('interfaz: vista del documento', { timeout: 240000 }, () => {
  let entorno;
  before(async () => {
    entorno = await Entorno.iniciar();
  });
  after(async () => {
    await entorno?.cerrar();
  });

  async function abrir(nombre, textos) {
    const s = await entorno.sesion({ args: [entorno.archivo(nombre, pdfConTextos(textos))] });
    await esperar(() => s.ejecutar(`return document.querySelectorAll('.pagina').length === ${textos.length}`), {
      que: 'las páginas',
    });
    return s;
  }

  test('solo las páginas cercanas a lo visible piden imagen', async () => {
    const s = await abrir('largo.pdf', Array.from({ length: 60 }, (_, i) => [`Página ${i + 1}`]));
    try {
      const conImagen = 'return [...document.querySelectorAll(".pagina img")].map((i) => +i.closest(".pagina").dataset.pagina)';
      await esperar(async () => (await s.ejecutar(conImagen)).length > 0, { que: 'las primeras imágenes' });
      const alAbrir = await s.ejecutar(conImagen);
      assert.ok(Math.max(...alAbrir) <= 4, `imágenes al abrir: ${alAbrir}`);
      await s.ejecutar('const a = document.querySelector(".area-paginas"); a.scrollTop = a.scrollHeight / 2;');
      await esperar(async () => (await s.ejecutar(conImagen)).some((p) => p > 25), { que: 'imágenes del medio' });
      const ventana = await s.ejecutar('return [...document.querySelectorAll(".pagina[data-ventana]")].map((p) => +p.dataset.pagina)');
      assert.ok(ventana.length <= 6 && Math.min(...ventana) > 20 && Math.max(...ventana) < 40, `ventana: ${ventana}`);
      assert.ok((await s.ejecutar(conImagen)).every((p) => ventana.includes(p)));
    } finally {
      await s.cerrar();
    }
  });

  test('la rueda con Control amplía sin mover el punto bajo el puntero', async () => {
    const s = await abrir('zoom.pdf', Array.from({ length: 8 }, (_, i) => [`Página ${i + 1}`]));
    try {
      const [antes, despues, zoom] = await s.ejecutarAsync(`
        const fin = arguments[arguments.length - 1];
        const a = document.querySelector('.area-paginas');
        a.scrollTop = 900;
        const r = a.getBoundingClientRect();
        const y = r.top + 250;
        const punto = () => {
          const p = document.elementFromPoint(r.left + a.clientWidth / 2, y).closest('.pagina');
          const c = p.getBoundingClientRect();
          return [p.dataset.pagina, (y - c.top) / c.height];
        };
        const zoom = () => plumaraPruebas.estado().docs[0].zoom;
        // Calls seguir with medir()'s value once it holds for five polls in a row and vale(value).
        const quieto = (medir, vale, seguir) => {
          let previo = null;
          let iguales = 0;
          const paso = () => {
            let ahora = null;
            try {
              ahora = JSON.stringify(medir());
            } catch {}
            iguales = ahora !== null && ahora === previo ? iguales + 1 : 0;
            previo = ahora;
            if (iguales >= 5 && vale(JSON.parse(ahora))) seguir(JSON.parse(ahora));
            else setTimeout(paso, 20);
          };
          paso();
        };
        const zoom0 = zoom();
        quieto(punto, () => true, (antes) => {
          a.dispatchEvent(new WheelEvent('wheel', { deltaY: -60, ctrlKey: true, clientX: r.left + 100, clientY: y,
                                                     cancelable: true, bubbles: true }));
          quieto(() => [punto(), zoom()], ([, z]) => z !== zoom0, ([despues, z]) => fin([antes, despues, z]));
        });`);
      assert.ok(zoom > 1, `zoom ${zoom}`);
      assert.equal(despues[0], antes[0]);
      assert.ok(Math.abs(despues[1] - antes[1]) < 0.01, `${antes} → ${despues}`);
    } finally {
      await s.cerrar();
    }
  });

  test('una página que no se puede cargar no esconde las demás', async () => {
    // The page tree lists itself as a kid between the two real pages, written over the same
    // bytes so that the cross-reference table still holds.
    const sano = pdfConTextos([['Primera'], ['Segunda']]).toString('latin1');
    const viejo = /<< \/Type \/Pages \/Kids \[4 0 R 6 0 R\] \/Count 2 >>/.exec(sano)[0];
    const nuevo = '<</Type/Pages/Kids[4 0 R 2 0 R 6 0 R]/Count 3>>';
    assert.ok(nuevo.length <= viejo.length);
    const danado = Buffer.from(sano.replace(viejo, nuevo.padEnd(viejo.length, ' ')), 'latin1');
    const s = await entorno.sesion({ args: [entorno.archivo('danado.pdf', danado)] });
    try {
      // Only pages near the visible part are drawn: the readable ones at the top, then the
      // damaged last one once the view has scrolled to it.
      const estado = `return [document.querySelectorAll('.pagina').length,
        [...document.querySelectorAll('.pagina img.imagen-pagina')].map((i) => +i.closest('.pagina').dataset.pagina),
        [...document.querySelectorAll('.marcador-pagina.fallo')].map((f) => [+f.closest('.pagina').dataset.pagina, f.textContent])]`;
      const [paginas, imagenes] = await esperar(async () => {
        const r = await s.ejecutar(estado);
        return r[1].length >= 2 ? r : null;
      }, { ms: 30000, que: 'las páginas legibles dibujadas' });
      assert.equal(paginas, 3);
      assert.deepEqual(imagenes.slice(0, 2), [1, 2]);
      await s.ejecutar('const a = document.querySelector(".area-paginas"); a.scrollTop = a.scrollHeight; return null');
      const fallos = await esperar(async () => {
        const r = await s.ejecutar(estado);
        return r[2].length ? r[2] : null;
      }, { ms: 30000, que: 'el aviso de la página dañada' });
      assert.deepEqual(fallos, [[3, 'No se pudo dibujar la página']]);
      await s.captura('pagina-danada');
    } finally {
      await s.cerrar();
    }
  });

  test('una búsqueda con acentos encuentra y resalta en la página correcta', async () => {
    const s = await abrir('acentos.pdf', [['Nada aquí'], ['Otra cosa'], ['La canción del camión']]);
    try {
      await s.ejecutar(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', code: 'KeyF', ctrlKey: true }))`);
      // The bar focuses its field once it is mounted; typing starts then, as a person's would.
      await esperar(() => s.ejecutar('return document.activeElement === document.querySelector(".barra-busqueda input")'), {
        que: 'la barra',
      });
      await s.ejecutar(`const c = document.querySelector('.barra-busqueda input'); c.value = 'camión';
        c.dispatchEvent(new Event('input', { bubbles: true }));
        c.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
      await esperar(
        async () => (await s.ejecutar('return document.querySelector(".barra-busqueda .cuenta").textContent')) === '1 de 1',
        { que: 'un resultado' },
      );
      // Hits are drawn once the view has scrolled the hit's page into its window.
      const paginas = await esperar(async () => {
        const p = await s.ejecutar('return [...document.querySelectorAll(".hit")].map((h) => +h.closest(".pagina").dataset.pagina)');
        return p.length ? p : null;
      }, { que: 'los resaltes' });
      assert.ok(paginas.every((p) => p === 3), `resaltes en ${paginas}`);
      await s.captura('busqueda');
    } finally {
      await s.cerrar();
    }
  });

  test('seleccionar texto y copiar deja el texto en el portapapeles', async () => {
    const s = await abrir('copiar.pdf', [['Texto para copiar'], ['Segunda']]);
    try {
      // Sent again until the view, which listens once it is mounted, has selected the text.
      await esperar(
        () => s.ejecutar(`if (document.querySelector('.sel-texto')) return true;
          window.dispatchEvent(new CustomEvent('plumara:seleccionar-todo', { detail: true }));
          return false;`),
        { cada: 300, que: 'la selección' },
      );
      await s.ejecutar(`document.querySelector('.area-paginas').focus()`);
      // A real Ctrl+C, so WebKit's own copy command runs.
      await s.pedir('POST', '/actions', {
        actions: [{ type: 'key', id: 'teclado', actions: [
          { type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'c' },
          { type: 'keyUp', value: 'c' }, { type: 'keyUp', value: '\uE009' }] }],
      });
      const portapapeles = () => {
        try {
          return execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env: entorno.env, encoding: 'utf8' });
        } catch {
          return '';
        }
      };
      const texto = await esperar(() => portapapeles().trim() !== '' && portapapeles(), { que: 'el portapapeles' });
      assert.equal(texto.trim(), 'Texto para copiar');
    } finally {
      await s.cerrar();
    }
  });
});
