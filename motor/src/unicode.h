#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plumara_core::unicode {

// Writes the UTF-8 form of a scalar value at `p`, which has room for 4 bytes; anything else
// (surrogates, > U+10FFFF) gives U+FFFD. Returns the end of what it wrote.
inline char *escribir_utf8(char *p, char32_t c) {
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
        return p;
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
    return p;
}

// Appends the UTF-8 form of a scalar value; anything else (surrogates, > U+10FFFF) gives U+FFFD.
void anadir_utf8(std::string &destino, char32_t c);

bool es_escalar(char32_t c);
// The character a high and a low surrogate stand for (PDFium gives a character outside the basic
// plane as these two UTF-16 units); 0 when they are no such pair.
inline char32_t de_sustitutos(char32_t alta, char32_t baja) {
    if (alta < 0xD800 || alta > 0xDBFF || baja < 0xDC00 || baja > 0xDFFF)
        return 0;
    return 0x10000 + ((alta - 0xD800) << 10) + (baja - 0xDC00);
}
// Unicode White_Space.
bool es_espacio(char32_t c);
// Unicode Alphabetic.
bool es_letra(char32_t c);
// Unicode Uppercase.
bool es_mayuscula(char32_t c);
// Written from right to left (bidirectional class R or AL).
bool de_derecha_a_izquierda(char32_t c);
bool es_utf8_valido(std::string_view bytes);

// Decoders replace each invalid sequence or unpaired surrogate with U+FFFD.
// One UTF-8 sequence of `bytes` at `i`; advances `i`.
char32_t leer_utf8(std::string_view bytes, size_t &i);
std::u32string utf8_a_u32(std::string_view bytes);
std::string u32_a_utf8(std::u32string_view texto);
std::string utf16_a_utf8(std::u16string_view unidades);
std::u16string utf8_a_utf16(std::string_view texto);
// Appends `bytes` as u32_a_utf8(utf8_a_u32(bytes)) would give them.
void anadir_saneado(std::string &destino, std::string_view bytes);

// UTF-8 from UTF-16 code units given one at a time: what utf16_a_utf8 gives for the units that
// come before the first NUL one.
class Utf16AUtf8 {
public:
    void unidad(char16_t u) {
        if (u < 0x80 && u != 0 && alta_ == 0 && !cortado_)
            texto_ += static_cast<char>(u);
        else
            unidad_lenta(u);
    }
    // A code point as UTF-16 holds it: U+10000 to U+10FFFF as a surrogate pair, anything else
    // as its low 16 bits.
    void punto(char32_t c) {
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            unidad(static_cast<char16_t>(0xD800 + (c >> 10)));
            unidad(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            unidad(static_cast<char16_t>(c & 0xFFFF));
        }
    }
    // The text so far; a high surrogate still waiting for its pair ends as U+FFFD.
    std::string terminar();

private:
    void unidad_lenta(char16_t u);
    std::string texto_;
    char16_t alta_ = 0; // a high surrogate waiting for the next unit
    bool cortado_ = false;
};

// Full Unicode lower-casing in the root locale (ICU): İ gives i + U+0307, and a capital sigma
// that ends a word gives ς. When `origen` is given it receives, for each character of the
// result, the index in `texto` of the character it came from.
std::u32string minusculas(std::u32string_view texto, std::vector<size_t> *origen = nullptr);

// UTF-16 with big- or little-endian byte pairs; an odd last byte is dropped.
std::string utf16be_a_utf8(std::string_view bytes);
std::string utf16le_a_utf8(std::string_view bytes);

} // namespace plumara_core::unicode
