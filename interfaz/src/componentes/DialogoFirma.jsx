import { useEffect, useRef, useState } from 'preact/hooks';
import { avisar, fijarEstado, useTienda } from '../estado/tienda.js';
import { preferencias } from '../estado/preferencias.js';
import { FUENTE_FIRMA, normalizarTrazos, recorteTinta } from '../lib/anotaciones_marcas.js';
import { avisoGuardado, guardarFirma } from '../acciones/anotaciones_marcas.js';

const ANCHO = 520;

// The typed signature cropped to its ink (the guide line left out), as a PNG data address.
function recortar(lienzo) {
  const g = lienzo.getContext('2d');
  const img = g.getImageData(0, 0, lienzo.width, lienzo.height);
  const r = recorteTinta(img.data, lienzo.width, lienzo.height);
  if (!r) return lienzo.toDataURL('image/png');
  g.putImageData(img, 0, 0);
  const nuevo = document.createElement('canvas');
  nuevo.width = r[2];
  nuevo.height = r[3];
  nuevo.getContext('2d').drawImage(lienzo, r[0], r[1], r[2], r[3], 0, 0, r[2], r[3]);
  return nuevo.toDataURL('image/png');
}

// "Crear firma" / "Crear iniciales": draw, type or pick an image, then keep it in the preferences.
export function DialogoFirma() {
  const datos = useTienda((e) => e.modalDatos);
  const cual = datos?.cual === 'iniciales' ? 'iniciales' : 'firma';
  const alto = cual === 'iniciales' ? 140 : 170;
  const tinta = preferencias.firmas.colorTinta || '#1d2a5c';
  const [modo, fijarModo] = useState('dibujar');
  const [texto, fijarTexto] = useState(() =>
    cual === 'iniciales' ? preferencias.identidad.iniciales ?? '' : preferencias.identidad.nombre ?? '',
  );
  const [imagen, fijarImagen] = useState(null);
  const trazos = useRef([]);
  const lienzo = useRef(null);
  const cerrar = () => fijarEstado({ modal: null, modalDatos: null });

  const redibujar = () => {
    const c = lienzo.current;
    const g = c?.getContext('2d');
    if (!g) return;
    g.clearRect(0, 0, c.width, c.height);
    g.save();
    g.setLineDash([4, 4]);
    g.strokeStyle = '#d8d5cc';
    g.lineWidth = 1;
    g.beginPath();
    g.moveTo(20, alto - 34);
    g.lineTo(500, alto - 34);
    g.stroke();
    g.restore();
    g.strokeStyle = tinta;
    g.fillStyle = tinta;
    if (modo === 'dibujar') {
      g.lineWidth = 2.4;
      g.lineCap = 'round';
      g.lineJoin = 'round';
      for (const t of trazos.current) {
        g.beginPath();
        t.forEach(([x, y], i) => (i ? g.lineTo(x, y) : g.moveTo(x, y)));
        if (t.length === 1) g.lineTo(t[0][0] + 0.1, t[0][1]);
        g.stroke();
      }
    } else if (modo === 'escribir' && texto.trim()) {
      g.font = `${cual === 'iniciales' ? 64 : 54}px ${FUENTE_FIRMA}`;
      g.fillText(texto, 28, alto - 44, 464);
    }
  };

  useEffect(() => {
    let vigente = true;
    if (modo === 'escribir' && document.fonts?.load) {
      document.fonts.load(`54px "Dancing Script"`).catch(() => {}).then(() => vigente && redibujar());
    } else redibujar();
    return () => {
      vigente = false;
    };
  }, [modo, texto, alto]);

  const punto = (e) => {
    const r = lienzo.current.getBoundingClientRect();
    return [((e.clientX - r.left) * lienzo.current.width) / (r.width || 1), ((e.clientY - r.top) * lienzo.current.height) / (r.height || 1)];
  };
  const pulsar = (e) => {
    if (modo !== 'dibujar' || e.button !== 0) return;
    e.preventDefault();
    const t = [punto(e)];
    trazos.current.push(t);
    redibujar();
    const mover = (m) => {
      t.push(punto(m));
      redibujar();
    };
    const soltar = () => {
      window.removeEventListener('mousemove', mover);
      window.removeEventListener('mouseup', soltar);
    };
    window.addEventListener('mousemove', mover);
    window.addEventListener('mouseup', soltar);
  };

  const elegirImagen = (e) => {
    const archivo = e.currentTarget.files?.[0];
    if (!archivo) return;
    const lector = new FileReader();
    lector.onload = () => fijarImagen(String(lector.result));
    lector.readAsDataURL(archivo);
  };

  const guardar = () => {
    let firma;
    if (modo === 'dibujar') {
      firma = normalizarTrazos(trazos.current);
      if (!firma) {
        avisar('Dibuja la firma en el recuadro.', 'info');
        return;
      }
    } else if (modo === 'escribir') {
      if (!texto.trim()) {
        avisar('Escribe tu nombre.', 'info');
        return;
      }
      firma = { tipo: 'imagen', imagen: recortar(lienzo.current) };
    } else {
      if (!imagen) {
        avisar('Elige una imagen.', 'info');
        return;
      }
      firma = { tipo: 'imagen', imagen };
    }
    const ok = guardarFirma(cual, firma);
    cerrar();
    avisoGuardado(cual, ok);
  };

  return (
    <div class="velo" onMouseDown={(e) => e.target === e.currentTarget && cerrar()}>
      <div
        class="dialogo-firma"
        role="dialog"
        aria-modal="true"
        aria-label={cual === 'iniciales' ? 'Crear iniciales' : 'Crear firma'}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            cerrar();
          }
        }}
      >
        <h2>{cual === 'iniciales' ? 'Crear iniciales' : 'Crear firma'}</h2>
        <div class="pestanas-firma" role="tablist">
          {[
            ['dibujar', 'Dibujar'],
            ['escribir', 'Escribir'],
            ['imagen', 'Imagen'],
          ].map(([id, t]) => (
            <button key={id} role="tab" aria-selected={modo === id} class={modo === id ? 'pulsado' : ''} onClick={() => fijarModo(id)}>
              {t}
            </button>
          ))}
        </div>
        {modo === 'escribir' && (
          <div class="campo">
            <label for="campo-texto-firma">Texto</label>
            <input id="campo-texto-firma" value={texto} onInput={(e) => fijarTexto(e.currentTarget.value)} />
          </div>
        )}
        {modo === 'imagen' ? (
          <div class="imagen-firma">
            <input type="file" accept="image/png,image/jpeg" onChange={elegirImagen} />
            {imagen && <img src={imagen} alt="" style={{ maxHeight: '120px' }} />}
            <p class="ayuda-campo">PNG con fondo transparente o JPEG.</p>
          </div>
        ) : (
          <canvas ref={lienzo} class="lienzo-firma" width={ANCHO} height={alto} onMouseDown={pulsar} />
        )}
        <div class="botones">
          {modo === 'dibujar' && (
            <button
              class="boton-secundario"
              onClick={() => {
                trazos.current = [];
                redibujar();
              }}
            >
              Borrar
            </button>
          )}
          <button class="boton-secundario" onClick={cerrar}>
            Cancelar
          </button>
          <button class="boton-primario" onClick={guardar}>
            Guardar
          </button>
        </div>
      </div>
    </div>
  );
}
