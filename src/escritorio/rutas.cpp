/*
 * Turns raw bytes from outside, such as arguments and addresses, into UTF-8 paths, and splits
 * addresses into path and query. Both argument readers convert to text first and test the ".pdf"
 * ending last; the one for a later launch also decodes file addresses and joins relative paths to
 * that launch's folder. Letter case is folded for ASCII only, and all functions work on their
 * arguments alone, without touching the disk.
 */
#include "rutas.h"

#include <cstdint>

namespace plumara_escritorio {

namespace {

char minuscula(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `texto` is folded, so `prefijo` must be given in lower case.
bool empieza_sin_mayusculas(std::string_view texto, std::string_view prefijo) {
    if (texto.size() < prefijo.size())
        return false;
    for (size_t i = 0; i < prefijo.size(); ++i)
        if (minuscula(texto[i]) != prefijo[i])
            return false;
    return true;
}

int valor_hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = minuscula(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The length of the valid UTF-8 sequence at `i`, or the length of the maximal invalid prefix
// (at least 1) as a negative number.
int secuencia(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t c = b(i);
    if (c < 0x80)
        return 1;
    int n;
    // Limits for the second byte alone. The narrower ones exclude overlong forms (after E0 and
    // F0), surrogates (after ED) and values above U+10FFFF (after F4); later bytes take the full
    // 80 to BF.
    uint8_t min = 0x80, max = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            min = 0xA0;
        if (c == 0xED)
            max = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            min = 0x90;
        if (c == 0xF4)
            max = 0x8F;
    } else
        return -1;
    for (int k = 1; k < n; ++k) {
        if (i + k >= s.size())
            return -k;
        uint8_t d = b(i + k);
        // The k bytes before this one were acceptable, so they form one invalid unit. For E2 82 41
        // the third byte fails at k = 2: the result is -2, and reading resumes at 41, which is
        // kept as "A".
        if (k == 1 ? (d < min || d > max) : (d < 0x80 || d > 0xBF))
            return -k;
    }
    return n;
}

bool es_absoluta(std::string_view ruta) {
    return !ruta.empty() && ruta[0] == '/';
}

} // namespace

bool termina_en_pdf(std::string_view texto) {
    // Only ASCII letters lower-case to "pdf", so ASCII folding is exact here.
    if (texto.size() < 4)
        return false;
    return empieza_sin_mayusculas(texto.substr(texto.size() - 4), ".pdf");
}

std::string texto_utf8(std::string_view bytes) {
    std::string r;
    r.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        int n = secuencia(bytes, i);
        if (n > 0) {
            r.append(bytes.substr(i, static_cast<size_t>(n)));
            i += static_cast<size_t>(n);
        } else {
            // These are the UTF-8 bytes of U+FFFD. secuencia() never returns 0, so the loop
            // advances on either branch.
            r += "\xEF\xBF\xBD";
            i += static_cast<size_t>(-n);
        }
    }
    return r;
}

// Relative paths stay relative and "file:" addresses are not decoded here, unlike in
// archivos_de_otra_instancia().
std::vector<std::string> archivos_de_argumentos(const std::vector<std::string> &argumentos) {
    std::vector<std::string> r;
    for (size_t i = 1; i < argumentos.size(); ++i) {
        std::string t = texto_utf8(argumentos[i]);
        if (termina_en_pdf(t))
            r.push_back(std::move(t));
    }
    return r;
}

std::optional<std::string> ruta_de_uri_archivo(std::string_view uri) {
    if (!empieza_sin_mayusculas(uri, "file:"))
        return std::nullopt;
    std::string_view resto = uri.substr(5);
    // The query and fragment are cut before decoding, so an encoded %3F or %23 remains part of the
    // file name.
    resto = resto.substr(0, resto.find_first_of("?#"));
    if (resto.substr(0, 2) == "//") {
        resto.remove_prefix(2);
        size_t barra = resto.find('/');
        std::string_view anfitrion = resto.substr(0, barra);
        bool local = anfitrion.empty() ||
                     (anfitrion.size() == 9 && empieza_sin_mayusculas(anfitrion, "localhost"));
        if (!local)
            return std::nullopt;
        if (barra == std::string_view::npos)
            return std::nullopt;
        resto.remove_prefix(barra);
    }
    if (!es_absoluta(resto))
        return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < resto.size(); ++i) {
        int alto = -1, bajo = -1;
        // A "%" without two hex digits after it is kept literally. "%20" gives 2 * 16 + 0 = 32, a
        // space.
        if (resto[i] == '%' && i + 2 < resto.size()) {
            alto = valor_hex(resto[i + 1]);
            bajo = valor_hex(resto[i + 2]);
        }
        if (alto >= 0 && bajo >= 0) {
            bytes += static_cast<char>(alto * 16 + bajo);
            i += 2;
        } else {
            bytes += resto[i];
        }
    }
    // A NUL cannot be part of a path.
    if (bytes.find('\0') != std::string::npos)
        return std::nullopt;
    // UTF-8 is checked only once all bytes are joined, because one character may span several
    // escapes, as in %C3%B1.
    return texto_utf8(bytes);
}

std::vector<std::string> archivos_de_otra_instancia(const std::vector<std::string> &argumentos,
                                                    const std::string &carpeta) {
    std::vector<std::string> r;
    for (size_t i = 1; i < argumentos.size(); ++i) {
        const std::string &a = argumentos[i];
        std::string ruta;
        if (empieza_sin_mayusculas(a, "file:")) {
            auto p = ruta_de_uri_archivo(a);
            if (!p)
                continue;
            ruta = *p;
        } else {
            ruta = texto_utf8(a);
            // "b.pdf" launched from "/home/a" becomes "/home/a/b.pdf"; the folder "/" gets no
            // second slash. With an empty folder the path stays relative.
            if (!es_absoluta(ruta) && !carpeta.empty()) {
                std::string base = texto_utf8(carpeta);
                ruta = base + (base.back() == '/' ? "" : "/") + ruta;
            }
        }
        if (termina_en_pdf(ruta))
            r.push_back(std::move(ruta));
    }
    return r;
}

PartesDireccion partes_de_direccion(std::string_view uri) {
    // The fragment goes first, so that a "?" inside it is not taken for the start of the query.
    uri = uri.substr(0, uri.find('#'));
    size_t interrogacion = uri.find('?');
    std::string_view antes = uri.substr(0, interrogacion);
    PartesDireccion r;
    if (interrogacion != std::string_view::npos)
        r.consulta = std::string(uri.substr(interrogacion + 1));
    // "esquema://anfitrión/ruta", or "esquema:ruta" without an authority.
    size_t dos_puntos = antes.find(':');
    std::string_view resto =
        dos_puntos == std::string_view::npos ? antes : antes.substr(dos_puntos + 1);
    if (resto.substr(0, 2) == "//") {
        resto.remove_prefix(2);
        size_t barra = resto.find('/');
        resto = barra == std::string_view::npos ? std::string_view() : resto.substr(barra);
    }
    r.ruta = resto.empty() ? "/" : std::string(resto);
    return r;
}

} // namespace plumara_escritorio
