#include "motor/unicode.h"

#include "motor/pdfium.h"

#include <gtest/gtest.h>

namespace prueba_unicode {

using namespace plumara_core::unicode;

// Each character of the result points back at the one it came from, also where one becomes two
// and where a character needs a surrogate pair inside ICU.
TEST(Unicode, MinusculasConSuOrigen) {
    struct Caso {
        std::u32string texto, esperado;
        std::vector<size_t> origen;
    };
    const Caso casos[] = {
        {U"AİB", U"ai\u0307b", {0, 1, 1, 2}},
        {U"\U00010400x\u0130", U"\U00010428xi\u0307", {0, 1, 2, 2}},
        {U"ΟΔΟΣ ΟΣ.", U"οδος ος.", {0, 1, 2, 3, 4, 5, 6, 7}},
        {U"Σ", U"σ", {0}}, // no letter before it: not the end of a word
        {U"ẞ ß", U"ß ß", {0, 1, 2}},
        {U"", U"", {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(u32_a_utf8(c.texto));
        std::vector<size_t> origen = {99};
        EXPECT_EQ(u32_a_utf8(minusculas(c.texto, &origen)), u32_a_utf8(c.esperado));
        EXPECT_EQ(origen, c.origen);
    }
}

// Every length of UTF-8 form at its edges, pairs and the unpaired or reversed surrogates that
// become U+FFFD, the same from UTF-16 in either byte order and from code points.
TEST(Unicode, Utf16YPuntosDeCodigoAUtf8) {
    struct Caso {
        std::u16string utf16;
        std::string esperado;
    };
    const std::string largo(5000, 'a');
    const Caso casos[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u007f\u0080\u07ff\u0800", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80"},
        {u"\u20ac\uffff", "\xe2\x82\xac\xef\xbf\xbf"},
        {u"\U0001D400\U0010FFFF", "\xf0\x9d\x90\x80\xf4\x8f\xbf\xbf"},
        {std::u16string{0xD835}, "\xef\xbf\xbd"},
        {std::u16string{0xD835, u'x'}, "\xef\xbf\xbdx"},
        {std::u16string{0xDC00, 0xD800}, "\xef\xbf\xbd\xef\xbf\xbd"},
        {std::u16string{u'a', 0xDC00, u'b'}, "a\xef\xbf\xbd"
                                             "b"},
        {std::u16string(largo.begin(), largo.end()), largo},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.esperado.substr(0, 20));
        EXPECT_EQ(utf16_a_utf8(c.utf16), c.esperado);
        std::string le, be;
        for (char16_t u : c.utf16) {
            le += {static_cast<char>(u & 0xff), static_cast<char>(u >> 8)};
            be += {static_cast<char>(u >> 8), static_cast<char>(u & 0xff)};
        }
        EXPECT_EQ(utf16le_a_utf8(le + "z"), c.esperado); // an odd last byte is dropped
        EXPECT_EQ(utf16be_a_utf8(be), c.esperado);
    }
    EXPECT_EQ(u32_a_utf8(U"a\u00e9\u20ac\U0001D400"), "a\xc3\xa9\xe2\x82\xac\xf0\x9d\x90\x80");
    EXPECT_EQ(u32_a_utf8(std::u32string{0xD800, 0x110000, 0xFFFFFFFF}),
              "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

// Code points written into UTF-16 one at a time give what the whole buffer gives, read up to
// its first NUL unit: pairs split over two points, unpaired surrogates, values beyond U+10FFFF
// cut to 16 bits (one of them a NUL that ends the text); fixed cases and many generated ones.
TEST(Unicode, Utf16UnidadAUnidadComoElBufer) {
    auto de_bufer = [](const std::u32string &puntos) {
        std::vector<unsigned char> b;
        auto unidad = [&](uint32_t u) {
            b.push_back(static_cast<unsigned char>(u & 0xff));
            b.push_back(static_cast<unsigned char>((u >> 8) & 0xff));
        };
        for (char32_t c : puntos) {
            if (c >= 0x10000 && c <= 0x10ffff) {
                unidad(0xd800 + ((c - 0x10000) >> 10));
                unidad(0xdc00 + ((c - 0x10000) & 0x3ff));
            } else {
                unidad(c);
            }
        }
        const auto usados = static_cast<unsigned long>(b.size() + 2);
        b.push_back(0);
        b.push_back(0);
        return plumara_core::utf16le_con_terminador_a_utf8(b, usados);
    };
    auto de_unidades = [](const std::u32string &puntos) {
        Utf16AUtf8 u;
        for (char32_t c : puntos)
            u.punto(c);
        return u.terminar();
    };
    struct Caso {
        std::u32string puntos;
        std::string esperado;
    };
    const Caso casos[] = {
        {U"", ""},
        {U"a\u00e9\u20ac", "a\xc3\xa9\xe2\x82\xac"},
        {U"\U0001D400\U0010FFFF\U00010000", "\xf0\x9d\x90\x80\xf4\x8f\xbf\xbf\xf0\x90\x80\x80"},
        {{0xD835, 0xDC00}, "\xf0\x9d\x90\x80"},
        {{0xD835}, "\xef\xbf\xbd"},
        {{0xD835, 'x'}, "\xef\xbf\xbdx"},
        {{0xD835, 0x1D400}, "\xef\xbf\xbd\xf0\x9d\x90\x80"},
        {{0xDC00, 0xD800}, "\xef\xbf\xbd\xef\xbf\xbd"},
        {{'a', 0x110000, 'b'}, "a"},
        {{0xD835, 0x110000, 'b'}, "\xef\xbf\xbd"},
        {{0x110041, 0x12D835, 0xDC00}, "A\xf0\x9d\x90\x80"},
        {{0xFFFFFFFF, 0xFFFE}, "\xef\xbf\xbf\xef\xbf\xbe"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.esperado);
        EXPECT_EQ(de_unidades(c.puntos), c.esperado);
        EXPECT_EQ(de_bufer(c.puntos), c.esperado);
    }
    const char32_t piezas[] = {'a',      ' ',      '\r',     0x7F,     0x80,      0x7FF,   0x800,
                               0xFFFD,   0xD800,   0xDBFF,   0xDC00,   0xDFFF,    0x10000, 0x1F600,
                               0x10FFFF, 0x110000, 0x11D83D, 0x20DE00, 0xFFFFFFFF};
    uint32_t semilla = 11;
    auto azar = [&](uint32_t n) {
        semilla = semilla * 1103515245u + 12345u;
        return (semilla >> 16) % n;
    };
    for (int i = 0; i < 5000; ++i) {
        std::u32string puntos;
        for (uint32_t k = azar(8); k > 0; --k)
            puntos += piezas[azar(std::size(piezas))];
        ASSERT_EQ(de_unidades(puntos), de_bufer(puntos)) << i;
    }
}

// Invalid bytes become U+FFFD as through code points; valid text is copied as it is.
TEST(Unicode, SaneadoComoPorPuntosDeCodigo) {
    for (std::string s : {"", "abc", "é€\U0001D400", "x\xffy", "\xe2\x82", "\xc0\xaf!",
                          "\xed\xa0\x80", "\xef\xbf\xbd", "a\xf4\x90\x80\x80!"}) {
        std::string r = "<";
        anadir_saneado(r, s);
        EXPECT_EQ(r, "<" + u32_a_utf8(utf8_a_u32(s))) << s;
    }
}

} // namespace prueba_unicode
