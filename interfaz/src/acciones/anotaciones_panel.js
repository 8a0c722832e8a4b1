// Comments of the active document: the list per revision, the selection, the context menu, the
// properties dialog and the changes a card makes.
import { useEffect, useState } from 'preact/hooks';
import { servicios } from '../servicios.js';
import { avisar, documentoActivo, fijarEstado, leerEstado, preguntar } from '../estado/tienda.js';
import { fijarPreferencias, preferencias } from '../estado/preferencias.js';
import {
  EXTREMOS,
  aHex,
  alternar,
  camposVisibles,
  cambiosPropiedades,
  decidirPropiedades,
  nombreTipo,
  posicionMenu,
  seleccionados,
  tamanoDe,
} from '../lib/anotaciones_panel.js';
import { deHex } from '../lib/anotaciones.js';
import { aplicarCambio } from './cambios.js';
import { autorActual } from './anotaciones.js';
import { irAPagina, puenteVista } from './vista.js';

// One answer per document id and revision; a failed load is forgotten for a retry.
const listas = new Map();

export function cargarAnotaciones(info) {
  const clave = `${info.id}:${info.revision}`;
  let p = listas.get(clave);
  if (!p) {
    p = Promise.resolve()
      .then(() => servicios.anotaciones(info.id))
      .then((l) => (Array.isArray(l) ? l : []))
      .catch((e) => {
        if (listas.get(clave) === p) listas.delete(clave);
        throw e;
      });
    listas.set(clave, p);
    if (listas.size > 20) listas.delete(listas.keys().next().value);
  }
  return p;
}

// {lista, error} of a document's comments, reloaded at every revision.
export function useAnotaciones(info) {
  const [estado, fijar] = useState({ lista: null, error: null });
  useEffect(() => {
    if (!info) return undefined;
    let vigente = true;
    cargarAnotaciones(info).then(
      (lista) => vigente && fijar({ lista, error: null }),
      (e) => vigente && fijar({ lista: null, error: String(e?.message ?? e) }),
    );
    return () => {
      vigente = false;
    };
  }, [info?.id, info?.revision]);
  return estado;
}

export const olvidarAnotaciones = () => listas.clear();

export function alternarSeleccion(id) {
  fijarEstado((e) => alternar(e, id));
}

export function activarAnotacion(id) {
  fijarEstado({ anotacionActiva: id, anotacionesSel: [] });
}

const ir = (a) => {
  irAPagina(a.pagina);
  setTimeout(() => puenteVista.centrar(a.pagina, a.caja), 30);
};
export const irAComentario = ir;

export const moverAnotacion = (id, dx, dy) =>
  aplicarCambio('Moviendo comentario…', (doc) => servicios.moverAnotacion(doc.info.id, id, dx, dy));

export async function cambiarEstado(a, estado) {
  const autor = await autorActual();
  return aplicarCambio('Cambiando estado…', (doc) => servicios.estadoAnotacion(doc.info.id, a.id, autor, estado));
}

export async function responder(a, texto) {
  const autor = await autorActual();
  return aplicarCambio('Respondiendo…', (doc) => servicios.responderAnotacion(doc.info.id, a.id, autor, texto));
}

export async function editarTexto(a) {
  const { boton, valores } = await preguntar({
    titulo: 'Editar comentario',
    campos: [{ id: 'texto', etiqueta: 'Texto', tipo: 'area', valor: a.contenido ?? '' }],
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Guardar', valor: 'guardar', principal: true },
    ],
  });
  if (boton !== 'guardar') return undefined;
  return aplicarCambio('Guardando…', (doc) => servicios.textoAnotacion(doc.info.id, a.id, String(valores.texto ?? '')));
}

export async function eliminar(a) {
  const { boton } = await preguntar({
    titulo: 'Eliminar comentario',
    texto: '¿Eliminar este comentario y sus respuestas?',
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Eliminar', valor: 'eliminar', principal: true },
    ],
  });
  if (boton !== 'eliminar') return undefined;
  return aplicarCambio('Eliminando…', (doc) => servicios.eliminarAnotacion(doc.info.id, a.id));
}

