// The help centre's script: links inside the application, the page's small behaviours and the
// search over the prebuilt index of every section.

export const VACIAS = new Set(
  ('a al algo como con de del el en es esta este la las le lo los me mi mis o para pero por que se si sin su sus ' +
    'te tu un una unas unos y ya puedo quiero hago hacer hay cual donde').split(' '),
);

export const FRASES = [
  ['firma electronica', 'firma digital', 'firma con certificado', 'certificado digital', 'firmar digitalmente'],
  ['marca de agua', 'filigrana'],
  ['quitar contrasena', 'quitar seguridad', 'desproteger'],
  ['numerar paginas', 'numero de pagina', 'encabezado y pie'],
  ['pasar a word', 'exportar a word', 'convertir a word'],
];

export const GRUPOS = [
  ['tachar', 'censurar', 'censura', 'redactar', 'ocultar', 'anonimizar', 'tapar'],
  ['juntar', 'combinar', 'unir', 'fusionar', 'agrupar', 'merge'],
  ['girar', 'rotar', 'voltear', 'giro'],
  ['separar', 'dividir', 'partir', 'trocear', 'split'],
  ['borrar', 'eliminar', 'quitar', 'suprimir'],
  ['anadir', 'agregar', 'insertar', 'meter', 'poner'],
  ['sacar', 'extraer'],
  ['contrasena', 'clave', 'password', 'proteger', 'cifrar', 'bloquear'],
  ['dni', 'nie', 'documento de identidad'],
  ['reducir', 'comprimir', 'optimizar', 'aligerar', 'peso', 'tamano'],
  ['escanear', 'escaneado', 'digitalizar', 'ocr', 'reconocer'],
  ['convertir', 'exportar', 'pasar', 'transformar'],
  ['word', 'docx'],
  ['excel', 'xlsx', 'hoja de calculo'],
  ['powerpoint', 'pptx', 'diapositiva'],
  ['imagen', 'jpg', 'jpeg', 'png', 'tiff', 'foto'],
  ['firmar', 'firma', 'rubrica'],
  ['certificado', 'fnmt', 'pades', 'p12', 'pfx'],
  ['comentar', 'comentario', 'anotar', 'anotacion', 'nota'],
  ['subrayar', 'resaltar', 'marcar'],
  ['formulario', 'campo', 'rellenar'],
  ['comparar', 'diferencia', 'version', 'cambio'],
  ['atajo', 'tecla', 'teclado', 'acceso directo'],
  ['imprimir', 'impresora', 'impresion'],
  ['ajuste', 'preferencia', 'configuracion', 'opcion'],
  ['buscar', 'encontrar', 'localizar'],
  ['pagina', 'hoja'],
  ['numerar', 'numeracion', 'bates', 'foliar', 'paginar'],
  ['ampliar', 'zoom', 'acercar', 'agrandar'],
  ['crear', 'nuevo'],
  ['ordenar', 'reordenar', 'mover', 'organizar'],
  ['sello', 'estampar'],
  ['error', 'problema', 'falla', 'fallo'],
];

export const normal = (t) =>
  String(t)
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase();

const plano = (t) => ` ${normal(t).replace(/[^a-z0-9]+/g, ' ')} `;

export function raiz(p) {
  if (p.length >= 5 && /(ar|er|ir)$/.test(p)) return p.slice(0, -2);
  if (p.length > 4 && p.endsWith('es')) return p.slice(0, -2);
  if (p.length > 3 && p.endsWith('s')) return p.slice(0, -1);
  return p;
}

export const sinonimos = new Map();
for (const grupo of GRUPOS) {
  for (const p of grupo) sinonimos.set(p, [...new Set([...(sinonimos.get(p) ?? []), ...grupo])]);
}

// The query's terms: {alternativas, frase}; the first alternative is the typed word's stem.
export function terminos(consulta) {
  let texto = plano(consulta);
  const r = [];
  for (const grupo of FRASES) {
    const hallada = grupo.find((f) => texto.includes(` ${f} `));
    if (!hallada) continue;
    r.push({ alternativas: [...grupo], frase: true });
    texto = texto.replace(` ${hallada} `, ' ');
  }
  const palabras = texto.split(' ').filter(Boolean);
  const varias = r.length + palabras.length > 1;
  for (const p of palabras) {
    if (varias && VACIAS.has(p)) continue;
    const grupo = sinonimos.get(p) ?? sinonimos.get(raiz(p)) ?? [];
    r.push({ alternativas: [...new Set([raiz(p), ...grupo.map(raiz)])], frase: false });
  }
  return r;
}

