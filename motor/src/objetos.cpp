/*
 * Basic reads and writes of PDF values: exact name tests, ASCII lower case, attributes inherited
 * through /Parent, and numbers as text, which `real` wraps in an object.
 */
#include "motor/objetos.h"

#include "motor/plumara_core.h"

#include <charconv>
#include <cmath>

namespace plumara_core::objetos {

bool es_nombre(QPDFObjectHandle o, std::string_view n) {
    return o.isName() && o.getName() == n;
}

std::string minusculas(std::string_view s) {
    std::string r(s);
    for (char &c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::optional<QPDFObjectHandle> heredado(QPDFObjectHandle pagina, std::string_view clave) {
    const std::string k(clave);
    auto d = pagina;
    // The fixed number of steps ends the search even when /Parent references form a loop.
    for (int i = 0; i < PROFUNDIDAD_MAXIMA; ++i) {
        if (!d.isDictionary())
            return std::nullopt;
        if (d.hasKey(k))
            return d.getKey(k);
        auto padre = d.getKey("/Parent");
        if (!padre.isIndirect())
            return std::nullopt;
        d = padre;
    }
    return std::nullopt;
}

std::string numero(double v) {
    if (!std::isfinite(v))
        return "0";
    // Fixed notation of a double needs up to 309 digits before the point.
    char b[400];
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 4);
    std::string s(b, r.ptr);
    // Four decimals are always printed, so the point stops this loop before it reaches whole
    // digits: 612 becomes "612.0000", then "612.", then "612".
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

QPDFObjectHandle real(double v) {
    return QPDFObjectHandle::newReal(numero(v));
}

} // namespace plumara_core::objetos
