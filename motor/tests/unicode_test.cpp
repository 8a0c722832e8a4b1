#include "unicode.h"

#include <gtest/gtest.h>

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
        {std::u16string{u'a', 0xDC00, u'b'}, "a\xef\xbf\xbd" "b"},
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
