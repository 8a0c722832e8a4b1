/*
 * Pins down how text and dates cross between C++ and PDF. Raw bytes go through the string reader,
 * which picks an encoding from the leading mark, and the writer is checked both on the value it
 * stores and on the syntax it prints; a round trip then joins the two. The date tests use fixed
 * instants, and the escaping tests show which characters are replaced, dropped or kept.
 */
#include "motor/documento.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace prueba_documento_cadenas {

using namespace plumara_core;
using documento::cadena;
using documento::leer_cadena;

namespace {
std::optional<std::string> leer_bytes(const std::string &b) {
    return leer_cadena(QPDFObjectHandle::newString(b));
}
} // namespace

TEST(Cadenas, LeerSegunLaMarca) {
    struct Caso {
        const char *nombre;
        // Rows with zero bytes need a std::string built with an explicit length, since a plain
        // literal would end at the first zero.
        std::string bytes;
        std::string esperado;
    };
    // Without a mark the bytes read as PDFDocEncoding, so the cut mark EF BB comes back as two
    // ordinary characters. After FE FF they are big-endian UTF-16: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. A broken sequence becomes U+FFFD and not an error. Some literals
    // are split because a following A would be read as one more hex digit.
    const Caso casos[] = {
        {"solo la marca UTF-16", "\xFE\xFF", ""},
        {"byte impar final descartado", std::string("\xFE\xFF\x00\x41\x42", 5), "A"},
        {"sustituto suelto", std::string("\xFE\xFF\xD8\x00", 4), "\xEF\xBF\xBD"},
        {"par sustituto", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},
        {"UTF-8 con marca",
         "\xEF\xBB\xBF"
         "A",
         "A"},
        {"UTF-8 con marca y secuencia rota", "\xEF\xBB\xBF\xC3", "\xEF\xBF\xBD"},
        {"marca UTF-8 incompleta", "\xEF\xBB", "\xC3\xAF\xC2\xBB"},
        {"ASCII", "Informe 2024", "Informe 2024"},
        {"Latin-1 en PDFDocEncoding", "A\xF1o", "Año"},
        {"viñeta, raya y euro", "\x80\x84\xA0", "\xE2\x80\xA2\xE2\x80\x94\xE2\x82\xAC"},
        {"comillas tipográficas",
         "\x8D"
         "a"
         "\x8E",
         "\xE2\x80\x9C"
         "a"
         "\xE2\x80\x9D"},
        {"diacríticos sueltos", "\x18\x1F", "\xCB\x98\xCB\x9C"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(leer_bytes(c.bytes), c.esperado);
    }
}

TEST(Cadenas, LeerNoEsCadenaDaNada) {
    EXPECT_EQ(leer_cadena(QPDFObjectHandle::newName("/Titulo")), std::nullopt);
    EXPECT_EQ(leer_cadena(QPDFObjectHandle::newInteger(3)), std::nullopt);
    EXPECT_EQ(leer_cadena(QPDFObjectHandle::newNull()), std::nullopt);
}

TEST(Cadenas, EscribirAsciiLiteralYRestoUtf16) {
    auto a = cadena("Informe 2024");
    EXPECT_EQ(a.getStringValue(), "Informe 2024");
    EXPECT_EQ(a.unparse(), "(Informe 2024)");
    EXPECT_EQ(cadena("").getStringValue(), "");
    auto n = cadena("Año");
    EXPECT_EQ(n.getStringValue(), std::string("\xFE\xFF\x00\x41\x00\xF1\x00\x6F", 8));
    EXPECT_EQ(n.unparse(), "<feff004100f1006f>");
}

TEST(Cadenas, IdaYVuelta) {
    const std::string textos[] = {"",
                                  "Informe 2024",
                                  "Año",
                                  "€ • —",
                                  "\xF0\x9F\x98\x80 astral",
                                  "日本語",
                                  "(paréntesis) y \\barra\\"};
    for (const auto &t : textos) {
        SCOPED_TRACE(t);
        // The result is an optional, so this also demands that a value is present: an empty text
        // must not come back as nullopt.
        EXPECT_EQ(leer_cadena(cadena(t)), t);
        // Through a real parse of the written form as well.
        EXPECT_EQ(leer_cadena(QPDFObjectHandle::parse(cadena(t).unparse())), t);
    }
}

TEST(Fechas, FormatoUtcYRelojAnteriorA1970) {
    using namespace std::chrono;
    EXPECT_EQ(documento::fecha_pdf(system_clock::time_point(seconds(1773480413))),
              "D:20260314092653Z");
    // An instant before 1970 is clamped to the epoch; formatted as it is, it would fall in 1969.
    EXPECT_EQ(documento::fecha_pdf(system_clock::time_point(seconds(-5))), "D:19700101000000Z");
    EXPECT_EQ(documento::fecha_pdf(system_clock::time_point(seconds(951782400))),
              "D:20000229000000Z");
    auto ahora = documento::fecha_pdf_ahora();
    EXPECT_EQ(ahora.size(), 17u);
    EXPECT_EQ(ahora.substr(0, 2), "D:");
    EXPECT_EQ(ahora.back(), 'Z');
}

TEST(XmlEscape, ReferenciasYControles) {
    EXPECT_EQ(documento::xml_escape("a<b&c"), "a&lt;b&amp;c");
    EXPECT_EQ(documento::xml_escape("&lt;"), "&amp;lt;");
    EXPECT_EQ(documento::xml_escape("\"x\" 'y'"), "&quot;x&quot; 'y'");
    // The literal has six characters, so length 7 takes in its closing zero byte, which must
    // vanish along with 01 and 1F while tab and newline stay.
    EXPECT_EQ(documento::xml_escape(std::string("a\x01\x1F\tb\n", 7)), "a\tb\n");
    EXPECT_EQ(documento::xml_escape("ñ>"), "ñ&gt;");
}

} // namespace prueba_documento_cadenas
