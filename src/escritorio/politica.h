#pragma once

// What the shell fixes about the application: names, the page's origin and its security policy.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The headers an answer of either scheme carries besides its own: `nosniff` on every answer, and
// the content policy on the application's pages and on every error answer.
std::vector<std::pair<std::string, std::string>> cabeceras_de_seguridad(bool esquema_app,
                                                                        int estado);

// True when `uri` is an address at the application's own origin.
bool es_del_origen(std::string_view uri);

// The address of an embedded file, for a path beginning with "/".
std::string direccion_app(std::string_view ruta);

// Automation is open only when the driver's inspector address is set and the program is asked
// for it (`PLUMARA_AUTOMATIZACION` = "1"); either value may be absent (null).
bool permite_automatizacion(const char *servidor_inspector, const char *bandera);

// True for "host:port" with a numeric loopback host: 127.0.0.0/8 or [::1].
bool es_direccion_local(std::string_view direccion);

// WebKit opens an inspector server, which runs script in the page, for any of its
// WEBKIT_INSPECTOR_* variables. Without automation every one of them goes; with it only the
// driver's WEBKIT_INSPECTOR_SERVER stays, and a non-loopback address refuses the start.
struct RevisionInspector {
    bool automatizada = false;
    std::vector<std::string> quitar; // names of the variables to remove
    std::string error;               // not empty: the reason the program must not start
};
RevisionInspector
revisar_inspector(const std::vector<std::pair<std::string, std::string>> &entorno);

} // namespace plumara_escritorio
