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