const bloquear = (ids, bloqueada) =>
  aplicarCambio('Aplicando…', (doc) => servicios.propiedadesAnotaciones(doc.info.id, ids, { bloqueada }));

export function abrirRespuesta(a) {
  activarAnotacion(a.id);
  fijarEstado({ panelDer: 'comentarios' });
  setTimeout(() => document.querySelector(`.tarjeta-comentario[data-id="${CSS.escape(a.id)}"] .campo-respuesta`)?.focus(), 120);
}

// The context menu of a comment on the page or in the panel.
export function menuComentario(ev, a) {
  ev.preventDefault();
  ev.stopPropagation?.();
  let sel = seleccionados(leerEstado());
  if (!sel.includes(a.id)) {
    activarAnotacion(a.id);
    sel = [a.id];
  }
  const objetivos = sel.includes(a.id) ? sel : [a.id];
  const items = [
    {
      texto: objetivos.length > 1 ? `Propiedades de ${objetivos.length} comentarios…` : 'Propiedades…',
      accion: () => propiedadesAnotaciones(objetivos),
    },
    { texto: 'Responder', accion: () => abrirRespuesta(a) },
    '-',
    ...[
      ['Aceptado', 'Accepted'],
      ['Rechazado', 'Rejected'],
      ['Completado', 'Completed'],
      ['Sin estado', 'None'],
    ].map(([t, v]) => ({ texto: `Estado: ${t}`, accion: () => cambiarEstado(a, v) })),
    '-',
    { texto: a.bloqueada ? 'Desbloquear' : 'Bloquear', accion: () => bloquear(objetivos, !a.bloqueada) },
    { texto: 'Eliminar', desactivado: a.bloqueada, accion: () => eliminar(a) },
  ];
  const [x, y] = posicionMenu(ev.clientX, ev.clientY, items.length, window.innerWidth, window.innerHeight);
  fijarEstado({ menu: { x, y, items } });
}

// The properties dialog of one or several comments.
export async function propiedadesAnotaciones(ids) {
  if (!ids?.length) return;
  const doc = documentoActivo();
  if (!doc) return;
  let todas;
  try {
    todas = await servicios.anotaciones(doc.info.id);
  } catch {
    todas = [];
  }
  const elegidas = (Array.isArray(todas) ? todas : []).filter((a) => ids.includes(a.id));
  if (!elegidas.length) {
    avisar('El comentario ya no existe.', 'error');
    return;
  }
  const F = elegidas[0];
  const varios = elegidas.length > 1;
  const vis = camposVisibles(elegidas.map((a) => a.tipo));
  const bloqueada = elegidas.some((a) => a.bloqueada);
  const L = vis.lineas;
  const campos = dialogoCampos(F, vis, bloqueada, L);
  const { boton, valores } = await preguntar({
    titulo: varios ? `Propiedades · ${elegidas.length} comentarios` : `Propiedades · ${nombreTipo(F)}`,
    texto: bloqueada
      ? 'Bloqueado: desmarca «Bloqueado» para aplicar los demás cambios.'
      : varios
        ? 'Los cambios se aplican a todos los seleccionados; lo que no toques se queda como está.'
        : undefined,
    campos,
    botones: [
      { etiqueta: 'Cancelar', valor: 'cancelar' },
      { etiqueta: 'Aplicar', valor: 'aplicar', principal: true },
    ],
  });
  if (boton !== 'aplicar') return;
  const otroColor = elegidas.some((a) => aHex(a.color) !== aHex(F.color));
  const cambios = cambiosPropiedades(F, valores, vis, { varios, otroColor });
  if (vis.predeterminado && valores.predeterminado) {
    const num = (v) => Number(String(v).replace(',', '.'));
    const d = { color: deHex(valores.color), opacidad: num(valores.opacidad) / 100 };
    if (vis.grosor) d.grosor = num(valores.grosor);
    if (vis.estilo) d.estilo = valores.estilo;
    if (vis.relleno) d.relleno = valores.sinRelleno ? null : deHex(valores.relleno);
    if (vis.extremos) d.extremos = [valores.extremoInicial, valores.extremoFinal];
    fijarPreferencias('comentarios', {
      predeterminados: { ...preferencias.comentarios.predeterminados, [F.tipo]: d },
    });
    avisar(`Los nuevos comentarios de tipo «${nombreTipo(F)}» usarán estas propiedades.`, 'ok', 4000);
  }
  const decision = decidirPropiedades(cambios, bloqueada, !!valores.bloqueada);
  if (decision.bloqueo) {
    avisar('El comentario está bloqueado: desmarca «Bloqueado» para cambiarlo.', 'error', 6000);
    return;
  }
  if (!decision.cambios) return;
  const encontrados = elegidas.map((a) => a.id);
  await aplicarCambio('Aplicando propiedades…', (d) =>
    servicios.propiedadesAnotaciones(d.info.id, encontrados, decision.cambios),
  );
}

