#include "censura_prueba.h"
#include "motor/censura.h"
#include "motor/pdfium.h"
#include "soporte.h"

#include <gtest/gtest.h>

namespace prueba_censura_buscar {

using namespace prueba;
namespace censura = plumara_core::censura;
using censura::Patron;

namespace {

std::vector<std::string> textos(const std::vector<censura::Zona> &zonas) {
    std::vector<std::string> r;
    for (const auto &z : zonas)
        r.push_back(z.texto.value_or("<nada>"));
    return r;
}

// The texts of the whole-word hits of `texto` in a page showing `contenido` in font `fuente`
// (object 5) at `tam` points, with `otros` from object 6 on.
std::vector<std::string> en_una_linea(const std::string &contenido, const std::string &fuente,
                                      const char *texto, int tam = 14,
                                      const std::vector<Objeto> &otros = {}) {
    std::vector<Objeto> objetos = {
        {"<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R "
         ">> >> /Contents 4 0 R >>"},
        {"<< >>", "BT /F1 " + std::to_string(tam) + " Tf 20 100 Td " + contenido + " ET"},
        {fuente}};
    objetos.insert(objetos.end(), otros.begin(), otros.end());
    return textos(
        censura::buscar(plumara_core::pdfium(), pdf_objetos(objetos), texto, {}, false, true));
}

const std::string HELVETICA =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

std::vector<censura::Zona> buscar(const std::string &pagina, std::optional<std::string> texto,
                                  std::vector<Patron> patrones, bool may = false,
                                  bool palabras = false) {
    return censura::buscar(plumara_core::pdfium(), pdf_con_textos({pagina}), texto, patrones, may,
                           palabras);
}

} // namespace

TEST(CensuraBuscar, Patrones) {
    struct Caso {
        const char *pagina;
        std::vector<Patron> patrones;
        std::vector<std::string> esperados;
    };
    const std::vector<Caso> casos = {
        {"Llame al (612 345 678). Gracias", {Patron::Telefono}, {"612 345 678"}},
        {"Tel +34 612 34 56 78 o 12345", {Patron::Telefono}, {"+34 612 34 56 78"}},
        {"Doble ++34612345678 ya", {Patron::Telefono}, {"++34612345678"}},
        {"DNI 12345678Z y 12.345.678-Z y x1234567l",
         {Patron::DniNie},
         {"12345678Z", "12.345.678-Z", "x1234567l"}},
        {"Cuenta ES91 2100 0418 4502 0005 1332 fin",
         {Patron::Iban},
         {"ES91 2100 0418 4502 0005 1332"}},
        {"Cuenta ES92 2100 0418 4502 0005 1332 fin", {Patron::Iban}, {}},
        {"Tarjeta 4111 1111 1111 1111 caduca",
         {Patron::Telefono, Patron::Tarjeta},
         {"4111 1111 1111 1111"}},
        {"Mala 4111 1111 1111 1112 caduca", {Patron::Tarjeta}, {}},
        {"Escriba a <ana@ejemplo.es> hoy", {Patron::Correo}, {"ana@ejemplo.es>"}},
        {"no a@b a@b. @b.es a@b@c.es", {Patron::Correo}, {}},
        {"Llame al 612 345\n678 pronto", {Patron::Telefono}, {"612 345 678"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.pagina);
        EXPECT_EQ(textos(buscar(c.pagina, std::nullopt, c.patrones)), c.esperados);
    }
}

TEST(CensuraBuscar, TextoMayusculasYPalabrasCompletas) {
    struct Caso {
        const char *pagina, *texto;
        bool may, palabras;
        std::vector<std::string> esperados;
    };
    const std::vector<Caso> casos = {
        {"Ana y Mariana", "ana", false, true, {"Ana"}},
        {"Ana y Mariana", "ana", true, true, {}},
        {"Ana y Mariana", "ana", false, false, {"Ana", "ana"}},
        {"aaaaa", "aa", false, false, {"aa", "aa"}},
        {"x ARBOL y arbol", "Arbol", false, false, {"ARBOL", "arbol"}},
        // A word broken by a hyphen at a line end is found whole; a hyphen inside a line is not
        // a break.
        {"la ide-\nology del caso", "ideology", false, true, {"ideology"}},
        {"una ideo-logy aqui", "ideology", false, true, {}},
        {"ide-\nas e ide-\nology", "ide", false, true, {}},
        // A ligature is searched as its letters, a soft hyphen inside a word as nothing.
        {"El oficial llega", "o\uFB01cial", false, true, {"oficial"}},
        {"la mitarbeiterin", "mit\u00ADarbeiterin", false, true, {"mitarbeiterin"}},
        // A presentation form is searched as the letters it stands for.
        {"Total ABC y abc", "\uFF21\uFF22\uFF23", true, true, {"ABC"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.pagina) + " / " + c.texto);
        EXPECT_EQ(textos(buscar(c.pagina, c.texto, {}, c.may, c.palabras)), c.esperados);
    }
    // A soft hyphen inside a word (its code read as U+00AD through the font's map).
    auto blando = pdf_objetos({
        {"<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R "
         ">> >> /Contents 4 0 R >>"},
        {"<< >>", "BT /F1 12 Tf 20 100 Td (la mit\\255arbeiterin y la mitarbeiter) Tj ET"},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
         "/ToUnicode 6 0 R >>"},
        {"<< >>",
         "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /B def "
         "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <20> <7E> <0020> "
         "endbfrange 1 beginbfchar <AD> <00AD> endbfchar endcmap CMapName currentdict /CMap "
         "defineresource pop end end"},
    });
    EXPECT_EQ(
        censura::buscar(plumara_core::pdfium(), blando, "mitarbeiterin", {}, false, true).size(),
        1u);
    // Characters outside the basic plane, which PDFium lists as two surrogates each.
    auto astral = pdf_objetos({
        {"<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R "
         ">> >> /Contents 4 0 R >>"},
        {"<< >>", "BT /F1 12 Tf 20 100 Td (ver \\200\\201 y \\200) Tj ET"},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>"},
        {"<< >>",
         "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /S def "
         "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <20> <7E> <0020> "
         "endbfrange 2 beginbfchar <80> <D840DC0B> <81> <D842DF9F> endbfchar endcmap CMapName "
         "currentdict /CMap defineresource pop end end"},
    });
    const auto &api = plumara_core::pdfium();
    EXPECT_EQ(textos(censura::buscar(api, astral, "\U0002000B\U00020B9F", {}, false, true)),
              std::vector<std::string>{"\U0002000B\U00020B9F"});
    EXPECT_EQ(censura::buscar(api, astral, "\U0002000B", {}, false, true).size(), 1u);
    // A tone mark drawn by an operation of its own after the rest of the word is read on the
    // letter it sits on.
    auto tono = pdf_objetos({
        {"<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R "
         ">> >> /Contents 4 0 R >>"},
        {"<< >>", "BT /F1 20 Tf 20 100 Td (ABC) Tj ET BT /F1 20 Tf 33.34 100 Td (D) Tj ET"},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>"},
        {"<< >>",
         "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def 1 "
         "begincodespacerange <00> <FF> endcodespacerange 4 beginbfchar <41> <0E02> <42> <0E2D> "
         "<43> <0E15> <44> <0E49> endbfchar endcmap CMapName currentdict /CMap defineresource "
         "pop end end"},
    });
    auto en_su_sitio = censura::buscar(api, tono, "\u0E02\u0E49\u0E2D\u0E15", {}, false, true);
    ASSERT_EQ(textos(en_su_sitio), std::vector<std::string>{"\u0E02\u0E49\u0E2D\u0E15"});
    // The zone covers the mark too.
    ASSERT_EQ(en_su_sitio[0].cajas.size(), 1u);
    EXPECT_LE(en_su_sitio[0].cajas[0][0], 20.5f);
    EXPECT_GE(en_su_sitio[0].cajas[0][2], 58.0f);
    // A word drawn twice over itself, glyph by glyph, in two fonts.
    auto negrita = pdf_objetos({
        {"<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R "
         "/F2 6 0 R >> >> /Contents 4 0 R >>"},
        {"<< >>",
         "BT /F1 12 Tf 1 0 0 -1 20 100 Tm (la) Tj 20 0 Td (c) Tj 6 0 Td (l) Tj 2.664 0 Td "
         "(a) Tj 6.672 0 Td (v) Tj 6 0 Td (e) Tj ET BT /F2 12 Tf 1 0 0 -1 20 100 Tm (la) "
         "Tj 20 0 Td (c) Tj 6 0 Td (l) Tj 2.664 0 Td (a) Tj 6.672 0 Td (v) Tj 6 0 Td (e) Tj "
         "ET"},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
    });
    auto dobles = censura::buscar(plumara_core::pdfium(), negrita, "clave", {}, false, true);
    ASSERT_EQ(dobles.size(), 1u);
    // The two letters of one ligature code share their box and are not one drawn twice.
    auto ligadura = pdf_objetos({
        {"<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R "
         ">> >> /Contents 4 0 R >>"},
        {"<< >>", "BT /F1 12 Tf 20 100 Td (su di\\001erencia) Tj ET"},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [1 /ff] "
         ">> /ToUnicode 6 0 R >>"},
        {"<< >>",
         "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /L def 1 "
         "begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <01> <00660066> endbfchar "
         "1 beginbfrange <20> <7E> <0020> endbfrange endcmap CMapName currentdict /CMap "
         "defineresource pop end end"},
    });
    EXPECT_EQ(
        censura::buscar(plumara_core::pdfium(), ligadura, "differencia", {}, false, true).size(),
        1u);
    EXPECT_TRUE(
        censura::buscar(plumara_core::pdfium(), ligadura, "diferencia", {}, false, true).empty());
    auto partida = buscar("la ide-\nology del caso", "ideology", {}, false, true);
    ASSERT_EQ(partida.size(), 1u);
    EXPECT_EQ(partida[0].cajas.size(), 2u);
    // A text and a pattern over the same characters make one zone.
    EXPECT_EQ(buscar("DNI 12345678Z", "12345678Z", {Patron::DniNie}).size(), 1u);
    EXPECT_TRUE(buscar("   ", std::nullopt, {}).empty());
}

