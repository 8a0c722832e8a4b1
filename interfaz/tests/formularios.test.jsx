import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { agregarPestana } from '../src/acciones/documentos.js';
import { accionApp } from '../src/acciones/acciones.js';
import { accionArrastre } from '../src/acciones/anotaciones.js';
import { olvidarFormularios } from '../src/acciones/formularios.js';
import { CapaCampos } from '../src/componentes/CapaCampos.jsx';
import { CuentaCampos } from '../src/componentes/CuentaCampos.jsx';
import { ListaCampos } from '../src/componentes/ListaCampos.jsx';
import { PanelComentarios } from '../src/componentes/PanelComentarios.jsx';
import { fijarEstado, leerEstado } from '../src/estado/tienda.js';
import { fijarPreferencias } from '../src/estado/preferencias.js';
import { filasLista, nombreXfdf, opcionesNuevoCampo, textoCuenta, valorClic, campoNuevo } from '../src/lib/formularios.js';
import { info, reiniciar, responder, servicios } from './ayuda.js';

beforeEach(() => {
  reiniciar();
  olvidarFormularios();
});
afterEach(cleanup);

const esperar = () => new Promise((r) => setTimeout(r, 0));
const textos = () => leerEstado().avisos.map((a) => a.texto);

const campo = (nombre, tipo, extra = {}) => ({
  nombre,
  tipo,
  valor: null,
  opciones: [],
  solo_lectura: false,
  obligatorio: false,
  multilinea: false,
  max_len: null,
  info: null,
  widgets: [],
  firmado: false,
  cajas: [{ pagina: 0, caja: [10, 10, 110, 30], estado_on: null }],
  ...extra,
});

describe('reglas de los campos', () => {
  it.each([
    ['casilla apagada con «Si»', campo('a', 'Casilla', { valor: 'Off' }), 'Si', 'Si'],
    ['casilla encendida con «Si»', campo('a', 'Casilla', { valor: 'Si' }), 'Si', 'Off'],
    ['casilla sin estado nombrado', campo('a', 'Casilla'), null, 'Yes'],
    ['opción ya elegida sigue en su valor', campo('g', 'Opcion', { valor: 'B' }), 'B', 'B'],
    ['opción de otro botón del grupo', campo('g', 'Opcion', { valor: 'A' }), 'B', 'B'],
  ])('%s', (_, c, on, esperado) => expect(valorClic(c, { estado_on: on })).toBe(esperado));

  it.each([[40, 2], [100, 6], [10, 2], [47.9, 2]])('una lista de %i píxeles muestra %i filas', (alto, filas) =>
    expect(filasLista(alto)).toBe(filas),
  );

  it.each([
    ['sin campos', [], 'Este documento no tiene campos de formulario: usa las marcas de arriba para rellenarlo.'],
    ['solo una firma', [campo('f', 'Firma')], '0 campos detectados · 0 rellenados'],
    ['uno relleno', [campo('t', 'Texto', { valor: 'x' })], '1 campo detectado · 1 rellenado'],
    [
      'casilla «Off», texto vacío y botón',
      [campo('c', 'Casilla', { valor: 'Off' }), campo('t', 'Texto', { valor: '' }), campo('b', 'Boton', { valor: 'x' }), campo('u', 'Combo', { valor: 'u' })],
      '3 campos detectados · 1 rellenado',
    ],
  ])('cuenta: %s', (_, campos, texto) => expect(textoCuenta(campos)).toBe(texto));

  it.each([
    ['Opcion', { valor: 'Sí' }, ['Sí']],
    ['Combo', { elementos: ' uno \n\n dos\n  ' }, ['uno', 'dos']],
    ['Boton', { rotulo: 'Limpiar', accion: '' }, ['Limpiar', '']],
    ['Boton', { rotulo: '', accion: 'uri', uri: '  https://a.es  ' }, ['Botón', 'uri:https://a.es']],
    ['Boton', { rotulo: 'Borrar formulario', accion: 'restablecer' }, ['Borrar formulario', 'restablecer']],
    ['Texto', { multilinea: true }, []],
  ])('opciones de %s', (tipo, valores, opciones) => expect(opcionesNuevoCampo(tipo, valores)).toEqual(opciones));

  it('un nombre en blanco no crea nada; un botón nunca es obligatorio ni multilínea', () => {
    expect(campoNuevo('Texto', 0, [0, 0, 10, 10], { nombre: '   ' })).toBeNull();
    expect(campoNuevo('Boton', 1, [0, 0, 10, 10], { nombre: ' b ', obligatorio: true, multilinea: true, accion: '' })).toEqual({
      nombre: 'b',
      tipo: 'Boton',
      pagina: 1,
      caja: [0, 0, 10, 10],
      opciones: ['Botón', ''],
      tamano: 0,
      multilinea: false,
      obligatorio: false,
    });
  });

  it.each([['a.pdf', 'a.xfdf'], ['A.PDF', 'A.xfdf'], ['notas', 'notas.xfdf'], ['x.pdf.pdf', 'x.pdf.xfdf']])('%s → %s', (n, x) =>
    expect(nombreXfdf(n)).toBe(x),
  );
});