// Where an alternative begins a word of a folded field, up to 6 times.
export function cuenta(campo, alt) {
  let n = 0;
  for (let i = campo.indexOf(` ${alt}`); i >= 0 && n < 6; i = campo.indexOf(` ${alt}`, i + 1)) n++;
  return n;
}

export function preparar(entrada) {
  return { ...entrada, _t: plano(entrada.t), _h: plano(entrada.h), _c: plano(entrada.c ?? ''), _x: plano(entrada.x) };
}

export function puntuar(e, terms) {
  let total = 0;
  let halladas = 0;
  for (const term of terms) {
    let mejor = 0;
    term.alternativas.forEach((alt, i) => {
      if (alt.length < 2) return;
      let s = 0;
      if (cuenta(e._t, alt)) s += e.h ? 9 : 14;
      if (cuenta(e._h, alt)) s += 9;
      if (cuenta(e._c, alt)) s += 5;
      s += 0.8 * Math.min(cuenta(e._x, alt), 5);
      mejor = Math.max(mejor, s * (i === 0 ? 1 : 0.8));
    });
    if (mejor > 0) {
      total += mejor;
      halladas++;
    }
  }
  return { total, completa: halladas === terms.length, halladas };
}

// At most 8 entries, at most 2 of one topic; `entradas` prepared.
export function buscarEn(entradas, consulta) {
  const terms = terminos(consulta);
  if (!terms.length || !entradas) return { resultados: [], terminos: terms };
  const puntuadas = entradas.map((e, i) => ({ e, i, ...puntuar(e, terms) }));
  let validas = puntuadas.filter((p) => p.completa);
  if (!validas.length && terms.length > 1) {
    const mitad = Math.ceil(terms.length / 2);
    validas = puntuadas.filter((p) => p.halladas >= mitad);
  }
  validas.sort((a, b) => b.total - a.total || a.i - b.i);
  const porTema = new Map();
  const resultados = [];
  for (const p of validas) {
    const n = porTema.get(p.e.u) ?? 0;
    if (n >= 2) continue;
    porTema.set(p.e.u, n + 1);
    resultados.push(p.e);
    if (resultados.length === 8) break;
  }
  return { resultados, terminos: terms };
}

export function coincide(palabra, terms) {
  const p = normal(palabra);
  return terms.some((t) =>
    t.frase
      ? t.alternativas.some((a) => a.split(' ').some((w) => w.length > 3 && p.startsWith(w)))
      : t.alternativas.some((a) => a.length > 1 && p.startsWith(a)),
  );
}

const escapar = (t) => t.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
const PALABRA = /[\p{L}\p{N}]+/gu;

export function resaltar(texto, terms) {
  let r = '';
  let desde = 0;
  for (const m of String(texto).matchAll(PALABRA)) {
    r += escapar(texto.slice(desde, m.index));
    r += coincide(m[0], terms) ? `<mark>${escapar(m[0])}</mark>` : escapar(m[0]);
    desde = m.index + m[0].length;
  }
  return r + escapar(String(texto).slice(desde));
}

export function fragmento(texto, terms) {
  let pos = -1;
  for (const m of texto.matchAll(PALABRA)) {
    if (coincide(m[0], terms)) {
      pos = m.index;
      break;
    }
  }
  if (pos < 0) {
    if (texto.length <= 150) return resaltar(texto, terms);
    return `${resaltar(texto.slice(0, 150).replace(/\s\S*$/, ''), terms)}…`;
  }
  let inicio = Math.max(0, pos - 50);
  if (inicio > 0) {
    const espacio = texto.indexOf(' ', inicio);
    if (espacio >= 0 && espacio < pos) inicio = espacio + 1;
  }
  let fin = Math.min(texto.length, pos + 150);
  if (fin < texto.length) {
    const espacio = texto.lastIndexOf(' ', fin);
    if (espacio > pos) fin = espacio;
  }
  return `${inicio > 0 ? '…' : ''}${resaltar(texto.slice(inicio, fin), terms)}${fin < texto.length ? '…' : ''}`;
}

