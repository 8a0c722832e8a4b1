#pragma once

// What the shell fixes about the application: names, the page's origin and its security policy.

#include <string>
#include <string_view>

namespace plumara_escritorio {

inline constexpr const char *PRODUCTO = "Plumara";
inline constexpr const char *VERSION = "1.26.1128";
inline constexpr int VERSION_MAYOR = 1, VERSION_MENOR = 26, VERSION_PARCHE = 1128;
inline constexpr const char *IDENTIFICADOR = "com.corvelcat.plumara";

// The page is served from the embedded assets at this origin; `plumara:` serves page images only.
inline constexpr const char *ESQUEMA_APP = "plumara-app";
inline constexpr const char *ORIGEN_APP = "plumara-app://localhost";
inline constexpr const char *ESQUEMA_PAGINAS = "plumara";

inline constexpr int ANCHO_VENTANA = 1440, ALTO_VENTANA = 900;
inline constexpr int ANCHO_MINIMO = 1024, ALTO_MINIMO = 640;

// The content-security policy sent with every page of the embedded assets.
std::string politica_contenido();

// True when `uri` is an address at the application's own origin.
bool es_del_origen(std::string_view uri);

// The address of an embedded file, for a path beginning with "/".
std::string direccion_app(std::string_view ruta);

// Automation is open only when the driver's inspector address is set and the program is asked
// for it (`PLUMARA_AUTOMATIZACION` = "1"); either value may be absent (null).
bool permite_automatizacion(const char *servidor_inspector, const char *bandera);

} // namespace plumara_escritorio
