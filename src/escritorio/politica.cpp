/*
 * Decides what the web view's content may load, which addresses belong to the application and when
 * WebKit's inspector may be opened for automation. The functions keep no state and work from their
 * arguments and the scheme constants. For the inspector, revisar_inspector first asks
 * permite_automatizacion whether it is wanted, then es_direccion_local whether its address is
 * acceptable.
 */
#include "politica.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace plumara_escritorio {

std::string politica_contenido() {
    // The colon makes this a scheme source; without it the policy would read the name as a host.
    const std::string paginas = std::string(ESQUEMA_PAGINAS) + ":";
    return "default-src 'self'; "
           "img-src 'self' data: blob: " +
           paginas +
           "; "
           "style-src 'self' 'unsafe-inline'; "
           "font-src 'self' data:; "
           "connect-src 'self' " +
           paginas +
           "; "
           "frame-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

std::vector<std::pair<std::string, std::string>> cabeceras_de_seguridad(bool esquema_app,
                                                                        int estado) {
    std::vector<std::pair<std::string, std::string>> r;
    // A page image answered with 200 gets only the nosniff header, while one refused with 403 also
    // gets the policy, as do the application's own pages at any status.
    if (esquema_app || estado >= 400)
        r.emplace_back("Content-Security-Policy", politica_contenido());
    r.emplace_back("X-Content-Type-Options", "nosniff");
    return r;
}

bool es_del_origen(std::string_view uri) {
    const std::string_view origen = ORIGEN_APP;
    if (uri.substr(0, origen.size()) != origen)
        return false;
    // The origin must end there: "plumara-app://localhost.otro/" and "…localhost@otro" are not it.
    return uri.size() == origen.size() || uri[origen.size()] == '/';
}

// `ruta` must bring its leading slash, or the result fails es_del_origen.
std::string direccion_app(std::string_view ruta) {
    return std::string(ORIGEN_APP) + std::string(ruta);
}

// Both variables must be set, and the flag must be exactly "1"; "true" does not count.
bool permite_automatizacion(const char *servidor_inspector, const char *bandera) {
    return servidor_inspector != nullptr && bandera != nullptr && std::string_view(bandera) == "1";
}

bool es_direccion_local(std::string_view direccion) {
    // The last colon separates the port, so "[::1]:9222" splits into "[::1]" and "9222".
    size_t dos_puntos = direccion.rfind(':');
    if (dos_puntos == std::string_view::npos)
        return false;
    std::string_view host = direccion.substr(0, dos_puntos);
    std::string_view puerto = direccion.substr(dos_puntos + 1);
    // At most five digits reach std::stoi, so it cannot throw; 70000 passes here and fails the
    // range check below.
    if (puerto.empty() || puerto.size() > 5 ||
        puerto.find_first_not_of("0123456789") != puerto.npos)
        return false;
    int n = std::stoi(std::string(puerto));
    if (n < 1 || n > 65535)
        return false;
    // inet_pton takes only the strict numeric forms: no names, no octal, no short forms.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr a6{};
        std::string h(host.substr(1, host.size() - 2));
        return inet_pton(AF_INET6, h.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
    }
    in_addr a4{};
    std::string h(host);
    return inet_pton(AF_INET, h.c_str(), &a4) == 1 && (ntohl(a4.s_addr) >> 24) == 127;
}

RevisionInspector
revisar_inspector(const std::vector<std::pair<std::string, std::string>> &entorno) {
    const std::string_view PREFIJO = "WEBKIT_INSPECTOR_";
    const std::string_view SERVIDOR = "WEBKIT_INSPECTOR_SERVER";
    // These point into `entorno`, which outlives the call; if a name is repeated, the last value
    // wins.
    const std::string *servidor = nullptr, *bandera = nullptr;
    for (const auto &[nombre, valor] : entorno) {
        if (nombre == SERVIDOR)
            servidor = &valor;
        else if (nombre == "PLUMARA_AUTOMATIZACION")
            bandera = &valor;
    }
    RevisionInspector r;
    r.automatizada = permite_automatizacion(servidor ? servidor->c_str() : nullptr,
                                            bandera ? bandera->c_str() : nullptr);
    // Only lists the names to remove. The server variable stays off the list solely under
    // automation.
    for (const auto &[nombre, valor] : entorno)
        if (nombre.rfind(PREFIJO, 0) == 0 && !(r.automatizada && nombre == SERVIDOR))
            r.quitar.push_back(nombre);
    // `servidor` is not null here, because `automatizada` requires it.
    if (r.automatizada && !es_direccion_local(*servidor))
        r.error = "la dirección del inspector «" + *servidor +
                  "» (WEBKIT_INSPECTOR_SERVER) no es local: la automatización solo se abre en "
                  "127.0.0.1 o [::1]";
    return r;
}

} // namespace plumara_escritorio
