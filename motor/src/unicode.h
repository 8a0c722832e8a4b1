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
// Unicode White_Space.
bool es_espacio(char32_t c);
// Unicode Alphabetic.
bool es_letra(char32_t c);
// Unicode Uppercase.
bool es_mayuscula(char32_t c);
bool es_utf8_valido(std::string_view bytes);

// Decoders replace each invalid sequence or unpaired surrogate with U+FFFD.
std::u32string utf8_a_u32(std::string_view bytes);
std::string u32_a_utf8(std::u32string_view texto);
std::string utf16_a_utf8(std::u16string_view unidades);
std::u16string utf8_a_utf16(std::string_view texto);

// Full Unicode lower-casing in the root locale (ICU): İ gives i + U+0307, and a capital sigma
// that ends a word gives ς. When `origen` is given it receives, for each character of the
// result, the index in `texto` of the character it came from.
std::u32string minusculas(std::u32string_view texto, std::vector<size_t> *origen = nullptr);

// UTF-16 with big- or little-endian byte pairs; an odd last byte is dropped.
std::string utf16be_a_utf8(std::string_view bytes);
std::string utf16le_a_utf8(std::string_view bytes);

} // namespace plumara_core::unicode
