import '@fontsource/manrope/latin-400.css';
import '@fontsource/dancing-script/latin-400.css';
import '@fontsource/dancing-script/latin-ext-400.css';
import '@fontsource/manrope/latin-ext-400.css';
import '@fontsource/manrope/cyrillic-400.css';
import '@fontsource/manrope/greek-400.css';
import '@fontsource/manrope/vietnamese-400.css';
import '@fontsource/manrope/latin-500.css';
import '@fontsource/manrope/latin-ext-500.css';
import '@fontsource/manrope/cyrillic-500.css';
import '@fontsource/manrope/greek-500.css';
import '@fontsource/manrope/vietnamese-500.css';
import '@fontsource/manrope/latin-600.css';
import '@fontsource/manrope/latin-ext-600.css';
import '@fontsource/manrope/cyrillic-600.css';
import '@fontsource/manrope/greek-600.css';
import '@fontsource/manrope/vietnamese-600.css';
import '@fontsource/manrope/latin-700.css';
import '@fontsource/manrope/latin-ext-700.css';
import '@fontsource/manrope/cyrillic-700.css';
import '@fontsource/manrope/greek-700.css';
import '@fontsource/manrope/vietnamese-700.css';
import '@fontsource/space-grotesk/latin-700.css';
import '@fontsource/space-grotesk/latin-ext-700.css';
import '@fontsource/space-grotesk/vietnamese-700.css';
import '@fontsource/jetbrains-mono/latin-500.css';
import '@fontsource/jetbrains-mono/latin-ext-500.css';
import '@fontsource/jetbrains-mono/cyrillic-500.css';
import '@fontsource/jetbrains-mono/greek-500.css';
import '@fontsource/jetbrains-mono/vietnamese-500.css';
import './estilos/tema.css';
import './estilos/app.css';
import './estilos/vistas.css';
import { render } from 'preact';
import { cargarServicios } from './servicios.js';
import { aplicarTema } from './acciones/tema.js';
import { construirMenu } from './acciones/menu.js';
import { Aplicacion } from './componentes/Aplicacion.jsx';
import { instalarAutomatizacion } from './lib/automatizacion.js';

async function iniciar() {
  await cargarServicios();
  aplicarTema();
  instalarAutomatizacion();
  render(<Aplicacion />, document.getElementById('app'));
  try {
    construirMenu();
  } catch (e) {
    console.error('menús', e);
  }
}

iniciar();