function dialogoCampos(F, vis, bloqueada, L) {
  const opciones = (lista) => lista.map(([valor, etiqueta]) => ({ valor, etiqueta }));
  const [e0, e1] = F.extremos ?? ['Ninguno', 'Ninguno'];
  const campos = [
    { id: 'color', etiqueta: 'Color', tipo: 'color', valor: aHex(F.color) },
    { id: 'opacidad', etiqueta: 'Opacidad (%)', tipo: 'numero', min: 0, max: 100, paso: 5, valor: Math.round((F.opacidad ?? 1) * 100) },
  ];
  if (vis.grosor) campos.push({ id: 'grosor', etiqueta: 'Grosor (pt)', tipo: 'numero', min: 0, max: 24, paso: 0.5, valor: F.grosor ?? 1 });
  if (vis.estilo) {
    const estilos = [['Continuo', 'Continuo'], ['Discontinuo', 'Discontinuo'], ...(vis.nube ? [['Nube', 'Nube']] : [])];
    campos.push({ id: 'estilo', etiqueta: 'Estilo de línea', tipo: 'select', opciones: opciones(estilos), valor: F.estilo ?? 'Continuo' });
  }
  if (vis.relleno) {
    campos.push({ id: 'relleno', etiqueta: L ? 'Relleno de los extremos' : 'Relleno', tipo: 'color', valor: F.relleno ? aHex(F.relleno) : '#ffffff' });
    campos.push({ id: 'sinRelleno', etiqueta: 'Sin relleno', tipo: 'casilla', valor: !F.relleno });
  }
  if (vis.extremos) {
    campos.push({ id: 'extremoInicial', etiqueta: 'Extremo inicial', tipo: 'select', opciones: opciones(EXTREMOS), valor: e0 });
    campos.push({ id: 'extremoFinal', etiqueta: 'Extremo final', tipo: 'select', opciones: opciones(EXTREMOS), valor: e1 });
  } else if (vis.punta) {
    campos.push({ id: 'extremoInicial', etiqueta: 'Punta de la llamada', tipo: 'select', opciones: opciones(EXTREMOS.slice(0, 8)), valor: e0 });
  }
  if (vis.tamano) campos.push({ id: 'tamano', etiqueta: 'Tamaño de letra (pt)', tipo: 'numero', min: 4, max: 144, paso: 1, valor: tamanoDe(F) });
  campos.push({ id: 'autor', etiqueta: 'Autor', tipo: 'texto', valor: F.autor ?? '' });
  campos.push({ id: 'asunto', etiqueta: 'Asunto', tipo: 'texto', valor: F.asunto ?? '' });
  campos.push({ id: 'bloqueada', etiqueta: 'Bloqueado (no se puede mover, cambiar ni borrar)', tipo: 'casilla', valor: bloqueada });
  if (vis.predeterminado)
    campos.push({ id: 'predeterminado', etiqueta: `Usar como predeterminado para «${nombreTipo(F)}»`, tipo: 'casilla', valor: false });
  return campos;
}

export const ACCIONES_COMENTARIOS = {
  'comentarios.propiedades': () => {
    const sel = seleccionados(leerEstado());
    if (sel.length) return propiedadesAnotaciones(sel);
    avisar('Selecciona un comentario (clic en la página o en el panel Comentarios).', 'info');
    return undefined;
  },
};
