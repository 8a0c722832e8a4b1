/*
 * Converts text between UTF-8, UTF-16 and UTF-32, classifies single characters and lower-cases
 * text through ICU. Everything that reads UTF-8 steps through leer_utf8, which consumes at least
 * one byte per call, so those loops end on any input. Damaged input does not stop a conversion but
 * turns into U+FFFD; only minusculas throws Error. Utf16AUtf8 carries state from unit to unit
 * until terminar, while the other functions keep none.
 */
#include "motor/unicode.h"

#include "motor/error.h"

#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/uchar.h>

namespace plumara_core::unicode {

namespace {

constexpr char32_t REEMPLAZO = 0xFFFD;

// unidad(i) returns code unit i, for i below cuenta, whatever the byte layout behind it. D835 DC00
// gives 0x10000 + (0x35 << 10) + 0 = U+1D400, while a surrogate without its partner reaches
// escribir_utf8 alone and becomes U+FFFD.
template <class Unidad> std::string decodificar_utf16(Unidad unidad, size_t cuenta) {
    // A unit gives at most 3 bytes; a pair, 4.
    std::string r(3 * cuenta, '\0');
    char *p = r.data();
    for (size_t i = 0; i < cuenta; ++i) {
        char32_t u = unidad(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < cuenta) {
            char32_t v = unidad(i + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                p = escribir_utf8(p, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        p = escribir_utf8(p, u);
    }
    r.resize(static_cast<size_t>(p - r.data()));
    // A long text kept by its caller should not hold twice its size.
    if (r.capacity() - r.size() > 4096)
        r.shrink_to_fit();
    return r;
}

} // namespace

// Overlong forms and surrogates are invalid.
char32_t leer_utf8(std::string_view s, size_t &i) {
    // The caller must ensure i < s.size(); it is not checked here.
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int largo;
    char32_t c;
    // The smallest value that needs this many bytes: C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    char32_t minimo;
    if ((b0 & 0xE0) == 0xC0) {
        largo = 2, c = b0 & 0x1F, minimo = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        largo = 3, c = b0 & 0x0F, minimo = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        largo = 4, c = b0 & 0x07, minimo = 0x10000;
    } else {
        ++i;
        return REEMPLAZO;
    }
    size_t j = i + 1;
    for (int k = 1; k < largo; ++k, ++j) {
        if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
            // The byte that broke the sequence stays unread, as it may start a character of its
            // own: C3 41 gives U+FFFD and then A.
            i = j;
            return REEMPLAZO;
        }
        c = (c << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    i = j;
    if (c < minimo || !es_escalar(c))
        return REEMPLAZO;
    return c;
}

bool es_escalar(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

bool es_espacio(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

void anadir_utf8(std::string &d, char32_t c) {
    char b[4];
    d.append(b, escribir_utf8(b, c));
}

bool es_utf8_valido(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t antes = i;
        char32_t c = leer_utf8(s, i);
        // U+FFFD means an error unless the text really spells that character, so the bytes
        // consumed are compared with EF BF BD. Their count alone would not do: the encoded
        // surrogate ED A0 80 takes three bytes too.
        if (c == REEMPLAZO && !(i - antes == 3 && s.substr(antes, 3) == "\xEF\xBF\xBD"))
            return false;
    }
    return true;
}

std::u32string utf8_a_u32(std::string_view s) {
    std::u32string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();)
        r += leer_utf8(s, i);
    return r;
}

void anadir_saneado(std::string &d, std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        // Runs of ASCII are copied whole.
        size_t j = i;
        while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80)
            ++j;
        d.append(s.data() + i, j - i);
        i = j;
        // The ASCII run may have reached the end, where leer_utf8 must not be called.
        if (i < s.size())
            anadir_utf8(d, leer_utf8(s, i));
    }
}

// Takes what unidad does not append itself: NUL, units from 0x80 up, and whatever follows a
// waiting high surrogate or the cut.
void Utf16AUtf8::unidad_lenta(char16_t u) {
    if (cortado_)
        return;
    if (alta_ != 0) {
        char32_t alta = alta_;
        // Cleared first, because a unit that is no low surrogate goes on to the code below as a
        // fresh one: D800 D835 DC00 gives U+FFFD and then U+1D400.
        alta_ = 0;
        if (u >= 0xDC00 && u <= 0xDFFF) {
            anadir_utf8(texto_, 0x10000 + ((alta - 0xD800) << 10) + (u - 0xDC00));
            return;
        }
        anadir_utf8(texto_, REEMPLAZO);
    }
    if (u == 0)
        cortado_ = true;
    else if (u >= 0xD800 && u <= 0xDBFF)
        alta_ = u;
    else
        anadir_utf8(texto_, u);
}

std::string Utf16AUtf8::terminar() {
    if (alta_ != 0 && !cortado_)
        anadir_utf8(texto_, REEMPLAZO);
    alta_ = 0;
    cortado_ = true;
    return std::move(texto_);
}

std::string u32_a_utf8(std::u32string_view t) {
    std::string r;
    r.reserve(t.size());
    for (char32_t c : t)
        anadir_utf8(r, c);
    return r;
}

std::string utf16_a_utf8(std::u16string_view u) {
    return decodificar_utf16([&](size_t i) { return char32_t(u[i]); }, u.size());
}

std::u16string utf8_a_utf16(std::string_view s) {
    std::u16string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t c = leer_utf8(s, i);
        if (c >= 0x10000) {
            // The 20 bits left are split into two halves of ten: U+1D400 leaves 0xD400, whose
            // halves 0x35 and 0 give D835 DC00.
            c -= 0x10000;
            r += static_cast<char16_t>(0xD800 + (c >> 10));
            r += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            r += static_cast<char16_t>(c);
        }
    }
    return r;
}

std::string utf16be_a_utf8(std::string_view b) {
    return decodificar_utf16(
        [&](size_t i) {
            // The casts to unsigned char keep bytes from 0x80 up from sign-extending over the
            // other half: 20 AC must give 0x20AC.
            return char32_t((static_cast<unsigned char>(b[2 * i]) << 8) |
                            static_cast<unsigned char>(b[2 * i + 1]));
        },
        b.size() / 2);
}

std::string utf16le_a_utf8(std::string_view b) {
    return decodificar_utf16(
        [&](size_t i) {
            return char32_t(static_cast<unsigned char>(b[2 * i]) |
                            (static_cast<unsigned char>(b[2 * i + 1]) << 8));
        },
        b.size() / 2);
}

} // namespace plumara_core::unicode

namespace plumara_core::unicode {

bool es_letra(char32_t c) {
    // UChar32 is signed, so es_escalar also keeps huge values from turning negative before ICU
    // sees them.
    return es_escalar(c) && u_isUAlphabetic(static_cast<UChar32>(c));
}

bool es_mayuscula(char32_t c) {
    return es_escalar(c) && u_isUUppercase(static_cast<UChar32>(c));
}

bool de_derecha_a_izquierda(char32_t c) {
    if (!es_escalar(c))
        return false;
    auto d = u_charDirection(static_cast<UChar32>(c));
    return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

std::u32string minusculas(std::u32string_view texto, std::vector<size_t> *origen) {
    // ICU works on UTF-16; `de` holds the index of the character each unit belongs to.
    std::u16string u;
    std::vector<size_t> de;
    u.reserve(texto.size());
    de.reserve(texto.size());
    for (size_t i = 0; i < texto.size(); ++i) {
        char32_t c = es_escalar(texto[i]) ? texto[i] : REEMPLAZO;
        if (c >= 0x10000) {
            u += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            u += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            de.insert(de.end(), 2, i);
        } else {
            u += static_cast<char16_t>(c);
            de.push_back(i);
        }
    }
    // ICU counts in int32_t; half its range leaves room for the extra quarter added to the buffer
    // below.
    if (u.size() > static_cast<size_t>(INT32_MAX / 2))
        throw Error("el texto es demasiado largo para pasarlo a minúsculas");

    // Lower-casing lengthens a text only a little (İ takes two units); one retry covers the rest.
    std::u16string r(u.size() + u.size() / 4 + 8, u'\0');
    icu::Edits cambios;
    int32_t n = 0;
    for (int intento = 0; intento < 2; ++intento) {
        UErrorCode e = U_ZERO_ERROR;
        cambios.reset();
        // On overflow n is the length the whole result needs, so the second round fits exactly.
        // ICU then has no room for a closing NUL and gives only a warning, which U_FAILURE lets
        // pass.
        n = icu::CaseMap::toLower("", 0, u.data(), static_cast<int32_t>(u.size()), r.data(),
                                  static_cast<int32_t>(r.size()), &cambios, e);
        if (e == U_BUFFER_OVERFLOW_ERROR && intento == 0) {
            r.assign(static_cast<size_t>(n), u'\0');
            continue;
        }
        if (U_FAILURE(e))
            throw Error(u_errorName(e)).contexto("no se pudo pasar el texto a minúsculas");
        break;
    }
    r.resize(static_cast<size_t>(n));

    // Each unit of the result, traced back through the edits to a character of `texto`.
    std::vector<size_t> de_r(r.size(), 0);
    UErrorCode e = U_ZERO_ERROR;
    for (auto it = cambios.getFineIterator(); it.next(e);) {
        for (int32_t k = 0; k < it.newLength(); ++k) {
            // Unchanged stretches map unit by unit. In a changed one every new unit takes the
            // first source unit, so both units of i + U+0307 point to the İ they came from.
            auto fuente = static_cast<size_t>(it.sourceIndex() + (it.hasChange() ? 0 : k));
            de_r[static_cast<size_t>(it.destinationIndex() + k)] = de[fuente];
        }
    }

    std::u32string salida;
    salida.reserve(r.size());
    if (origen)
        origen->clear();
    for (size_t i = 0; i < r.size(); ++i) {
        char32_t c = r[i];
        // Read before i moves past a pair, so that origen gets one entry per character and not per
        // unit.
        size_t desde = de_r[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < r.size() && r[i + 1] >= 0xDC00 &&
            r[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (r[i + 1] - 0xDC00);
            ++i;
        }
        salida += c;
        if (origen)
            origen->push_back(desde);
    }
    return salida;
}

} // namespace plumara_core::unicode
