// Form fields as the page shows them: labels, the value a control commits, the fill-in count and
// the request of a new field.

export const TIPOS_CAMPO = ['Texto', 'Casilla', 'Opcion', 'Combo', 'Lista', 'Boton', 'Firma'];

export const ETIQUETA_TIPO = {
  Texto: 'Texto',
  Casilla: 'Casilla',
  Opcion: 'Opción',
  Combo: 'Desplegable',
  Lista: 'Lista',
  Boton: 'Botón',
  Firma: 'Firma',
};

export const etiquetaTipo = (tipo) => ETIQUETA_TIPO[tipo] ?? tipo;

export function iconoTipo(tipo) {
  if (tipo === 'Casilla') return 'check';
  if (tipo === 'Opcion') return 'circle';
  if (tipo === 'Firma') return 'sign';
  return 'textbox';
}

// The list entry's tooltip: the name and the page of its first box, counted from 1.
export function tituloEntrada(campo) {
  const p = campo.cajas?.[0]?.pagina;
  return Number.isInteger(p) ? `${campo.nombre} · página ${p + 1}` : campo.nombre;
}

export const valorOn = (caja) => caja?.estado_on || 'Yes';

// What a click on a check box or radio button commits: a radio button always sets its own value.
export function valorClic(campo, caja) {
  const on = valorOn(caja);
  if (campo.tipo === 'Casilla' && campo.valor === on) return 'Off';
  return on;
}

// Whether a value differs from the field's (null counting as empty).
export const cambiaValor = (campo, valor) => String(valor ?? '') !== String(campo.valor ?? '');

export const filasLista = (altoPx) => Math.max(2, Math.floor(altoPx / 16));

export const tamanoLetra = (altoPx, esc) => Math.max(8, Math.min(0.62 * altoPx, 12 * esc));

const CONTADOS = (c) => c.tipo !== 'Boton' && c.tipo !== 'Firma';
const relleno = (c) => c.valor != null && c.valor !== '' && c.valor !== 'Off';

// The fill-and-sign tool's line about the form.
export function textoCuenta(campos) {
  if (!campos.length) return 'Este documento no tiene campos de formulario: usa las marcas de arriba para rellenarlo.';
  const contados = campos.filter(CONTADOS);
  const n = contados.length;
  const m = contados.filter(relleno).length;
  const s = n === 1 ? '' : 's';
  return `${n} campo${s} detectado${s} · ${m} rellenado${m === 1 ? '' : 's'}`;
}

export const nombrePropuesto = (tipo, ms) => `${tipo.toLowerCase()}${ms % 10000}`;

// The questions of the dialog "Nuevo campo" for a type and the drawn box's height in points.
export function preguntasNuevoCampo(tipo, alto, ms) {
  const campos = [
    {
      id: 'nombre',
      etiqueta: tipo === 'Opcion' ? 'Nombre del grupo' : 'Nombre del campo',
      tipo: 'texto',
      valor: nombrePropuesto(tipo, ms),
    },
  ];
  if (tipo === 'Opcion') campos.push({ id: 'valor', etiqueta: 'Valor de este botón', tipo: 'texto', valor: 'Opción 1' });
  if (tipo === 'Combo' || tipo === 'Lista')
    campos.push({ id: 'elementos', etiqueta: 'Elementos (uno por línea)', tipo: 'area', valor: '' });
  if (tipo === 'Texto') campos.push({ id: 'multilinea', etiqueta: 'Varias líneas', tipo: 'casilla', valor: alto > 30 });
  if (tipo === 'Boton') {
    campos.push(
      { id: 'rotulo', etiqueta: 'Rótulo del botón', tipo: 'texto', valor: 'Borrar formulario' },
      {
        id: 'accion',
        etiqueta: 'Al pulsarlo',
        tipo: 'select',
        valor: 'restablecer',
        opciones: [
          { valor: 'restablecer', etiqueta: 'Restablecer el formulario' },
          { valor: 'uri', etiqueta: 'Abrir una dirección web' },
          { valor: '', etiqueta: 'Nada' },
        ],
      },
      { id: 'uri', etiqueta: 'Dirección web (si abre una)', tipo: 'texto', valor: 'https://' },
    );
  } else {
    campos.push({ id: 'obligatorio', etiqueta: 'Obligatorio', tipo: 'casilla', valor: false });
  }
  return campos;
}

export function opcionesNuevoCampo(tipo, v) {
  switch (tipo) {
    case 'Opcion':
      return [String(v.valor ?? '')];
    case 'Combo':
    case 'Lista':
      return String(v.elementos ?? '')
        .split('\n')
        .map((l) => l.trim())
        .filter(Boolean);
    case 'Boton': {
      const accion = v.accion ?? '';
      return [String(v.rotulo ?? '') || 'Botón', accion === 'uri' ? `uri:${String(v.uri ?? '').trim()}` : accion];
    }
    default:
      return [];
  }
}

// The request `crear_campo` takes, or null for a blank name.
export function campoNuevo(tipo, pagina, caja, valores) {
  const nombre = String(valores.nombre ?? '').trim();
  if (!nombre) return null;
  return {
    nombre,
    tipo,
    pagina,
    caja,
    opciones: opcionesNuevoCampo(tipo, valores),
    tamano: 0,
    multilinea: tipo === 'Texto' && !!valores.multilinea,
    obligatorio: tipo !== 'Boton' && !!valores.obligatorio,
  };
}

// The proposed name of an XFDF export: the document's name with a final ".pdf" replaced.
export const nombreXfdf = (nombre) => (/\.pdf$/i.test(nombre) ? nombre.replace(/\.pdf$/i, '.xfdf') : `${nombre}.xfdf`);

// The boxes of a page: {pagina → [{campo, caja, estado_on}]}; `conFirmas` keeps signature fields.
export function cajasPorPagina(campos, conFirmas) {
  const m = new Map();
  for (const campo of campos) {
    if (!conFirmas && campo.tipo === 'Firma') continue;
    for (const c of campo.cajas ?? []) {
      if (!Array.isArray(c.caja)) continue;
      if (!m.has(c.pagina)) m.set(c.pagina, []);
      m.get(c.pagina).push({ campo, caja: c });
    }
  }
  return m;
}

export const AVISO_XFA_DINAMICO = 'Formulario XFA dinámico: Plumara solo puede mostrar y rellenar la parte AcroForm.';
export const AVISO_XFA = 'El formulario incluye datos XFA; se rellenan los campos AcroForm equivalentes.';