// Inside the application: where a link of a help page leads, or null when it must go nowhere.
// `carpeta` is the help folder's address, ending in "/".
export function reescribir(href, base, carpeta, esLogo = false) {
  let u;
  try {
    u = new URL(href, base);
  } catch {
    return esLogo ? `${carpeta}index.html` : null;
  }
  const dentro = u.origin === new URL(carpeta).origin && u.pathname.startsWith(new URL(carpeta).pathname);
  if (!dentro) return esLogo ? `${carpeta}index.html` : null;
  if (u.pathname.endsWith('/')) u.pathname += 'index.html';
  return u.href;
}

export const esApp = (loc) =>
  loc.protocol === 'plumara-app:' || (/^https?:$/.test(loc.protocol) && /^(plumara-app|plumara)\.localhost$/.test(loc.hostname));

// --- The page -------------------------------------------------------------------------------

const CARPETA = new URL('.', import.meta.url).href;
let indice = null;
let cargando = null;

export function cargar() {
  if (indice) return Promise.resolve(indice);
  if (!cargando) {
    cargando = fetch(new URL('indice.json', CARPETA))
      .then((r) => {
        if (!r.ok) throw new Error(String(r.status));
        return r.json();
      })
      .then((j) => (indice = j.entradas.map(preparar)))
      .catch((e) => {
        cargando = null;
        throw e;
      });
  }
  return cargando;
}

export const buscar = (consulta) => buscarEn(indice, consulta);

function enlaceResultado(e, enApp) {
  return `${CARPETA}${e.u}${enApp ? 'index.html' : ''}${e.a ? `#${e.a}` : ''}`;
}

function elemento(etiqueta, clase, hijos = []) {
  const n = document.createElement(etiqueta);
  if (clase) n.className = clase;
  for (const h of hijos) n.append(h);
  return n;
}

function tecla(t) {
  return elemento('kbd', null, [t]);
}

function instalarBuscador(form, enApp) {
  const entrada = form.querySelector('input');
  const lista = form.querySelector('.resultados');
  const estado = form.querySelector('[role="status"]') ?? elemento('span');
  let actual = -1;
  let temporizador = 0;
  const opciones = () => [...lista.querySelectorAll('[role="option"]')];
  const abierta = () => !lista.hidden;
  const cerrar = () => {
    lista.hidden = true;
    marcar(-1);
  };
  const marcar = (i) => {
    actual = i;
    opciones().forEach((o, k) => o.setAttribute('aria-selected', k === i ? 'true' : 'false'));
  };
  async function pintar() {
    const consulta = entrada.value;
    if (consulta.trim().length < 2) {
      lista.replaceChildren();
      lista.hidden = true;
      estado.textContent = '';
      return;
    }
    try {
      await cargar();
    } catch {
      if (entrada.value !== consulta) return;
      lista.replaceChildren(elemento('p', 'sin-resultados', ['No se ha podido cargar el índice de la ayuda.']));
      lista.hidden = false;
      return;
    }
    if (entrada.value !== consulta) return;
    const { resultados, terminos: terms } = buscar(consulta);
    actual = -1;
    if (!resultados.length) {
      const enlace = elemento('a', null, ['Solución de problemas']);
      enlace.href = `${CARPETA}problemas/${enApp ? 'index.html' : ''}`;
      lista.replaceChildren(
        elemento('p', 'sin-resultados', [
          `No hay resultados para «${consulta.trim()}». Prueba con otra palabra o mira `,
          enlace,
          '.',
        ]),
      );
      estado.textContent = 'Sin resultados';
    } else {
      const items = resultados.map((e) => {
        const a = elemento('a', 'resultado');
        a.href = enlaceResultado(e, enApp);
        a.setAttribute('role', 'option');
        a.setAttribute('aria-selected', 'false');
        // The HTML comes from resaltar and fragmento, which escape everything else.
        a.innerHTML =
          `<span class="cat">${resaltar(e.s, [])}</span>` +
          `<span class="tit">${resaltar(e.t, terms)}${e.h ? `<small>› </small>${resaltar(e.h, terms)}` : ''}</span>` +
          `<span class="frag">${fragmento(e.x, terms)}</span>`;
        a.addEventListener('mousemove', () => marcar(opciones().indexOf(a)));
        return a;
      });
      if (globalThis.matchMedia?.('(hover: hover) and (pointer: fine)').matches) {
        items.push(
          elemento('p', 'teclas', [tecla('↑'), tecla('↓'), ' para moverte · ', tecla('Intro'), ' para abrir · ', tecla('Esc'), ' para cerrar']),
        );
      }
      lista.replaceChildren(...items);
      estado.textContent = `${resultados.length} resultado${resultados.length === 1 ? '' : 's'}`;
    }
    lista.hidden = false;
  }
  form._pintar = pintar;
  entrada.addEventListener('input', () => {
    clearTimeout(temporizador);
    temporizador = setTimeout(pintar, 60);
  });
  entrada.addEventListener('focus', () => {
    cargar().catch(() => {});
    if (entrada.value.trim().length >= 2) pintar();
  });
  entrada.addEventListener('keydown', (e) => {
    const n = opciones().length;
    if (e.key === 'ArrowDown' && n) {
      e.preventDefault();
      if (!abierta()) lista.hidden = false;
      marcar(actual + 1 >= n ? 0 : actual + 1);
    } else if (e.key === 'ArrowUp' && n) {
      e.preventDefault();
      marcar(actual <= 0 ? n - 1 : actual - 1);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      if (abierta()) cerrar();
      else {
        entrada.value = '';
        entrada.blur();
      }
    }
  });
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    const lista_ = opciones();
    if (abierta() && lista_.length) location.href = lista_[actual >= 0 ? actual : 0].href;
    else pintar();
  });
  document.addEventListener('pointerdown', (e) => {
    if (!form.contains(e.target)) cerrar();
  });
  if (form.classList.contains('grande')) {
    const q = new URLSearchParams(location.search).get('q');
    if (q) {
      entrada.value = q;
      pintar();
    }
  }
}

