// The cross-reference checks: streams read as text, before any parser sees them.

#include "motor/guardia.h"

#include "motor/error.h"
#include "motor/guardia_interno.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace plumara_core::guardia {

namespace {

// ---------------------------------------------------------------------------------------------
// Cross-reference streams read as text, before any parser sees them

// A signed integer at `p` (after blanks); saturates instead of overflowing.
std::optional<int64_t> entero(std::string_view s, size_t &p) {
    while (p < s.size() && es_blanco(s[p]))
        ++p;
    bool negativo = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+'))
        negativo = s[p++] == '-';
    size_t inicio = p;
    int64_t v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        v = v > INT64_MAX / 16 ? INT64_MAX / 16 : v * 10 + (s[p] - '0');
        ++p;
    }
    if (p == inicio || (p < s.size() && s[p] == '.'))
        return std::nullopt;
    return negativo ? -v : v;
}

// Where the value of key `clave` starts in the dictionary text, or npos.
size_t valor_de(std::string_view dic, std::string_view clave) {
    for (size_t p = dic.find(clave); p != std::string_view::npos; p = dic.find(clave, p + 1)) {
        size_t fin = p + clave.size();
        if (fin >= dic.size() || !es_regular(dic[fin]))
            return fin;
    }
    return std::string_view::npos;
}

// The integers of the array that is the value of `clave` (at most `max` of them).
std::optional<std::vector<int64_t>> lista(std::string_view dic, std::string_view clave,
                                          size_t max) {
    size_t p = valor_de(dic, clave);
    if (p == std::string_view::npos)
        return std::nullopt;
    while (p < dic.size() && es_blanco(dic[p]))
        ++p;
    if (p >= dic.size() || dic[p] != '[')
        return std::nullopt;
    ++p;
    std::vector<int64_t> r;
    while (r.size() < max) {
        auto v = entero(dic, p);
        if (!v)
            break;
        r.push_back(*v);
    }
    return r;
}

std::optional<int64_t> numero(std::string_view dic, std::string_view clave) {
    size_t p = valor_de(dic, clave);
    if (p == std::string_view::npos)
        return std::nullopt;
    return entero(dic, p);
}

std::optional<std::string> revisar_xref(std::string_view dic, uint64_t tamano) {
    auto w = lista(dic, "/W", 3);
    if (!w || w->size() < 3)
        return std::nullopt;
    int64_t ancho = 0;
    for (int64_t v : *w) {
        if (v < 0 || v > 8)
            return formatear("un campo de su tabla de referencias cruzadas mide {} bytes", v);
        ancho += v;
    }
    if (ancho == 0)
        return std::string("su tabla de referencias cruzadas tiene entradas de 0 bytes");
    uint64_t entradas = 0;
    if (auto indice = lista(dic, "/Index", 200'000)) {
        for (size_t i = 1; i < indice->size(); i += 2) {
            if ((*indice)[i - 1] < 0 || (*indice)[i] < 0)
                return std::string("su tabla de referencias cruzadas tiene un /Index negativo");
            entradas = sumar(entradas, static_cast<uint64_t>((*indice)[i]));
        }
    } else if (auto n = numero(dic, "/Size")) {
        entradas = *n < 0 ? SATURADO : static_cast<uint64_t>(*n);
    }
    // Each entry needs at least one byte of the file, even compressed with its neighbours.
    if (entradas > 4 * tamano + 1024)
        return formatear("su tabla de referencias cruzadas anuncia {} objetos en {} bytes",
                         entradas, tamano);
    if (auto columnas = numero(dic, "/Columns"); columnas && (*columnas < 0 || *columnas > 256))
        return formatear("su tabla de referencias cruzadas tiene filas de {} bytes", *columnas);
    return std::nullopt;
}

} // namespace

bool activa() {
    return std::getenv("PLUMARA_SIN_GUARDIA") == nullptr;
}

std::optional<std::string> xref_inverosimil(std::span<const uint8_t> bytes) {
    std::string_view s(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    for (size_t p = buscar(s, "/XRef", 0); p != std::string_view::npos;
         p = buscar(s, "/XRef", p + 5)) {
        if (p + 5 < s.size() && es_regular(s[p + 5]))
            continue; // /XRefStm
        // The dictionary: from its "obj" to its "stream", within a few KiB either side.
        size_t desde = p > 4096 ? p - 4096 : 0;
        size_t inicio = s.substr(desde, p - desde).rfind("obj");
        inicio = inicio == std::string_view::npos ? desde : desde + inicio;
        size_t fin = buscar(s.substr(0, std::min(s.size(), p + 4096)), "stream", p);
        if (fin == std::string_view::npos)
            fin = std::min(s.size(), p + 4096);
        if (auto motivo = revisar_xref(s.substr(inicio, fin - inicio), s.size()))
            return motivo;
    }
    return std::nullopt;
}

} // namespace plumara_core::guardia
