import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Marca } from './Marca.jsx';

function Campo({ campo, valor, cambiar, primero }) {
  const comun = { id: `campo-${campo.id}`, ref: primero, class: campo.ancho ?? '' };
  switch (campo.tipo) {
    case 'casilla':
      return (
        <label class="casilla">
          <input {...comun} type="checkbox" checked={!!valor} onChange={(e) => cambiar(e.currentTarget.checked)} />
          <span>{campo.etiqueta}</span>
        </label>
      );
    case 'select':
      return (
        <select {...comun} value={valor} onChange={(e) => cambiar(e.currentTarget.value)}>
          {(campo.opciones ?? []).map((o) => (
            <option key={o.valor} value={o.valor}>
              {o.etiqueta}
            </option>
          ))}
        </select>
      );
    case 'area':
      return <textarea {...comun} value={valor} onInput={(e) => cambiar(e.currentTarget.value)} />;
    case 'numero':
      return (
        <input
          {...comun}
          type="number"
          min={campo.min}
          max={campo.max}
          step={campo.paso ?? 'any'}
          value={valor}
          onInput={(e) => cambiar(e.currentTarget.value)}
        />
      );
    case 'color':
      return <input {...comun} type="color" value={valor} onInput={(e) => cambiar(e.currentTarget.value)} />;
    default: {
      const oculto = !!campo.oculto || /contraseña/i.test(campo.etiqueta ?? '');
      return (
        <input
          {...comun}
          type={oculto ? 'password' : 'text'}
          autocomplete="off"
          value={valor}
          onInput={(e) => cambiar(e.currentTarget.value)}
        />
      );
    }
  }
}

const esNumero = (v) => typeof v === 'number' ? Number.isFinite(v) : typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v));

export function Pregunta({ dialogo }) {
  const campos = dialogo.campos ?? [];
  const botones = dialogo.botones ?? [];
  const [valores, fijarValores] = useState(() =>
    Object.fromEntries(campos.map((c) => [c.id, c.valor ?? ''])),
  );
  const primero = useRef(null);
  const principal = useRef(null);
  const vals = useRef(valores);
  vals.current = valores;
  const responder = (boton) => dialogo.responder(boton, vals.current);
  const porDefecto = botones.find((b) => b.principal) ?? botones[botones.length - 1];
  // An empty number field would go as null, which the engine reads as its default.
  const incompleta = campos.some((c) => c.tipo === 'numero' && !esNumero(valores[c.id]));

  // Focused as the dialog mounts, before the next paint, so keys typed at once reach the field.
  useLayoutEffect(() => {
    if (primero.current) {
      primero.current.focus();
      primero.current.select?.();
    } else principal.current?.focus();
  }, [dialogo]);

  const teclas = (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      responder(null);
    } else if (e.key === 'Enter' && e.target.tagName !== 'TEXTAREA' && e.target.tagName !== 'BUTTON') {
      e.preventDefault();
      if (porDefecto && !(porDefecto.principal && incompleta)) responder(porDefecto.valor);
    }
  };
  return (
    <div class="velo" onMouseDown={(e) => e.target === e.currentTarget && responder(null)}>
      <div class="pregunta" role="dialog" aria-modal="true" aria-labelledby="pregunta-titulo" onKeyDown={teclas}>
        {dialogo.logotipo && <Marca clase="logo logo-pregunta" />}
        <h2 id="pregunta-titulo">{dialogo.titulo}</h2>
        {dialogo.texto && <p class="texto-pregunta">{dialogo.texto}</p>}
        {campos.length > 0 && (
          <div class="campos">
            {campos.map((c, i) => (
              <div class={c.ancho ? `campo ${c.ancho}` : 'campo'} key={c.id}>
                {c.tipo !== 'casilla' && <label for={`campo-${c.id}`}>{c.etiqueta}</label>}
                <Campo
                  campo={c}
                  valor={valores[c.id]}
                  primero={i === 0 ? primero : undefined}
                  cambiar={(v) => fijarValores((vs) => ({ ...vs, [c.id]: v }))}
                />
                {c.ayuda && <p class="ayuda-campo">{c.ayuda}</p>}
              </div>
            ))}
          </div>
        )}
        <div class="botones">
          {botones.map((b) => (
            <button
              key={b.valor}
              ref={b === porDefecto ? principal : undefined}
              class={b.principal ? 'boton-primario' : 'boton-secundario'}
              disabled={b.principal && incompleta}
              onClick={() => responder(b.valor)}
            >
              {b.etiqueta}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