function instalarPagina() {
  const raizDoc = document.documentElement;
  const enApp = esApp(location);
  if (enApp) {
    raizDoc.classList.add('en-app');
    for (const a of document.querySelectorAll('a[href]')) {
      const destino = reescribir(a.getAttribute('href'), location.href, CARPETA, a.classList.contains('logo'));
      if (destino) a.href = destino;
      else {
        a.removeAttribute('href');
        a.removeAttribute('target');
        a.classList.add('sin-enlace');
      }
    }
  }
  const cabecera = document.querySelector('header');
  const alDesplazar = () => {
    cabecera?.classList.toggle('con-borde', window.scrollY > 8);
    const secciones = [...document.querySelectorAll('article section[id]')];
    let actual = secciones[0];
    for (const s of secciones) if (s.getBoundingClientRect().top < 140) actual = s;
    for (const a of document.querySelectorAll('.indice a')) {
      a.classList.toggle('actual', !!actual && a.getAttribute('href') === `#${actual.id}`);
    }
  };
  window.addEventListener('scroll', alDesplazar, { passive: true });
  alDesplazar();
  const menu = document.querySelector('.menu-estrecho');
  menu?.querySelectorAll('a').forEach((a) => a.addEventListener('click', () => menu.removeAttribute('open')));
  const marcas = document.querySelectorAll('.mk.anima');
  if ('IntersectionObserver' in window) {
    const obs = new IntersectionObserver(
      (vistas) => {
        for (const v of vistas) {
          if (!v.isIntersecting) continue;
          v.target.classList.add('visto');
          obs.unobserve(v.target);
        }
      },
      { threshold: 0.2 },
    );
    marcas.forEach((m) => obs.observe(m));
  } else marcas.forEach((m) => m.classList.add('visto'));
  document.querySelectorAll('[data-buscador]').forEach((f) => instalarBuscador(f, enApp));
  document.addEventListener('keydown', (e) => {
    if (e.key !== '/' || e.metaKey || e.ctrlKey || e.altKey) return;
    const a = document.activeElement;
    if (a && (/^(INPUT|TEXTAREA|SELECT)$/.test(a.tagName) || a.isContentEditable)) return;
    const campo = [...document.querySelectorAll('[data-buscador] input')].find((i) => i.offsetParent !== null);
    if (!campo) return;
    e.preventDefault();
    campo.focus();
    campo.select();
  });
}

if (globalThis.document?.documentElement?.classList.contains('ayuda')) {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', instalarPagina);
  else instalarPagina();
}
