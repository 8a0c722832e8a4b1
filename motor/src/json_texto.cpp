#include "motor/json_texto.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace plumara_core::json_detalle {

namespace {

// Length of the well-formed UTF-8 sequence at `p` (the table of well-formed byte sequences of
// the Unicode standard, the same one nlohmann's decoder follows), or 0.
size_t secuencia_utf8(const unsigned char *p, const unsigned char *fin) {
    auto cont = [&](size_t i, unsigned char bajo, unsigned char alto) {
        return p + i < fin && p[i] >= bajo && p[i] <= alto;
    };
    unsigned char c = p[0];
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned char bajo = c == 0xE0 ? 0xA0 : 0x80, alto = c == 0xED ? 0x9F : 0xBF;
        return cont(1, bajo, alto) && cont(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned char bajo = c == 0xF0 ? 0x90 : 0x80, alto = c == 0xF4 ? 0x8F : 0xBF;
        return cont(1, bajo, alto) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

template <class J> void anadir_json(std::string &s, const J &j) {
    switch (j.type()) {
    case J::value_t::null:
        s += "null";
        break;
    case J::value_t::boolean:
        s += j.template get<bool>() ? "true" : "false";
        break;
    case J::value_t::number_integer:
        anadir(s, j.template get<typename J::number_integer_t>());
        break;
    case J::value_t::number_unsigned:
        anadir(s, j.template get<typename J::number_unsigned_t>());
        break;
    case J::value_t::number_float:
        anadir_real(s, j.template get<double>());
        break;
    case J::value_t::string:
        anadir_texto(s, j.template get_ref<const std::string &>());
        break;
    case J::value_t::array: {
        s += '[';
        bool primero = true;
        for (const auto &e : j) {
            if (!primero)
                s += ',';
            primero = false;
            anadir_json(s, e);
        }
        s += ']';
        break;
    }
    case J::value_t::object: {
        s += '{';
        bool primero = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!primero)
                s += ',';
            primero = false;
            anadir_texto(s, it.key());
            s += ':';
            anadir_json(s, it.value());
        }
        s += '}';
        break;
    }
    default: // binary and discarded values, which records never hold
        s += j.dump();
    }
}

// Bytes that stop the plain copy: control characters, the quote, the backslash, and the bytes
// of multibyte sequences, which are checked.
constexpr std::array<bool, 256> ESPECIAL = [] {
    std::array<bool, 256> r{};
    for (int c = 0; c < 256; ++c)
        r[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return r;
}();

// The special bytes among the eight at `p`, a word at a time: a byte with its top bit set, one
// below 0x20, or one equal to the quote or the backslash (the usual zero-byte tests). A flag above
// a special byte may be false, but the lowest flag is always the first special byte.
uint64_t especiales(const unsigned char *p) {
    constexpr uint64_t UNO = 0x0101010101010101, ALTO = 0x8080808080808080;
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    auto cero = [&](uint64_t x) { return (x - UNO) & ~x & ALTO; };
    return (w | ((w - 0x20 * UNO) & ~w) | cero(w ^ ('"' * UNO)) | cero(w ^ ('\\' * UNO))) & ALTO;
}

} // namespace

void anadir_texto(std::string &s, std::string_view t) {
    static constexpr char HEX[] = "0123456789abcdef";
    const size_t inicio = s.size();
    s += '"';
    const auto *p = reinterpret_cast<const unsigned char *>(t.data());
    const auto *fin = p + t.size();
    const auto *tramo = p; // start of the bytes still to copy as they are
    while (p < fin) {
        if (std::endian::native == std::endian::little && fin - p >= 8) {
            uint64_t m = especiales(p);
            if (m == 0) {
                p += 8;
                continue;
            }
            p += std::countr_zero(m) / 8;
        }
        unsigned char c = *p;
        if (!ESPECIAL[c]) {
            ++p;
            continue;
        }
        if (c >= 0x80) {
            size_t n = secuencia_utf8(p, fin);
            if (n == 0) {
                // nlohmann throws here, with the index of the offending byte: let it.
                s.resize(inicio);
                s += nlohmann::ordered_json(std::string(t)).dump();
                return;
            }
            p += n;
            continue;
        }
        s.append(reinterpret_cast<const char *>(tramo), reinterpret_cast<const char *>(p));
        s += '\\';
        switch (c) {
        case '"':
            s += '"';
            break;
        case '\\':
            s += '\\';
            break;
        case '\b':
            s += 'b';
            break;
        case '\t':
            s += 't';
            break;
        case '\n':
            s += 'n';
            break;
        case '\f':
            s += 'f';
            break;
        case '\r':
            s += 'r';
            break;
        default:
            s += "u00";
            s += HEX[c >> 4];
            s += HEX[c & 0xF];
        }
        tramo = ++p;
    }
    s.append(reinterpret_cast<const char *>(tramo), reinterpret_cast<const char *>(fin));
    s += '"';
}

void anadir_real(std::string &s, double v) {
    if (!std::isfinite(v)) {
        s += "null";
        return;
    }
    // The routine nlohmann's serializer calls for every IEEE double (serializer::dump_float).
    char b[64];
    char *fin = nlohmann::detail::to_chars(b, b + sizeof b, v);
    s.append(b, fin);
}

void anadir_valor(std::string &s, const Json &j) {
    anadir_json(s, j);
}

void anadir_valor(std::string &s, const nlohmann::json &j) {
    anadir_json(s, j);
}

} // namespace plumara_core::json_detalle
