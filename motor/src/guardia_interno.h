#pragma once

// The byte-level helpers the checks of guardia.cpp and guardia_xref.cpp share: PDF character
// classes, saturating counts and a fast search.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace plumara_core::guardia {

inline bool es_blanco(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
inline bool es_delimitador(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}
inline bool es_regular(char c) {
    return !es_blanco(c) && !es_delimitador(c);
}

inline int valor_hex(char h) {
    if (h >= '0' && h <= '9')
        return h - '0';
    if (h >= 'a' && h <= 'f')
        return h - 'a' + 10;
    if (h >= 'A' && h <= 'F')
        return h - 'A' + 10;
    return -1;
}

inline constexpr uint64_t SATURADO = UINT64_MAX / 4;

inline uint64_t sumar(uint64_t a, uint64_t b) {
    return std::min(SATURADO, a + std::min(SATURADO, b));
}
inline uint64_t multiplicar(uint64_t a, uint64_t b) {
    if (a != 0 && b > SATURADO / a)
        return SATURADO;
    return std::min(SATURADO, a * b);
}

// Where `aguja` next occurs in `s` from `desde`, or npos. Not memmem, which compares at every
// byte (over 1 GB/s at best, seconds for a large scanned file), nor a stop at every '/': memchr
// jumps to the needle's first capital, rare in PDF syntax, and runs at memory speed over image
// data.
inline size_t buscar(std::string_view s, std::string_view aguja, size_t desde) {
    if (desde >= s.size() || aguja.empty() || s.size() - desde < aguja.size())
        return std::string_view::npos;
    size_t k = 0;
    while (k + 1 < aguja.size() && !(aguja[k] >= 'A' && aguja[k] <= 'Z'))
        ++k;
    if (!(aguja[k] >= 'A' && aguja[k] <= 'Z'))
        k = 0;
    const char *base = s.data();
    const size_t ultimo = s.size() - aguja.size() + k; // the last place the anchor can be
    for (size_t p = desde + k; p <= ultimo; ++p) {
        const void *q = memchr(base + p, aguja[k], ultimo - p + 1);
        if (!q)
            break;
        p = static_cast<size_t>(static_cast<const char *>(q) - base);
        if (std::memcmp(base + p - k, aguja.data(), aguja.size()) == 0)
            return p - k;
    }
    return std::string_view::npos;
}

} // namespace plumara_core::guardia
