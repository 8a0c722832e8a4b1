// The event handlers of a text field that keeps what is typed (`fijarTexto`) and runs `comprometer`
// on leaving the field or on Enter; `alEnter` runs after an Enter has committed. `comprometer`
// should read the field itself: Enter may come before the typed text is redrawn.
export function manejadoresCampo(fijarTexto, comprometer, alEnter) {
  return {
    onInput: (e) => fijarTexto(e.currentTarget.value),
    onBlur: comprometer,
    onKeyDown: (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      comprometer(e);
      alEnter?.(e);
    },
  };
}