// Words set apart by a gap, with no space between them in the text, are whole words, as
// pdftotext reads them; letter-spaced and kerned letters stay one word.
TEST(CensuraBuscar, UnHuecoSeparaPalabras) {
    struct Caso {
        const char *contenido, *texto;
        std::vector<std::string> esperados;
    };
    const std::vector<Caso> casos = {
        {"[(TABLE) -130 (OF CONTENTS)] TJ", "table", {"TABLE"}},
        {"[(PARTS) -300 (SOLUTION)] TJ", "solution", {"SOLUTION"}},
        {"3 Tc (MARIANA) Tj", "ana", {}},
        {"[(T) 80 (ABLE) -130 (OF)] TJ", "able", {}},
        {"[(TABLE) -20 (OF)] TJ", "table", {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.contenido);
        EXPECT_EQ(en_una_linea(c.contenido, HELVETICA, c.texto), c.esperados);
    }
}

// A word reads as pdftotext reads it: a code that gives no character (PDFium reads it as 0) is
// nothing between two letters, and letters set along a slope (each raised a little more, which
// PDFium lists as one line each in a Type 3 font) are one line, whose gaps still end words.
TEST(CensuraBuscar, LasPalabrasSeLeenComoLasLeePdftotext) {
    const std::string tipo3 =
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 -200 720 "
        "920] /FirstChar 97 /LastChar 98 /Widths [600 600] /Encoding << /Type /Encoding "
        "/Differences [97 /a /b] >> /CharProcs << /a 6 0 R /b 6 0 R >> >>";
    const std::string cuesta = "(ab) Tj 1.33 Ts [-560 (a)] TJ 2.66 Ts (b) Tj 4 Ts (a) Tj 5.33 Ts "
                               "(b) Tj 4 Ts (a) Tj 2.66 Ts (b) Tj 1.33 Ts (a) Tj";
    struct Caso {
        std::string contenido, fuente;
        const char *texto;
        std::vector<std::string> esperados;
    };
    const std::vector<Caso> casos = {
        {"(XLM\\000aH PMU) Tj", HELVETICA, "xlmah", {"XLMaH"}},
        {"(\\000D\\000E\\000F\\000G) Tj", HELVETICA, "defg", {"DEFG"}},
        {cuesta, tipo3, "abababa", {"abababa"}},
        {cuesta, tipo3, "ab", {"ab"}},
        {cuesta, tipo3, "bab", {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.contenido);
        EXPECT_EQ(en_una_linea(c.contenido, c.fuente, c.texto, 10,
                               {{"<< >>", "600 0 0 0 500 500 d1 50 0 400 500 re f"}}),
                  c.esperados);
    }
}

// The zones cover the glyphs: what pdftotext reads inside each zone is its text, and as many
// zones come back as grep -P counts in pdftotext's text.
// Japanese is written without spaces: a wide gap between its letters, where PDFium adds a space,
// does not split a word, while a gap wider than those inside it still ends it.
TEST(CensuraBuscar, UnHuecoNoSeparaLetrasQueNoUsanEspacios) {
    auto pdf = pdf_objetos({
        {"<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R "
         ">> >> /Contents 4 0 R >>"},
        {"<< >>", "BT /F1 14 Tf 20 100 Td [<0001> -400 <0002> -400 <0003> -400 <0004> -400 "
                  "<0005> -400 <0006> -1500 <0001>] TJ ET"},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Courier /Encoding /Identity-H "
         "/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>"},
        {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Courier /CIDSystemInfo << /Registry "
         "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /CIDToGIDMap /Identity "
         "/FontDescriptor 8 0 R >>"},
        {"<< >>", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def "
                  "1 begincodespacerange <0000> <FFFF> endcodespacerange 6 beginbfchar <0001> "
                  "<3042> <0002> <306E> <0003> <30A4> <0004> <30FC> <0005> <30CF> <0006> <30C8> "
                  "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end"},
        {"<< /Type /FontDescriptor /FontName /Courier /Flags 4 /FontBBox [0 -120 1000 880] "
         "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 740 /StemV 80 >>"},
    });
    EXPECT_EQ(textos(censura::buscar(plumara_core::pdfium(), pdf, "あのイーハト", {}, false, true)),
              (std::vector<std::string>{"あ の イ ー ハ ト"}));
}

TEST(CensuraBuscar, CoincideConPdftotextYGrep) {
    auto pdf = pdf_con_textos({"DNI 12345678Z, NIE Y1234567X\nCorreo pepe@correo.es y 99999999R"});
    auto zonas = censura::buscar(plumara_core::pdfium(), pdf, std::nullopt,
                                 {Patron::DniNie, Patron::Correo}, false, false);
    CarpetaTemporal t;
    escribir(t / "b.pdf", pdf);
    auto texto = ejecutar({"pdftotext", (t / "b.pdf").string(), "-"}).salida;
    auto grep =
        ejecutar({"grep", "-oP", "\\b([0-9]{8}|[XYZ][0-9]{7})[A-Z]\\b|\\S+@\\S+\\.\\w+"}, texto);
    size_t lineas = static_cast<size_t>(std::count(grep.salida.begin(), grep.salida.end(), '\n'));
    EXPECT_EQ(zonas.size(), lineas);
    for (const auto &z : zonas) {
        SCOPED_TRACE(*z.texto);
        ASSERT_EQ(z.cajas.size(), 1u);
        const auto &c = z.cajas[0];
        auto dentro =
            ejecutar({"pdftotext", "-x", std::to_string(int(c[0])), "-y",
                      std::to_string(int(792 - c[3])), "-W", std::to_string(int(c[2] - c[0] + 1)),
                      "-H", std::to_string(int(c[3] - c[1] + 1)), (t / "b.pdf").string(), "-"});
        EXPECT_NE(dentro.salida.find(z.texto->substr(0, z.texto->size() - 1)), std::string::npos);
    }
}

TEST(CensuraBuscar, CoincidePatronSinContextoDePagina) {
    struct Caso {
        Patron p;
        const char *texto;
        bool si;
    };
    const Caso casos[] = {
        {Patron::Correo, "a@b.es", true},
        {Patron::Correo, "a@b.es.", false},
        {Patron::Telefono, "12345", false},
        {Patron::Telefono, "+34(612)345-678", true},
        {Patron::DniNie, "Z1234567A", true},
        {Patron::DniNie, "W1234567A", false},
        {Patron::Iban, "GB82WEST12345698765432", true},
        {Patron::Tarjeta, "4111111111111111", true},
        {Patron::Tarjeta, "411111111111", false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(censura::coincide_patron(c.p, c.texto), c.si);
    }
}

// What an annotation shows (a field's value, a free text) is found in its appearance, or where it
// has none in the value and options a viewer draws; the zone covers the annotation. A hidden one
// and a pop-up are not searched.
TEST(CensuraBuscar, EncuentraElTextoDeLasAnotaciones) {
    auto anotacion = [](const char *subtipo, const char *rect, const char *extra, int ap) {
        return std::string("<< /Type /Annot /Subtype ") + subtipo + " /Rect [" + rect + "] " +
               extra + " /AP << /N " + std::to_string(ap) + " 0 R >> >>";
    };
    auto pdf = pdf_objetos({
        {"<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [5 0 R 6 0 R 7 0 R 8 0 "
         "R 12 0 R 13 0 R] /Contents 4 0 R >>"},
        {"<< >>", "BT /F1 12 Tf 20 20 Td (sin nada) Tj ET"},
        {anotacion("/Widget", "110 40 10 60", "/FT /Tx /T (titular) /V (Ana Ruiz)", 9)},
        {anotacion("/FreeText", "10 100 200 130", "", 10)},
        {anotacion("/FreeText", "10 140 200 160", "/F 2", 9)},
        {anotacion("/Popup", "10 170 200 190", "", 9)},
        {"<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << >> >>",
         "/Tx BMC BT /Helv 10 Tf 2 5 Td (Ana R) Tj (uiz) Tj ET EMC"},
        {"<< /Type /XObject /Subtype /Form /BBox [0 0 190 30] /Resources << >> >>",
         "BT /Helv 10 Tf 2 15 Td <FEFF005200750069007A> Tj 0 -10 Td [(llama a) -250 (ruiz)] TJ "
         "ET"},
        // Widgets without appearances: a value inherited from the field, a list's options.
        {"<< /FT /Tx /T (nombre) /V (Luis Ruiz) /Kids [12 0 R] >>"},
        {"<< /Type /Annot /Subtype /Widget /Rect [150 40 250 60] /Parent 11 0 R >>"},
        {"<< /Type /Annot /Subtype /Widget /FT /Ch /T (lista) /Rect [150 100 250 160] /Opt [[(a) "
         "(Ana)] [(r) (RUIZ)]] >>"},
    });
    auto zonas = censura::buscar(plumara_core::pdfium(), pdf, "ruiz", {}, false, true);
    EXPECT_EQ(textos(zonas), (std::vector<std::string>{"Ruiz", "Ruiz", "Ruiz", "RUIZ"}));
    ASSERT_EQ(zonas.size(), 4u);
    EXPECT_EQ(zonas[0].cajas, (std::vector<censura::Caja>{{10, 40, 110, 60}}));
    EXPECT_EQ(zonas[1].cajas, (std::vector<censura::Caja>{{10, 100, 200, 130}}));
    EXPECT_EQ(zonas[2].cajas, (std::vector<censura::Caja>{{150, 40, 250, 60}}));
    EXPECT_EQ(zonas[3].cajas, (std::vector<censura::Caja>{{150, 100, 250, 160}}));
}

// Appearances are read as a viewer shows them: strings in a composite font's codes, and a field's
// value drawn again when the form asks for new appearances. A hit in the page's own text under
// an annotation drawn over it (a highlight) stays a hit of the page's text.
TEST(CensuraBuscar, LeeLasAparienciasComoUnVisor) {
    auto forma = [](const char *bbox, const char *recursos) {
        return std::string("<< /Type /XObject /Subtype /Form /BBox [") + bbox + "] /Resources << " +
               recursos + " >> >>";
    };
    auto pdf = pdf_objetos({
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [9 0 R] /NeedAppearances true >> "
         ">>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R "
         ">> >> /Annots [6 0 R 7 0 R 9 0 R] /Contents 4 0 R >>"},
        {"<< >>", "BT /F1 12 Tf 20 20 Td (Cliente Ruiz) Tj ET"},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {"<< /Type /Annot /Subtype /Highlight /Rect [10 15 200 35] /QuadPoints [10 35 200 35 10 "
         "15 200 15] /AP << /N 8 0 R >> >>"},
        {"<< /Type /Annot /Subtype /FreeText /Rect [10 100 200 130] /AP << /N 10 0 R >> >>"},
        {forma("0 0 190 20", "/ExtGState << /M << /BM /Multiply >> >>"),
         "/M gs 1 1 0 rg 0 0 190 20 re f"},
        {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (titular) /V (Ana Ruiz) /Rect [150 40 250 "
         "60] /AP << /N 11 0 R >> >>"},
        {forma("0 0 190 30", "/Font << /C 12 0 R >>"),
         "BT /C 10 Tf 2 10 Td <005200750069007A> Tj ET"},
        {forma("0 0 100 20", ""), "/Tx BMC EMC"},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Courier /Encoding /Identity-H "
         "/DescendantFonts [13 0 R] /ToUnicode 14 0 R >>"},
        {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Courier /CIDSystemInfo << /Registry "
         "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 /CIDToGIDMap /Identity "
         "/FontDescriptor 15 0 R >>"},
        {"<< >>", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def "
                  "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange <0020> "
                  "<007A> <0020> endbfrange endcmap CMapName currentdict /CMap defineresource "
                  "pop end end"},
        {"<< /Type /FontDescriptor /FontName /Courier /Flags 33 /FontBBox [0 -200 600 800] "
         "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>"},
    });
    auto zonas = censura::buscar(plumara_core::pdfium(), pdf, "ruiz", {}, false, true);
    EXPECT_EQ(textos(zonas), (std::vector<std::string>{"Ruiz", "Ruiz", "Ruiz"}));
    ASSERT_EQ(zonas.size(), 3u);
    ASSERT_EQ(zonas[0].cajas.size(), 1u);
    EXPECT_LT(zonas[0].cajas[0][2] - zonas[0].cajas[0][0], 40); // the word, not the highlight
    EXPECT_EQ(zonas[1].cajas, (std::vector<censura::Caja>{{150, 40, 250, 60}}));
    EXPECT_EQ(zonas[2].cajas, (std::vector<censura::Caja>{{10, 100, 200, 130}}));
}

} // namespace prueba_censura_buscar