describe('controles sobre la página', () => {
  const montar = (campos, { preparar = false, esc = 1 } = {}) => {
    const cajas = campos.flatMap((c) => c.cajas.map((caja) => ({ campo: c, caja })));
    return render(
      <div onMouseDown={fuera}>
        <CapaCampos cajas={cajas} esc={esc} preparar={preparar} />
      </div>,
    );
  };
  const fuera = vi.fn();
  beforeEach(() => fuera.mockClear());

  it('un texto se confirma al salir solo si cambió; Enter sale del campo; la pulsación no llega a la página', async () => {
    const s = servicios({ rellenarCampos: vi.fn(async () => info(1, { revision: 2 })) });
    agregarPestana(info(1));
    const { container } = montar([campo('nombre', 'Texto', { valor: 'Ana', max_len: 5, info: 'Tu nombre' })]);
    const c = container.querySelector('input.control-campo');
    expect(c.title).toBe('Tu nombre');
    expect(c.maxLength).toBe(5);
    fireEvent.mouseDown(c);
    expect(fuera).not.toHaveBeenCalled();
    c.focus();
    fireEvent.blur(c);
    await esperar();
    expect(s.rellenarCampos).not.toHaveBeenCalled();
    fireEvent.input(c, { target: { value: 'Eva' } });
    c.focus();
    fireEvent.keyDown(c, { key: 'Enter' });
    await esperar();
    expect(s.rellenarCampos).toHaveBeenCalledWith(1, [['nombre', 'Eva']]);
  });

  it('un valor nulo cuenta como vacío; un campo multilínea es un área; el de solo lectura no se usa', async () => {
    const s = servicios({ rellenarCampos: vi.fn(async () => info(1, { revision: 2 })) });
    agregarPestana(info(1));
    const { container } = montar([
      campo('notas', 'Texto', { multilinea: true }),
      campo('fijo', 'Texto', { solo_lectura: true, valor: 'x' }),
    ]);
    const area = container.querySelector('textarea');
    fireEvent.blur(area);
    await esperar();
    expect(s.rellenarCampos).not.toHaveBeenCalled();
    expect(container.querySelector('input[data-campo="fijo"]').disabled).toBe(true);
  });

  it('casillas y opciones envían su estado; listas y desplegables al cambiar', async () => {
    const s = servicios({ rellenarCampos: vi.fn(async () => info(1, { revision: 2 })) });
    agregarPestana(info(1));
    const { container } = montar([
      campo('acepto', 'Casilla', { valor: 'Si', cajas: [{ pagina: 0, caja: [0, 0, 12, 12], estado_on: 'Si' }] }),
      campo('color', 'Opcion', {
        valor: 'A',
        cajas: [
          { pagina: 0, caja: [0, 20, 12, 32], estado_on: 'A' },
          { pagina: 0, caja: [20, 20, 32, 32], estado_on: 'B' },
        ],
      }),
      campo('pais', 'Combo', { opciones: ['España', 'Chile'] }),
      campo('talla', 'Lista', { opciones: ['S', 'M', 'L'], cajas: [{ pagina: 0, caja: [0, 40, 100, 140], estado_on: null }] }),
    ]);
    const casilla = container.querySelector('[data-campo="acepto"]');
    expect(casilla.getAttribute('aria-checked')).toBe('true');
    fireEvent.click(casilla);
    const [a, b] = container.querySelectorAll('[data-campo="color"]');
    expect([a.getAttribute('aria-checked'), b.getAttribute('aria-checked')]).toEqual(['true', 'false']);
    fireEvent.click(a);
    fireEvent.click(b);
    const combo = container.querySelector('select[data-campo="pais"]');
    expect([...combo.options].map((o) => o.value)).toEqual(['', 'España', 'Chile']);
    fireEvent.change(combo, { target: { value: 'Chile' } });
    const lista = container.querySelector('select[data-campo="talla"]');
    expect(lista.getAttribute('size')).toBe('6');
    fireEvent.change(lista, { target: { value: 'M' } });
    await esperar();
    expect(s.rellenarCampos.mock.calls.map((c) => c[1][0])).toEqual([
      ['acepto', 'Off'],
      ['color', 'B'],
      ['pais', 'Chile'],
      ['talla', 'M'],
    ]);
    expect(fuera).not.toHaveBeenCalled();
  });

  it('un valor rechazado sigue escrito hasta que llega otro formulario', async () => {
    servicios({ rellenarCampos: vi.fn(async () => Promise.reject('el campo «n» admite como mucho 2 caracteres')) });
    agregarPestana(info(1));
    const c1 = campo('n', 'Texto', { valor: 'ab' });
    const cajas = (c) => c.cajas.map((caja) => ({ campo: c, caja }));
    const { container, rerender } = render(<CapaCampos cajas={cajas(c1)} esc={1} />);
    const c = container.querySelector('input');
    fireEvent.input(c, { target: { value: 'abc' } });
    fireEvent.blur(c);
    await esperar();
    expect(textos()).toContain('el campo «n» admite como mucho 2 caracteres');
    expect(c.value).toBe('abc');
    rerender(<CapaCampos cajas={cajas({ ...c1 })} esc={1} />);
    expect(container.querySelector('input').value).toBe('ab');
    // While typing, a new form leaves the text alone.
    c.focus();
    fireEvent.input(c, { target: { value: 'x' } });
    rerender(<CapaCampos cajas={cajas({ ...c1, valor: 'zz' })} esc={1} />);
    expect(c.value).toBe('x');
  });

  it('color y letra: preferencias y tamaño de la caja', () => {
    fijarPreferencias('formularios', { resaltarCampos: false });
    const { container } = montar([campo('t', 'Texto', { cajas: [{ pagina: 0, caja: [0, 0, 100, 40], estado_on: null }] })], { esc: 2 });
    const c = container.querySelector('input');
    // 80 pixels high: 0.62 × 80 = 49.6, capped at 12 × 2.
    expect(c.style.fontSize).toBe('24px');
    expect(c.style.background).toMatch(/#ffffff|rgb\(255, 255, 255\)/);
  });

  it('al preparar el formulario cada campo, firmas incluidas, es una caja con su nombre y tipo', () => {
    const { container } = montar([campo('firma1', 'Firma'), campo('pais', 'Combo'), campo('b', 'Boton')], { preparar: true });
    const cajas = [...container.querySelectorAll('.caja-campo')];
    expect(cajas.map((c) => c.title)).toEqual(['firma1 (Firma)', 'pais (Desplegable)', 'b (Botón)']);
    expect(container.querySelector('input, select, textarea')).toBeNull();
  });
});

describe('dibujar un campo', () => {
  it('«campo.Texto» empieza el modo; un arrastre pide «Nuevo campo» y crea el campo', async () => {
    const s = servicios({ crearCampo: vi.fn(async () => info(1, { revision: 2 })) });
    agregarPestana(info(1));
    await accionApp('campo.Texto');
    expect(leerEstado().anotar).toMatchObject({ modo: 'campo', campo: 'Texto' });
    expect(textos()).toContain('Arrastra sobre la página para dibujar el campo.');
    await accionArrastre(0, [[10, 10], [13, 13]]);
    expect(textos()).toContain('Arrastra para dibujar (el trazo es demasiado pequeño).');
    const r = responder([['crear', { nombre: ' cliente ', multilinea: true, obligatorio: true }]]);
    await accionArrastre(0, [[100, 50], [20, 90]]);
    r.quitar();
    const [d] = r.vistas;
    expect(d.titulo).toBe('Nuevo campo');
    expect(d.campos.map((c) => c.etiqueta)).toEqual(['Nombre del campo', 'Varias líneas', 'Obligatorio']);
    expect(d.campos[0].valor).toMatch(/^texto\d{1,4}$/);
    // 40 points high: "Varias líneas" starts ticked.
    expect(d.campos[1].valor).toBe(true);
    expect(s.crearCampo).toHaveBeenCalledWith(1, {
      nombre: 'cliente',
      tipo: 'Texto',
      pagina: 0,
      caja: [20, 50, 100, 90],
      opciones: [],
      tamano: 0,
      multilinea: true,
      obligatorio: true,
    });
    expect(leerEstado().anotar).toBeNull();
  });

  it('cancelar, o un nombre en blanco, no crea nada; con «fijo» el modo sigue', async () => {
    const s = servicios({ crearCampo: vi.fn(async () => info(1, { revision: 2 })) });
    agregarPestana(info(1));
    await accionApp('campo.Boton');
    const r = responder([
      ['cancelar', {}],
      ['crear', { nombre: '  ' }],
      ['crear', { nombre: 'enviar', rotulo: 'Enviar', accion: '' }],
    ]);
    fijarEstado({ anotar: { ...leerEstado().anotar, fijo: true } });
    for (let i = 0; i < 3; i++) await accionArrastre(0, [[0, 0], [80, 20]]);
    r.quitar();
    expect(r.vistas[0].campos.map((c) => c.etiqueta)).toEqual([
      'Nombre del campo',
      'Rótulo del botón',
      'Al pulsarlo',
      'Dirección web (si abre una)',
    ]);
    expect(s.crearCampo).toHaveBeenCalledOnce();
    expect(s.crearCampo.mock.calls[0][1]).toMatchObject({ nombre: 'enviar', tipo: 'Boton', opciones: ['Enviar', ''] });
    expect(leerEstado().anotar?.modo).toBe('campo');
  });
});

describe('acciones de datos', () => {
  it.each([
    ['formulario.borrar', 'borrarFormulario', ['¿Borrar los valores de todos los campos del formulario?', 'Borrar formulario'], [1]],
    [
      'formulario.aplanar',
      'aplanarFormulario',
      ['Aplanar convierte los campos en contenido fijo de la página: ya no se podrán rellenar. ¿Continuar?', 'Aplanar formulario'],
      [1],
    ],
    [
      'comentarios.aplanar',
      'aplanarAnotaciones',
      ['Aplanar convierte los comentarios en contenido fijo de las páginas. ¿Continuar?', 'Aplanar comentarios'],
      [1, null],
    ],
  ])('%s pide confirmación; «Cancelar» no cambia nada', async (accion, orden, pregunta, args) => {
    const confirmar = vi.fn(async () => false);
    const s = servicios({ confirmar, [orden]: vi.fn(async () => info(1, { revision: 2 })) });
    agregarPestana(info(1));
    await accionApp(accion);
    expect(confirmar).toHaveBeenCalledWith(...pregunta);
    expect(s[orden]).not.toHaveBeenCalled();
    confirmar.mockResolvedValue(true);
    await accionApp(accion);
    expect(s[orden]).toHaveBeenCalledWith(...args);
    expect(leerEstado().docs[0].info.revision).toBe(2);
  });

  it.each([
    ['formulario.exportar', 'exportarDatosFormulario', 'Exportar datos del formulario', 'Datos del formulario exportados.'],
    ['comentarios.exportar', 'exportarXfdf', 'Exportar comentarios', 'Comentarios exportados en XFDF.'],
  ])('%s propone «.xfdf» y avisa solo tras exportar', async (accion, orden, titulo, hecho) => {
    const elegirDestinoCon = vi.fn(async () => '/tmp/datos.xfdf');
    const s = servicios({ elegirDestinoCon, [orden]: vi.fn(async () => Promise.reject('no se pudo escribir /tmp/datos.xfdf')) });
    agregarPestana(info(1, { nombre: 'Solicitud.pdf' }));
    await accionApp(accion);
    expect(elegirDestinoCon).toHaveBeenCalledWith('Solicitud.xfdf', titulo, expect.any(Array));
    expect(textos()).toEqual(['no se pudo escribir /tmp/datos.xfdf']);
    s[orden].mockResolvedValue(null);
    await accionApp(accion);
    expect(s[orden]).toHaveBeenLastCalledWith(1, '/tmp/datos.xfdf');
    expect(textos()).toContain(hecho);
    elegirDestinoCon.mockResolvedValue(null);
    await accionApp(accion);
    expect(s[orden]).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['formulario.importar', 'importarDatosFormulario', 'Importar datos (XFDF o JSON)'],
    ['comentarios.importar', 'importarXfdf', 'Importar comentarios (XFDF)'],
  ])('%s importa el archivo elegido como un cambio', async (accion, orden, titulo) => {
    const elegirArchivo = vi.fn(async () => ['/tmp/d.xfdf']);
    const s = servicios({ elegirArchivo, [orden]: vi.fn(async () => info(1, { revision: 3 })) });
    agregarPestana(info(1));
    await accionApp(accion);
    expect(elegirArchivo).toHaveBeenCalledWith(titulo);
    expect(s[orden]).toHaveBeenCalledWith(1, '/tmp/d.xfdf');
    expect(leerEstado().docs[0].info.revision).toBe(3);
  });

  it('sin documento activo: «Abre un documento primero.»', async () => {
    const s = servicios();
    for (const a of ['formulario.borrar', 'formulario.exportar', 'formulario.importar', 'comentarios.aplanar', 'comentarios.exportar']) {
      await accionApp(a);
    }
    expect(new Set(textos())).toEqual(new Set(['Abre un documento primero.']));
    expect(s.confirmar).not.toHaveBeenCalled();
  });

  it('«comentarios.propiedades» sin selección lo pide; con ella abre las propiedades', async () => {
    const s = servicios({ anotaciones: vi.fn(async () => []) });
    agregarPestana(info(1));
    await accionApp('comentarios.propiedades');
    expect(leerEstado().avisos).toMatchObject([
      { texto: 'Selecciona un comentario (clic en la página o en el panel Comentarios).', tipo: 'info' },
    ]);
    expect(s.anotaciones).not.toHaveBeenCalled();
    fijarEstado({ anotacionActiva: 'a1' });
    await accionApp('comentarios.propiedades');
    expect(s.anotaciones).toHaveBeenCalledWith(1);
  });

  it('«Más opciones» del panel de comentarios llega a las acciones de datos', async () => {
    const elegirDestinoCon = vi.fn(async () => null);
    servicios({ elegirDestinoCon, anotaciones: vi.fn(async () => []), autorSistema: vi.fn(async () => 'ana') });
    agregarPestana(info(1));
    const { container } = render(<PanelComentarios />);
    await act(esperar);
    fireEvent.click(container.querySelector('[title="Más opciones"]'));
    const item = leerEstado().menu.items.find((i) => i.texto === 'Exportar comentarios (XFDF)…');
    await item.accion();
    expect(elegirDestinoCon).toHaveBeenCalledWith('doc1.xfdf', 'Exportar comentarios', expect.any(Array));
    expect(textos().filter((t) => t.startsWith('Acción desconocida'))).toEqual([]);
  });
});

describe('panel del formulario', () => {
  const forma = (campos) => ({ campos, tiene_xfa: false, xfa_dinamico: false });

  it('lista los campos con su tipo y página; «Eliminar un campo…» borra el elegido', async () => {
    const s = servicios({
      formulario: vi.fn(async () =>
        forma([
          campo('nombre', 'Texto'),
          campo('acepto', 'Casilla', { cajas: [{ pagina: 2, caja: [0, 0, 10, 10], estado_on: 'Si' }] }),
          campo('sin_widget', 'Firma', { cajas: [] }),
        ]),
      ),
      eliminarCampo: vi.fn(async () => info(1, { revision: 2 })),
    });
    agregarPestana(info(1, { paginas: [1, 2, 3].map(() => ({ ancho: 612, alto: 792, etiqueta: null })) }));
    const { container, getByText } = render(<ListaCampos />);
    await act(esperar);
    expect(container.querySelector('h3').textContent).toBe('Campos (3)');
    const entradas = [...container.querySelectorAll('.entrada-herramienta')];
    expect(entradas.map((e) => [e.title, e.querySelector('.etiqueta-version').textContent])).toEqual([
      ['nombre · página 1', 'Texto'],
      ['acepto · página 3', 'Casilla'],
      ['sin_widget', 'Firma'],
    ]);
    fireEvent.click(entradas[1]);
    expect(leerEstado().docs[0].pagina).toBe(2);
    const r = responder([['eliminar', { n: 'acepto' }]]);
    fireEvent.click(getByText('Eliminar un campo…'));
    await act(esperar);
    r.quitar();
    expect(r.vistas[0]).toMatchObject({ titulo: 'Eliminar campo', campos: [{ id: 'n', etiqueta: 'Campo', valor: 'nombre' }] });
    expect(r.vistas[0].campos[0].opciones.map((o) => o.valor)).toEqual(['nombre', 'acepto', 'sin_widget']);
    expect(s.eliminarCampo).toHaveBeenCalledWith(1, 'acepto');
  });

  it('sin campos lo dice; con el modo «campo» ofrece cancelarlo; un error de carga no muestra cuenta', async () => {
    servicios({ formulario: vi.fn(async () => forma([])) });
    agregarPestana(info(1));
    fijarEstado({ anotar: { modo: 'campo', campo: 'Texto' } });
    const { container, getByText } = render(<ListaCampos />);
    await act(esperar);
    expect(container.querySelector('h3').textContent).toBe('Campos (0)');
    expect(container.textContent).toContain('El documento no tiene campos. Elige un tipo arriba y dibújalo en la página.');
    expect(container.textContent).not.toContain('Eliminar un campo…');
    fireEvent.click(getByText('Cancelar'));
    expect(leerEstado().anotar).toBeNull();
    cleanup();
    olvidarFormularios();
    servicios({ formulario: vi.fn(async () => Promise.reject('no')) });
    const otro = render(<CuentaCampos />);
    await act(esperar);
    expect(otro.container.textContent).toBe('');
  });

  it('la cuenta de «Rellenar y firmar» sigue a cada revisión', async () => {
    let valor = null;
    servicios({ formulario: vi.fn(async () => forma([campo('t', 'Texto', { valor }), campo('f', 'Firma')])) });
    agregarPestana(info(1));
    const { container } = render(<CuentaCampos />);
    await act(esperar);
    expect(container.textContent).toBe('1 campo detectado · 0 rellenados');
    valor = 'Ana';
    act(() => fijarEstado((e) => ({ docs: e.docs.map((d) => ({ ...d, info: { ...d.info, revision: 2 } })) })));
    await act(esperar);
    expect(container.textContent).toBe('1 campo detectado · 1 rellenado');
  });
});

describe('formulario en la vista', () => {
  const conVista = async (forma, herramienta) => {
    const { VistaDocumento } = await import('../src/componentes/VistaDocumento.jsx');
    const s = servicios({
      urlPagina: vi.fn(() => ''),
      camposFirma: vi.fn(async () => []),
      formulario: vi.fn(async () => forma),
    });
    agregarPestana(info(1));
    fijarEstado({ herramienta });
    const r = render(<VistaDocumento />);
    await act(esperar);
    return { ...r, s };
  };
  const forma = (extra = {}) => ({
    campos: [campo('nombre', 'Texto'), campo('firma', 'Firma')],
    tiene_xfa: false,
    xfa_dinamico: false,
    ...extra,
  });

  it.each([
    [null, false, 0, 0],
    ['rellenar', true, 1, 0],
    ['formulario', true, 0, 2],
  ])('herramienta %s: carga %s, %i controles, %i cajas', async (herramienta, carga, controles, cajas) => {
    const { container, s } = await conVista(forma(), herramienta);
    expect(s.formulario.mock.calls.length > 0).toBe(carga);
    expect(container.querySelectorAll('.control-campo')).toHaveLength(controles);
    expect(container.querySelectorAll('.caja-campo')).toHaveLength(cajas);
  });

  it('con «mostrar siempre» los controles salen sin herramienta', async () => {
    fijarPreferencias('formularios', { mostrarSiempre: true });
    const { container } = await conVista(forma(), null);
    expect(container.querySelectorAll('.control-campo')).toHaveLength(1);
  });

  it.each([
    [true, 'Formulario XFA dinámico: Plumara solo puede mostrar y rellenar la parte AcroForm.'],
    [false, 'El formulario incluye datos XFA; se rellenan los campos AcroForm equivalentes.'],
  ])('XFA dinámico %s: un aviso al mostrarse', async (dinamico, texto) => {
    await conVista(forma({ tiene_xfa: true, xfa_dinamico: dinamico }), 'rellenar');
    expect(leerEstado().avisos).toMatchObject([{ texto, tipo: 'info' }]);
  });
});
