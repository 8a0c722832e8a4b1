// Accelerators in the shell's notation ("CmdOrCtrl+Shift+S"): matching key presses and display.

export function atajoCoincide(atajo, e, mac = false) {
  const partes = atajo.split('+').filter((p) => p !== '');
  const tecla = atajo.endsWith('+') ? '+' : partes[partes.length - 1];
  const mods = new Set(atajo.endsWith('+') ? partes : partes.slice(0, -1));
  const cmd = mac ? e.metaKey : e.ctrlKey;
  if (cmd !== mods.has('CmdOrCtrl')) return false;
  if (!!e.shiftKey !== mods.has('Shift')) return false;
  if (mac && !!e.ctrlKey !== mods.has('Control')) return false;
  if (!mac && mods.has('Control') && !e.ctrlKey) return false;
  const k = e.key?.length === 1 ? e.key.toUpperCase() : e.key;
  const t = tecla.length === 1 ? tecla.toUpperCase() : tecla;
  if (t === '=') return k === '=' || k === '+';
  if (t === '-') return k === '-' || k === '_';
  if (t === 'Left') return k === 'ArrowLeft';
  if (t === 'Right') return k === 'ArrowRight';
  return k === t || e.code === `Key${t}` || e.code === `Digit${t}`;
}

export function textoAtajo(atajo, mac = false) {
  // Elsewhere Command and Control are the one Ctrl key.
  if (!mac) return atajo.replace('CmdOrCtrl+Control+', 'Ctrl+').replace('CmdOrCtrl', 'Ctrl').replace('Control', 'Ctrl');
  let t = atajo;
  for (const [de, a] of [
    ['CmdOrCtrl+', '⌘'],
    ['Control+', '⌃'],
    ['Shift+', '⇧'],
    ['Left', '←'],
    ['Right', '→'],
    ['=', '+'],
  ]) {
    t = t.replace(de, a);
  }
  if (t.startsWith('⌘⇧')) t = `⇧⌘${t.slice(2)}`;
  else if (t.startsWith('⌘⌃')) t = `⌃⌘${t.slice(2)}`;
  return t;
}
