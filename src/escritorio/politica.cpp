#include "politica.h"

namespace plumara_escritorio {

std::string politica_contenido() {
    const std::string paginas = std::string(ESQUEMA_PAGINAS) + ":";
    return "default-src 'self'; "
           "img-src 'self' data: blob: " +
           paginas +
           "; "
           "style-src 'self' 'unsafe-inline'; "
           "font-src 'self' data:; "
           "connect-src 'self' " +
           paginas;
}

bool es_del_origen(std::string_view uri) {
    const std::string_view origen = ORIGEN_APP;
    if (uri.substr(0, origen.size()) != origen)
        return false;
    // The origin must end there: "plumara-app://localhost.otro/" and "…localhost@otro" are not it.
    return uri.size() == origen.size() || uri[origen.size()] == '/';
}

std::string direccion_app(std::string_view ruta) {
    return std::string(ORIGEN_APP) + std::string(ruta);
}

bool permite_automatizacion(const char *servidor_inspector, const char *bandera) {
    return servidor_inspector != nullptr && bandera != nullptr && std::string_view(bandera) == "1";
}

} // namespace plumara_escritorio
