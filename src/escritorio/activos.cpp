/*
 * Looks up, names the type of and unpacks the interface files built into the program. A request
 * path is cut at its query, percent-decoded and searched by bisection in the generated table,
 * which must therefore stay sorted by path. The entry found can then be given to descomprimir,
 * which allocates the recorded size and accepts nothing but an exact fit. Nothing is cached, so
 * each call unpacks again.
 */
#include "activos.h"

#include <algorithm>
#include <brotli/decode.h>
#include <stdexcept>

namespace plumara_escritorio::activos {

// Defined by the generated table.
extern const Activo ACTIVOS[];
extern const size_t N_ACTIVOS;

namespace {

// Gives 0 to 15 for a hexadecimal digit in either case, and -1 for anything else, which the
// decoder uses as its validity test.
int valor_hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string decodificar_porcentajes(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // The length test comes first, so both digits exist before they are read. An incomplete or
        // invalid escape such as "%4" or "%zz" is kept literally.
        if (s[i] == '%' && i + 2 < s.size() && valor_hex(s[i + 1]) >= 0 &&
            valor_hex(s[i + 2]) >= 0) {
            // "%C3" gives 12 * 16 + 3 = 195, one raw byte; a character of several bytes comes from
            // several escapes in a row.
            r += static_cast<char>(valor_hex(s[i + 1]) * 16 + valor_hex(s[i + 2]));
            i += 2;
        } else {
            r += s[i];
        }
    }
    return r;
}

} // namespace

std::span<const Activo> tabla() {
    return {ACTIVOS, N_ACTIVOS};
}

const Activo *buscar(std::string_view ruta) {
    // Cut before decoding, so that an escaped "%3F" remains part of the name: "/a%3Fb?x=1" looks
    // up "/a?b". Without either sign the whole path is kept.
    ruta = ruta.substr(0, ruta.find_first_of("?#"));
    std::string clave = decodificar_porcentajes(ruta);
    if (clave.empty() || clave == "/")
        clave = "/index.html";
    auto t = tabla();
    // Finds the first path not less than the key, which may be a different one, hence the equality
    // test that follows.
    auto it = std::lower_bound(t.begin(), t.end(), clave,
                               [](const Activo &a, const std::string &c) { return a.ruta < c; });
    if (it == t.end() || it->ruta != clave)
        return nullptr;
    return &*it;
}

std::string tipo_mime(std::string_view ruta) {
    auto punto = ruta.rfind('.');
    auto barra = ruta.rfind('/');
    std::string ext;
    // The dot must come after the last slash: in "/v1.2/leeme" it belongs to the folder, so there
    // is no extension and the generic type is returned.
    if (punto != std::string_view::npos && (barra == std::string_view::npos || punto > barra))
        for (char c : ruta.substr(punto + 1))
            ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    static const std::pair<const char *, const char *> TIPOS[] = {
        {"html", "text/html"},       {"htm", "text/html"},         {"js", "text/javascript"},
        {"mjs", "text/javascript"},  {"css", "text/css"},          {"json", "application/json"},
        {"map", "application/json"}, {"svg", "image/svg+xml"},     {"png", "image/png"},
        {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
        {"webp", "image/webp"},      {"ico", "image/x-icon"},      {"woff", "font/woff"},
        {"woff2", "font/woff2"},     {"ttf", "font/ttf"},          {"otf", "font/otf"},
        {"txt", "text/plain"},       {"wasm", "application/wasm"}, {"xml", "application/xml"},
    };
    for (const auto &[e, t] : TIPOS)
        if (ext == e)
            return t;
    return "application/octet-stream";
}

std::string descomprimir(const Activo &activo) {
    // The size goes in as the buffer's capacity and comes back in n as the bytes written. A stream
    // that needs more room fails, and one that ends early is caught by comparing n.
    std::string r(activo.tamano, '\0');
    size_t n = r.size();
    auto estado = BrotliDecoderDecompress(
        activo.comprimido.size(), reinterpret_cast<const uint8_t *>(activo.comprimido.data()), &n,
        reinterpret_cast<uint8_t *>(r.data()));
    if (estado != BROTLI_DECODER_RESULT_SUCCESS || n != activo.tamano)
        throw std::runtime_error("el archivo incrustado «" + std::string(activo.ruta) +
                                 "» está dañado");
    return r;
}

} // namespace plumara_escritorio::activos
