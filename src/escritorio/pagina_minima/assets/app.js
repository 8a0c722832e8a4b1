// The page that ships when the full interface is not built: it opens the files the program was
// given and shows their first pages, enough to check the whole road through the shell.

const estado = { archivos: null, documentos: [], imagenes: [], eventos: [], errores: [] };
window.plumaraMinima = estado;

function invocar(orden, args = {}) {
  return window.webkit.messageHandlers.plumara.postMessage({ orden, args }).then((texto) => {
    const r = JSON.parse(texto);
    if ('error' in r) throw r.error;
    return r.ok;
  });
}

function mostrar(texto) {
  document.getElementById('estado').textContent = texto;
}

function mostrarPagina(info) {
  const figura = document.createElement('figure');
  const img = new Image();
  img.alt = info.nombre;
  img.onload = () => estado.imagenes.push({ id: info.id, ancho: img.naturalWidth, alto: img.naturalHeight });
  img.onerror = () => estado.errores.push(`imagen de ${info.nombre}`);
  img.src = `plumara://localhost/pagina?doc=${info.id}&p=0&esc=1.000&rev=${info.revision}`;
  const pie = document.createElement('figcaption');
  pie.textContent = `${info.nombre} · ${info.paginas.length} páginas`;
  figura.append(img, pie);
  document.getElementById('documentos').append(figura);
}

async function abrir(rutas) {
  for (const ruta of rutas) {
    try {
      const info = await invocar('abrir_pdf', { ruta, contrasena: null });
      estado.documentos.push(info);
      mostrarPagina(info);
    } catch (e) {
      estado.errores.push(String(e));
    }
  }
  mostrar(`${estado.documentos.length} documentos abiertos`);
}

window.addEventListener('plumara:evento', (e) => {
  estado.eventos.push(e.detail);
  if (e.detail.nombre === 'abrir-archivos') {
    abrir(e.detail.datos.filter((r) => r.toLowerCase().endsWith('.pdf')));
    invocar('archivos_iniciales').catch(() => {});
  }
});

if (window.webkit?.messageHandlers?.plumara) {
  invocar('archivos_iniciales')
    .then((rutas) => {
      estado.archivos = rutas;
      return abrir(rutas);
    })
    .catch((e) => {
      estado.errores.push(String(e));
      mostrar(`Error: ${e}`);
    });
} else {
  mostrar('Esta página necesita la aplicación Plumara.');
}
