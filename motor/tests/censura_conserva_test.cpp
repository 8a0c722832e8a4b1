// What a redaction keeps: the words of the page outside the zones, as outside tools read them, and
// every pixel outside the zones.

#include "censura_prueba.h"
#include "motor/censura.h"
#include "motor/optimizar.h"
#include "motor/pdfium.h"
#include "motor/plumara_core.h"
#include "objetos_prueba.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace prueba_censura_conserva {

using namespace prueba;
namespace censura = plumara_core::censura;

namespace {

std::string minusculas(std::string s) {
    for (auto &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Catalog, page tree, page 3 with the given resources, its content 4, then `otros` from 5 on.
Bytes hoja(const std::string &contenido, const std::string &recursos, std::vector<Objeto> otros,
           const std::string &extra_pagina = "", const std::string &catalogo = "") {
    std::vector<Objeto> o = {
        {"<< /Type /Catalog /Pages 2 0 R " + catalogo + " >>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << " + recursos +
         " >> /Contents 4 0 R " + extra_pagina + " >>"},
        {"<< >>", contenido},
    };
    o.insert(o.end(), otros.begin(), otros.end());
    return pdf_objetos(o);
}

std::string herramienta(const std::vector<std::string> &args) {
    auto s = ejecutar(args);
    EXPECT_EQ(s.estado, 0) << args[0] << ": " << s.errores;
    return s.salida;
}

Pnm imagen(const std::filesystem::path &pdf, const CarpetaTemporal &t, const std::string &nombre) {
    herramienta({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf.string(),
                 (t / nombre).string()});
    return leer_pnm(leer(t / (nombre + ".ppm")));
}

// Pixels at 72 dpi that differ by more than 40 in a channel, outside the boxes grown by 2 px.
// The page is drawn whole, so its height in points is the image's.
size_t pixeles_cambiados_fuera(const Pnm &a, const Pnm &b,
                               const std::vector<censura::Caja> &cajas) {
    const float alto_pagina = static_cast<float>(a.alto);
    EXPECT_EQ(a.ancho, b.ancho);
    EXPECT_EQ(a.alto, b.alto);
    if (a.ancho != b.ancho || a.alto != b.alto || a.canales != b.canales)
        return SIZE_MAX;
    size_t n = 0;
    for (uint32_t y = 0; y < a.alto; ++y)
        for (uint32_t x = 0; x < a.ancho; ++x) {
            bool dentro = std::any_of(cajas.begin(), cajas.end(), [&](const censura::Caja &c) {
                return x + 2 >= c[0] && x <= c[2] + 2 && y + 2 >= alto_pagina - c[3] &&
                       y <= alto_pagina - c[1] + 2;
            });
            if (dentro)
                continue;
            for (int k = 0; k < a.canales; ++k) {
                size_t i = (size_t(y) * a.ancho + x) * size_t(a.canales) + size_t(k);
                if (std::abs(int(a.pixeles[i]) - int(b.pixeles[i])) > 40) {
                    ++n;
                    break;
                }
            }
        }
    return n;
}

struct Caso {
    const char *nombre;
    Bytes pdf;
    std::string secreto;             // searched as a whole word, every occurrence redacted
    std::vector<std::string> quedan; // words pdftotext must still print
    const char *aviso = "";          // a warning the report must hold, or ""
};

// Searches the secret as a user would, marks every hit, applies and checks the result with
// pdftotext, qpdf --qdf and pdftoppm.
censura::Aplicada comprobar(const Caso &c, bool todo_el_archivo = true) {
    const auto &api = plumara_core::pdfium();
    auto zonas = censura::buscar(api, c.pdf, c.secreto, {}, false, true);
    EXPECT_FALSE(zonas.empty());
    std::vector<censura::Caja> cajas;
    for (const auto &z : zonas)
        cajas.insert(cajas.end(), z.cajas.begin(), z.cajas.end());
    auto r = censura::aplicar(api, censura::marcar(c.pdf, zonas, {{0, 0, 0}, std::nullopt, 9}, ""));

    CarpetaTemporal t;
    escribir(t / "antes.pdf", c.pdf);
    escribir(t / "despues.pdf", r.bytes);
    auto texto = herramienta({"pdftotext", "-enc", "UTF-8", (t / "despues.pdf").string(), "-"});
    EXPECT_EQ(minusculas(texto).find(minusculas(c.secreto)), std::string::npos) << texto;
    for (const auto &w : c.quedan)
        EXPECT_NE(texto.find(w), std::string::npos) << "falta «" << w << "» en " << texto;
    herramienta({"qpdf", "--qdf", "--object-streams=disable", (t / "despues.pdf").string(),
                 (t / "q.pdf").string()});
    if (todo_el_archivo) {
        EXPECT_EQ(minusculas(como_texto(leer(t / "q.pdf"))).find(minusculas(c.secreto)),
                  std::string::npos);
    }
    EXPECT_EQ(pixeles_cambiados_fuera(imagen(t / "antes.pdf", t, "a"),
                                      imagen(t / "despues.pdf", t, "b"), cajas),
              0u);
    if (*c.aviso) {
        bool esta =
            std::any_of(r.informe.avisos.begin(), r.informe.avisos.end(),
                        [&](const std::string &a) { return a.find(c.aviso) != std::string::npos; });
        EXPECT_TRUE(esta) << c.aviso;
    }
    EXPECT_EQ(qpdf_check(r.bytes), 0);
    return r;
}

// A ToUnicode map that gives two characters for code 1 (the "fi" ligature) and one for the rest.
const char *const A_UNICODE_FI =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /L def "
    "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <01> <00660069> endbfchar "
    "1 beginbfrange <20> <7E> <0020> endbfrange endcmap CMapName currentdict /CMap "
    "defineresource pop end end";

// Two-byte codes: a space is 03D9, a full stop 03DA, any other character its own code.
std::string hex2(const std::string &s) {
    std::string r;
    char b[8];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%04X", c == ' ' ? 0x3D9u : c == '.' ? 0x3DAu : unsigned(c));
        r += b;
    }
    return r;
}

std::string anchos_500() {
    std::string w;
    for (int i = 1; i <= 126; ++i)
        w += " 500";
    return w;
}

} // namespace

// Text in fonts whose advances are known only from the standard metrics, or whose codes do not
// give one character each, loses only the glyphs under the zones.
TEST(CensuraConserva, SoloLosGlifosBajoLaZona) {
    const std::string helvetica =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    const std::string ligadura =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FirstChar 1 /LastChar 126 "
        "/Widths [" +
        anchos_500() + "] /Encoding << /Differences [1 /fi] >> /ToUnicode 6 0 R >>";
    const Caso casos[] = {
        {"estándar por su nombre",
         hoja("BT /F1 12 Tf 20 160 Td (Datos del cliente) Tj 0 -20 Td (DNI 12345678Z y correo "
              "ana@ejemplo.es) Tj ET",
              "/Font << /F1 5 0 R >>", {{helvetica}}),
         "12345678Z",
         {"Datos del cliente", "DNI", "y correo ana@ejemplo.es"}},
        // An operator written inside the array, which viewers skip.
        {"operador dentro de TJ",
         hoja("BT /F1 12 Tf 20 160 Td [(Nombre: Ana) 0 Tc -250 (Ruiz) 0 Tc -250 (titular)] TJ ET",
              "/Font << /F1 5 0 R >>", {{helvetica}}),
         "Ruiz",
         {"Nombre: Ana", "titular"}},
        {"estándar en negrita y cursiva",
         hoja("BT /F1 11 Tf 20 160 Td (Nombre: Ana Ruiz, titular) Tj ET", "/Font << /F1 5 0 R >>",
              {{"<< /Type /Font /Subtype /Type1 /BaseFont /Times-BoldItalic >>"}}),
         "Ruiz",
         {"Nombre: Ana", ", titular"}},
        // PDFium lists one space for each run of them; a space code that names no glyph.
        {"espacios seguidos",
         hoja("BT /F1 12 Tf 20 160 Td (Nombre\002\040Ana   Ruiz  \002titular) Tj ET",
              "/Font << /F1 5 0 R >>",
              {{"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences "
                "[2 /space] >> >>"}}),
         "Ruiz",
         {"Nombre", "Ana", "titular"}},
        {"espacio sin glifo",
         hoja("BT /F1 12 Tf 20 160 Td (Palabras sin espacio entre ellas) Tj ET",
              "/Font << /F1 5 0 R >>",
              {{"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences "
                "[32 /.notdef] >> >>"}}),
         "Palabras",
         {"sin"}},
        // A composite font with a CMap of its own: one-byte codes for ASCII, two-byte codes
        // from 0x8000; CIDs from its ranges, widths by CID.
        {"CMap incrustado",
         hoja("BT /F1 12 Tf 20 160 Td (Cliente Ana Ruiz \200\101fin) Tj ET",
              "/Font << /F1 5 0 R >>",
              {{"<< /Type /Font /Subtype /Type0 /BaseFont /Courier /Encoding 6 0 R "
                "/DescendantFonts [7 0 R] /ToUnicode 8 0 R >>"},
               {"<< /Type /CMap /CMapName /Mixto >>",
                "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixto "
                "def 2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange "
                "2 begincidrange <20> <7E> 32 <8041> <8041> 200 endcidrange endcmap CMapName "
                "currentdict /CMap defineresource pop end end"},
               {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Courier /CIDSystemInfo << "
                "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 /W [200 [300]] "
                "/CIDToGIDMap /Identity /FontDescriptor 9 0 R >>"},
               {"<< >>",
                "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def "
                "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange "
                "1 beginbfrange <20> <7E> <0020> endbfrange 1 beginbfchar <8041> <002D> "
                "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end"},
               {"<< /Type /FontDescriptor /FontName /Courier /Flags 33 /FontBBox [0 -200 600 "
                "800] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>"}}),
         "Ruiz",
         {"Cliente Ana", "fin"}},
        // Two-byte space codes (a range with an array among them) in runs PDFium lists once.
        {"espacios de dos bytes",
         hoja("BT /F1 12 Tf 20 160 Td <" + hex2("Nombre  Ana Ruiz  titular.") + "> Tj ET",
              "/Font << /F1 5 0 R >>",
              {{"<< /Type /Font /Subtype /Type0 /BaseFont /Courier /Encoding /Identity-H "
                "/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>"},
               {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Courier /CIDSystemInfo << "
                "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 "
                "/CIDToGIDMap /Identity /FontDescriptor 8 0 R >>"},
               {"<< >>",
                "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def "
                "1 begincodespacerange <0000> <FFFF> endcodespacerange 2 beginbfrange <0041> "
                "<007A> <0041> <03D9> <03DA> [<0020> <002E>] endbfrange endcmap CMapName "
                "currentdict /CMap defineresource pop end end"},
               {"<< /Type /FontDescriptor /FontName /Courier /Flags 33 /FontBBox [0 -200 600 "
                "800] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>"}}),
         "Ruiz",
         {"Nombre", "Ana", "titular"}},
        // Outlined text: stroked, then filled at the same place; PDFium lists one of the two.
        {"trazo y relleno",
         hoja("BT /F1 14 Tf 1 Tr 20 160 Td (Nombre Ana Ruiz titular) Tj ET BT /F1 14 Tf 0 Tr "
              "20 160 Td (Nombre Ana Ruiz titular) Tj ET",
              "/Font << /F1 5 0 R >>", {{helvetica}}),
         "Ruiz",
         {"Nombre Ana", "titular"}},
        // What follows a removed word is drawn where it was, to the device pixel: readers add
        // the same advances as before.
        {"avances sumados como antes",
         hoja("BT 10 20 TD /F1 10 Tf (Words that should have spaces between them.) Tj ET",
              "/Font << /F1 5 0 R >>",
              {{"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"}}),
         "Words",
         {"that should have spaces between them."}},
        // Hebrew drawn last letter first, as producers write it: PDFium lists the line in
        // reading order.
        {"de derecha a izquierda",
         hoja("BT /F1 14 Tf 20 160 Td (cba fed ihg) Tj ET", "/Font << /F1 5 0 R >>",
              {{"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>"},
               {"<< >>", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName "
                         "/H def 1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange "
                         "<61> <7A> <05D0> endbfrange endcmap CMapName currentdict /CMap "
                         "defineresource pop end end"}}),
         "\u05d0\u05d1\u05d2",
         {"\u05d3\u05d4\u05d5", "\u05d6\u05d7\u05d8"}},
        // The font and size a graphics state sets stand until the next "Tf". (PDFium takes
        // the size but draws a stand-in with Helvetica's widths: Helvetica is the font on which
        // the readers agree.)
        {"fuente del estado gráfico",
         hoja("/F1 12 Tf /GS1 gs BT 20 160 Td (Nombre Ana Ruiz titular) Tj ET",
              "/Font << /F1 5 0 R >> /ExtGState << /GS1 << /Type /ExtGState /Font [6 0 R 14] >> >>",
              {{"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
               {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}}),
         "Ruiz",
         {"Nombre Ana", "titular"}},
        {"ligadura",
         hoja("BT /F1 12 Tf 20 160 Td (El o\\001cial guarda el secreto hoy) Tj ET",
              "/Font << /F1 5 0 R >>", {{ligadura}, {"<< >>", A_UNICODE_FI}}),
         "secreto",
         {"El oficial guarda el", "hoy"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = comprobar(c);
        EXPECT_EQ(r.informe.operadores_eliminados_enteros, 0u);
        EXPECT_GT(r.informe.glifos_eliminados, 0u);
    }
}

// A composite font through a predefined two-byte CMap and without /W: every glyph has the default
// width, so only the glyphs under the zone go. (Checked with PDFium alone: poppler reads that
// CMap only with its data package.)
TEST(CensuraConserva, CMapPredefinidoSinAnchos) {
    std::string codigos;
    for (char c : std::string("Nombre Ana Ruiz titular")) {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", unsigned(c));
        codigos += b;
    }
    auto pdf = hoja("BT /F1 12 Tf 20 160 Td <" + codigos + "> Tj ET", "/Font << /F1 5 0 R >>",
                    {{"<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPro-Regular /Encoding "
                      "/UniJIS-UCS2-H /DescendantFonts [6 0 R] >>"},
                     {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPro-Regular "
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 4 >> "
                      "/DW 1000 /FontDescriptor 7 0 R >>"},
                     {"<< /Type /FontDescriptor /FontName /KozMinPro-Regular /Flags 4 /FontBBox "
                      "[0 -120 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 740 "
                      "/StemV 80 >>"}});
    const auto &api = plumara_core::pdfium();
    auto zonas = censura::buscar(api, pdf, "Ruiz", {}, false, true);
    ASSERT_EQ(zonas.size(), 1u);
    auto r = censura::aplicar(api, censura::marcar(pdf, zonas, {{0, 0, 0}, std::nullopt, 9}, ""));
    EXPECT_EQ(r.informe.operadores_eliminados_enteros, 0u);
    EXPECT_EQ(r.informe.glifos_eliminados, 4u);
    for (const char *w : {"Nombre", "Ana", "titular"})
        EXPECT_EQ(censura::buscar(api, r.bytes, w, {}, false, true).size(), 1u) << w;
    EXPECT_TRUE(censura::buscar(api, r.bytes, "Ruiz", {}, false, false).empty());
    EXPECT_EQ(qpdf_check(r.bytes), 0);
}

// Content that saves the graphics state and never restores it (a scale left in force at its end):
// the box is still drawn over the zone, not in the content's scaled space.
TEST(CensuraConserva, ElRecuadroVaSobreLaZonaAunqueElContenidoNoRestaureSuEstado) {
    Caso c{"escala sin restaurar",
           hoja("q 0.5 0 0 0.5 0 0 cm q BT /F1 24 Tf 40 300 Td (Nombre Ana Ruiz titular) Tj ET",
                "/Font << /F1 5 0 R >>",
                {{"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}}),
           "Ruiz",
           {"Nombre Ana", "titular"}};
    comprobar(c);
}

// A font whose ascent and descent reach far beyond its glyphs: the loose boxes of a line cross
// into the lines above and below, whose letters stay.
TEST(CensuraConserva, LasLineasVecinasSeQuedan) {
    Caso c{"ascenso y descenso grandes",
           hoja("BT /F1 20 Tf 20 150 Td 0 -20 TD (Desde la) Tj T* (Dictadura) Tj T* (a la "
                "Democracia) Tj ET",
                "/Font << /F1 5 0 R >>",
                {{"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FirstChar 1 /LastChar "
                  "126 /Widths [" +
                  anchos_500() + "] /FontDescriptor 6 0 R >>"},
                 {"<< /Type /FontDescriptor /FontName /Times-Roman /Flags 34 /FontBBox [0 -450 "
                  "1000 1150] /ItalicAngle 0 /Ascent 1150 /Descent -450 /CapHeight 700 /StemV 80 "
                  ">>"}}),
           "Dictadura",
           {"Desde la", "a la Democracia"}};
    comprobar(c);
}

// What cannot be mapped still goes whole, and the report names the text outside the zone that
// went with it.
TEST(CensuraConserva, LoQueSeVaEnteroSeAvisa) {
    Caso c{"CMap predefinido",
           hoja("BT /F1 12 Tf 20 160 Td (Hola Mundo) Tj ET 0 0 0 rg BT /F2 12 Tf 20 120 Td "
                "(otra linea) Tj ET",
                "/Font << /F1 5 0 R /F2 6 0 R >>",
                {{"<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /90ms-RKSJ-H "
                  "/DescendantFonts [7 0 R] >>"},
                 {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                 {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo "
                  "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 8 0 R "
                  ">>"},
                 {"<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [0 -141 "
                  "1000 859] /ItalicAngle 0 /Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 "
                  ">>"}}),
           "Mundo",
           {"otra linea"},
           "página 1: un texto que cruzaba una zona se ha quitado entero, y con él «Hola», que "
           "estaba fuera"};
    const auto &api = plumara_core::pdfium();
    auto zonas = censura::buscar(api, c.pdf, c.secreto, {}, false, true);
    ASSERT_EQ(zonas.size(), 1u);
    auto r = censura::aplicar(api, censura::marcar(c.pdf, zonas, {{0, 0, 0}, std::nullopt, 9}, ""));
    EXPECT_EQ(r.informe.operadores_eliminados_enteros, 1u);
    EXPECT_EQ(r.informe.avisos, std::vector<std::string>{c.aviso});
    EXPECT_EQ(texto_de_pagina(r.bytes, 1), "otra linea");
}

// Text drawn as a clip with a fill painted through it: the fill stays within the glyphs that are
// left, and within nothing outside the zones when none is left.
TEST(CensuraConserva, ElTextoQueRecortaSigueRecortando) {
    const std::string helvetica =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    const std::string visible = " BT /F1 12 Tf 20 40 Td (Texto visible) Tj ET";
    const Caso casos[] = {
        {"todo el recorte bajo la zona",
         hoja("q BT /F1 30 Tf 7 Tr 20 120 Td (waves) Tj ET 0 0 1 rg 0 0 300 200 re f Q" + visible,
              "/Font << /F1 5 0 R >>", {{helvetica}}),
         "waves",
         {"Texto visible"}},
        {"parte del recorte",
         hoja(
             "q 2 0 0 2 10 10 cm BT /F1 15 Tf 5 Tr 5 50 Td (olas y mar) Tj ET 1 0 0 rg 0 0 150 100 "
             "re f Q" +
                 visible,
             "/Font << /F1 5 0 R >>", {{helvetica}}),
         "olas",
         {"y mar", "Texto visible"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        comprobar(c);
    }
}

// A form and a Type 3 font without resources of their own draw with the page's: the names they
// use (a blend mode, a font, a transparency) stay in the page's resources after the redaction.
TEST(CensuraConserva, LoQueUsaLosRecursosDeLaPaginaLosConserva) {
    const std::string helvetica =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    const std::string tipo3 =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 "
        "0 0] /CharProcs << /cuadro 9 0 R >> /Encoding << /Differences [65 /cuadro] >> "
        "/FirstChar 65 /LastChar 65 /Widths [1000] >>";
    const Caso casos[] = {
        {"forma",
         hoja("BT /F1 12 Tf 20 150 Td (Cliente Ana Ruiz) Tj ET q 1 0 0 1 20 40 cm /Fm Do Q",
              "/Font << /F1 5 0 R /F2 8 0 R >> /ExtGState << /GS1 6 0 R >> /XObject << /Fm 7 0 "
              "R >>",
              {{helvetica},
               {"<< /Type /ExtGState /BM /Multiply /ca 0.3 >>"},
               {"<< /Type /XObject /Subtype /Form /BBox [0 0 200 60] >>",
                "q /GS1 gs 1 0 0 rg 0 0 150 20 re f Q BT /F2 10 Tf 0 30 Td (Pie de pagina) Tj ET"},
               {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}}),
         "Ruiz",
         {"Cliente Ana", "Pie de pagina"}},
        {"fuente de tipo 3",
         hoja("BT /F1 12 Tf 20 150 Td (Cliente Ana Ruiz) Tj ET BT /T3 20 Tf 20 40 Td (AAA) Tj ET",
              "/Font << /F1 5 0 R /T3 6 0 R >> /ExtGState << /GS1 7 0 R >>",
              {{helvetica},
               {tipo3},
               {"<< /Type /ExtGState /ca 0.3 >>"},
               {"<< >>", ""}, // unused: the glyph below is object 9
               {"<< >>", "1000 0 0 0 1000 1000 d1 /GS1 gs 0 0 1000 1000 re f"}}),
         "Ruiz",
         {"Cliente Ana"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        comprobar(c);
    }
}

// A word broken by a hyphen at a line end: both parts go, the rest of both lines stays.
TEST(CensuraConserva, LaPalabraPartidaSeVaEntera) {
    auto r = comprobar({"guion al final de la línea",
                        pdf_con_textos({"la ide-\nology del caso"}),
                        "ideology",
                        {"la", "del caso"}});
    auto texto = texto_de_pagina(r.bytes, 1);
    EXPECT_EQ(texto.find("ide"), std::string::npos) << texto;
    EXPECT_EQ(texto.find("ology"), std::string::npos) << texto;
}

// The same text in a note and a field value is reported, page named; a zone over one widget of
// a field with several removes that widget only, and a field left without widgets.
TEST(CensuraConserva, NotasCamposYWidgets) {
    auto widget = [](const char *rect, const char *extra = "") {
        return std::string("<< /Type /Annot /Subtype /Widget /Rect [") + rect + "] /P 3 0 R " +
               extra + " >>";
    };
    Caso c{"nota, campo y botón de tres widgets",
           hoja("BT /F1 12 Tf 20 160 Td (Cliente Ana Ruiz) Tj ET", "/Font << /F1 5 0 R >>",
                {{"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                 {"<< /Type /Annot /Subtype /Text /Rect [200 20 220 40] /Contents (nota sobre "
                  "Ruiz) >>"},
                 // Hidden: the search does not see it, only the value stays in the file.
                 {widget("200 60 290 80", "/F 2 /FT /Tx /T (titular) /V (Ana Ruiz)")},
                 {"<< /FT /Btn /Ff 65536 /T (boton) /Kids [9 0 R 10 0 R 11 0 R] >>"},
                 {widget("90 158 100 170", "/Parent 8 0 R")},
                 {widget("200 100 220 120", "/Parent 8 0 R")},
                 {widget("240 100 260 120", "/Parent 8 0 R")},
                 {widget("100 158 105 170", "/FT /Btn /Ff 65536 /T (solo)")}},
                "/Annots [6 0 R 7 0 R 9 0 R 10 0 R 11 0 R 12 0 R]",
                "/AcroForm << /Fields [7 0 R 8 0 R 12 0 R] >>"),
           "Ruiz",
           {"Cliente Ana"}};
    // The note and the field value keep the text: the report says so, nothing there changes.
    auto r = comprobar(c, false);
    EXPECT_EQ(r.informe.anotaciones_eliminadas, 2u);
    for (const char *a : {"página 1: un texto censurado aparece también en el contenido de una "
                          "anotación",
                          "página 1: un texto censurado aparece también en el valor del campo "
                          "«titular»"})
        EXPECT_NE(std::find(r.informe.avisos.begin(), r.informe.avisos.end(), a),
                  r.informe.avisos.end())
            << a;
    auto d = plumara_core::DocumentoObjetos::leer(r.bytes);
    auto campos = d.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields");
    ASSERT_EQ(campos.getArrayNItems(), 2);
    EXPECT_EQ(campos.getArrayItem(1).getKey("/T").getStringValue(), "boton");
    EXPECT_EQ(campos.getArrayItem(1).getKey("/Kids").getArrayNItems(), 2);
    EXPECT_EQ(QPDFObjectHandle(d.qpdf().getAllPages()[0]).getKey("/Annots").getArrayNItems(), 4);
}

// A form drawn across a zone loses only what lies under the zone, in a copy made for that
// placement; nested forms and forms moved by their /Matrix too. The form itself, which another
// page still draws, keeps everything.
TEST(CensuraConserva, LosBloquesSoloPierdenLoQueCubreLaZona) {
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // Page 3 draws 5 (text and a blue bar) and 8 (which draws 5 again, scaled); page 9 draws 5.
    auto forma = [](const std::string &matriz, const std::string &recursos,
                    const std::string &flujo) {
        return Objeto("<< /Type /XObject /Subtype /Form /BBox [0 -40 200 20] /Matrix [" + matriz +
                          "] /Resources << " + recursos + " >> >>",
                      flujo);
    };
    auto pdf = pdf_objetos({
        {"<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /XObject << /Fm0 5 "
         "0 R /Fm1 8 0 R >> /Font << /F1 6 0 R >> >> /Contents 4 0 R >>"},
        {"<< >>", "q 1 0 0 1 20 150 cm /Fm0 Do Q q /Fm1 Do Q BT /F1 12 Tf 20 20 Td (Pie de pagina) "
                  "Tj ET"},
        forma("1 0 0 1 0 10", "/Font << /F1 6 0 R >>",
              "BT /F1 12 Tf 0 0 Td (Cliente Ana Ruiz titular) Tj ET 0 0 1 rg 0 -30 150 8 re f"),
        {helvetica},
        {"<< >>", "q 1 0 0 1 10 60 cm /Fm0 Do Q"},
        forma("0.8 0 0 0.8 30 0", "/XObject << /Fm0 5 0 R >>", "q /Fm0 Do Q"),
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /XObject << /Fm0 5 "
         "0 R >> >> /Contents 7 0 R >>"},
    });
    const auto &api = plumara_core::pdfium();
    std::vector<censura::Zona> zonas;
    for (auto &z : censura::buscar(api, pdf, "Ruiz", {}, false, true))
        if (z.pagina == 0)
            zonas.push_back(std::move(z));
    ASSERT_EQ(zonas.size(), 2u);
    std::vector<censura::Caja> cajas;
    for (const auto &z : zonas)
        cajas.insert(cajas.end(), z.cajas.begin(), z.cajas.end());
    auto r = censura::aplicar(api, censura::marcar(pdf, zonas, {{0, 0, 0}, std::nullopt, 9}, ""));
    EXPECT_EQ(r.informe.imagenes_eliminadas, 0u);
    EXPECT_EQ(r.informe.operadores_eliminados_enteros, 0u);
    EXPECT_EQ(r.informe.glifos_eliminados, 8u);
    EXPECT_TRUE(r.informe.avisos.empty());

    CarpetaTemporal t;
    escribir(t / "antes.pdf", pdf);
    escribir(t / "despues.pdf", r.bytes);
    auto pagina = [&](const char *n) {
        return herramienta(
            {"pdftotext", "-f", n, "-l", n, "-enc", "UTF-8", (t / "despues.pdf").string(), "-"});
    };
    auto uno = pagina("1");
    EXPECT_EQ(uno.find("Ruiz"), std::string::npos) << uno;
    for (const char *w : {"Cliente Ana", "titular", "Pie de pagina"})
        EXPECT_NE(uno.find(w), std::string::npos) << w << " en " << uno;
    EXPECT_NE(pagina("2").find("Cliente Ana Ruiz titular"), std::string::npos);
    EXPECT_EQ(pixeles_cambiados_fuera(imagen(t / "antes.pdf", t, "a"),
                                      imagen(t / "despues.pdf", t, "b"), cajas),
              0u);
    EXPECT_EQ(qpdf_check(r.bytes), 0);
}

// A rule that crosses a zone (an underline, a strike-through in two segments, a filled bar)
// loses only the part under the zone, also where the matrix turns the page a quarter.
TEST(CensuraConserva, LasReglasSoloPierdenLoQueCubreLaZona) {
    const std::string fuente = "/Font << /F1 5 0 R >>";
    const std::vector<Objeto> helvetica = {
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}};
    const std::string texto = "BT /F1 12 Tf 20 160 Td (Pagar a Ana Ruiz hoy mismo) Tj ET ";
    const Caso casos[] = {
        {"subrayado trazado",
         hoja(texto + "0.8 w 20 158.5 m 190 158.5 l S", fuente, helvetica),
         "Ruiz",
         {"Pagar a Ana", "hoy mismo"}},
        {"tachado en varios tramos",
         hoja(texto + "1 0 0 RG 1.5 w 15 164 m 100 164.5 l 190 164 l S", fuente, helvetica),
         "Ruiz",
         {"Pagar a Ana", "hoy mismo"}},
        {"subrayado relleno",
         hoja(texto + "0 0 1 rg 20 158 170 1.2 re f", fuente, helvetica),
         "Ruiz",
         {"Pagar a Ana", "hoy mismo"}},
        {"barra girada",
         hoja(texto + "q 0 1 -1 0 300 0 cm 0 0 1 rg 158 110 1.2 170 re f Q", fuente, helvetica),
         "Ruiz",
         {"Pagar a Ana", "hoy mismo"}},
        {"barra de cuatro lados",
         hoja(texto + "0 0 1 rg 20 158 m 190 158 l 190 159.2 l 20 159.2 l h f", fuente, helvetica),
         "Ruiz",
         {"Pagar a Ana", "hoy mismo"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = comprobar(c);
        EXPECT_GT(r.informe.trazados_eliminados, 0u);
    }
    // A shaded box with round corners behind the line is no small mark of the word beside it,
    // though the word is written large elsewhere on the page: it stays whole under the black box.
    const std::string redondeado = "0.8 g 20 150 m 210 150 l 215 150 215 155 215 160 c 215 175 l "
                                   "215 180 210 180 205 180 c 20 180 l 15 180 15 175 15 170 c "
                                   "15 155 l 15 150 20 150 20 150 c h f 0 g ";
    auto fondo = comprobar(
        {"fondo redondeado",
         hoja(redondeado + texto + "BT /F1 40 Tf 20 40 Td (Ruiz) Tj ET", fuente, helvetica),
         "Ruiz",
         {"Pagar a Ana", "hoy mismo"},
         "página 1: un trazado que cruza una zona se ha conservado bajo el recuadro"});
    EXPECT_EQ(fondo.informe.trazados_eliminados, 0u);
}

// An annotation over a zone stays when it can lose only what lies under the zone: its appearance
// is redacted in a copy and draws nothing inside the zone; a link that the zone covers only in
// part stays. One whose own texts hold the redacted word, one whose appearance shows text, a
// link that is mostly the word and an entry that is no annotation at all go.
TEST(CensuraConserva, LasAnotacionesSoloPierdenLoQueCubreLaZona) {
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string linea = "BT /F1 12 Tf 20 160 Td (Cliente Ana Ruiz titular) Tj ET";
    // A square drawn round the whole line with a small mark inside the zone and a band along its
    // edge (which a clip drawn along that edge would smooth a second time); a link over the
    // line, and one round it whose target names the redacted word (it loses the target only).
    Caso quedan{"cuadro y enlaces",
                hoja(linea, "/Font << /F1 5 0 R >>",
                     {{helvetica},
                      {"<< /Type /Annot /Subtype /Square /Rect [10 150 200.7 180] /AP << /N 7 0 R "
                       ">> >>"},
                      {"<< /Type /XObject /Subtype /Form /BBox [0 0 190.7 30] >>",
                       "1 0 0 RG 2 w 2 2 186 26 re S 0 0 1 rg 80 12 10 4 re f 185 0 5.7 30 re f"},
                      {"<< /Type /Annot /Subtype /Link /Rect [18 155 170 175] /Border [0 0 1] /A "
                       "<< /S /URI /URI (http://ejemplo.es/clientes) >> >>"},
                      {"<< /Type /Annot /Subtype /Link /Rect [12 148 190 182] /Border [0 0 2] /C "
                       "[0 0 1] /A 10 0 R >>"},
                      {"<< /S /URI /URI (http://ejemplo.es/ruiz) >>"}},
                     "/Annots [6 0 R 8 0 R 9 0 R]"),
                "Ruiz",
                {"Cliente Ana", "titular"},
                "página 1: un enlace que llevaba a un texto censurado se queda sin destino"};
    auto r = comprobar(quedan);
    EXPECT_EQ(r.informe.anotaciones_eliminadas, 0u);
    EXPECT_EQ(r.informe.trazados_eliminados, 1u);
    auto enlaces = plumara_core::DocumentoObjetos::leer(r.bytes);
    auto annots = QPDFObjectHandle(enlaces.qpdf().getAllPages()[0]).getKey("/Annots");
    ASSERT_EQ(annots.getArrayNItems(), 3);
    EXPECT_TRUE(annots.getArrayItem(1).hasKey("/A"));
    EXPECT_FALSE(annots.getArrayItem(2).hasKey("/A"));

    // Drawings without an appearance, which viewers draw from their keys, are drawn by the engine
    // and then lose what lies under the zone. Viewers draw an ink from its points wherever its
    // rectangle lies: a stroke outside the rectangle stays, and one whose rectangle alone
    // reaches the zone is left as it is.
    const std::vector<Objeto> sin_apariencia = {
        {helvetica},
        {"<< /Type /Annot /Subtype /Square /Rect [60 140 190 190] /C [0 0 1] /BS << /W 3 >> >>"},
        {"<< /Type /Annot /Subtype /Ink /Rect [10 158 200 172] /InkList [[15 165 195 165]] /C "
         "[1 0 0] /BS << /W 2 >> >>"},
        {"<< /Type /Annot /Subtype /Ink /Rect [10 158 200 172] /InkList [[15 165 195 165] [20 "
         "110 190 110]] /C [1 0 0] /BS << /W 2 >> >>"},
        {"<< /Type /Annot /Subtype /Ink /Rect [10 158 200 172] /InkList [[20 110 190 110]] /C "
         "[1 0 0] /BS << /W 2 >> >>"}};
    auto cuadro =
        comprobar({"rectángulo sin apariencia",
                   hoja(linea, "/Font << /F1 5 0 R >>", sin_apariencia, "/Annots [6 0 R]"),
                   "Ruiz",
                   {"Cliente Ana", "titular"}});
    EXPECT_EQ(cuadro.informe.anotaciones_eliminadas, 0u);
    // pdftoppm ends the strokes it draws for the keys square, the engine's round, which is all
    // that changes outside the zone where the engine draws them.
    struct Trazo {
        const char *annots;
        bool dibujado;
        size_t pixeles;
    };
    for (const auto &c : std::vector<Trazo>{{"/Annots [7 0 R]", true, 4},
                                            {"/Annots [8 0 R]", true, 8},
                                            {"/Annots [9 0 R]", false, 0}}) {
        SCOPED_TRACE(c.annots);
        auto trazo = hoja(linea, "/Font << /F1 5 0 R >>", sin_apariencia, c.annots);
        auto zonas_trazo = censura::buscar(plumara_core::pdfium(), trazo, "Ruiz", {}, false, true);
        ASSERT_EQ(zonas_trazo.size(), 1u);
        auto con_trazo =
            censura::aplicar(plumara_core::pdfium(),
                             censura::marcar(trazo, zonas_trazo, {{0, 0, 0}, std::nullopt, 9}, ""));
        EXPECT_EQ(con_trazo.informe.anotaciones_eliminadas, 0u);
        CarpetaTemporal t;
        escribir(t / "antes.pdf", trazo);
        escribir(t / "despues.pdf", con_trazo.bytes);
        EXPECT_LE(pixeles_cambiados_fuera(imagen(t / "antes.pdf", t, "a"),
                                          imagen(t / "despues.pdf", t, "b"), zonas_trazo[0].cajas),
                  c.pixeles);
        auto ap = plumara_core::DocumentoObjetos::leer(con_trazo.bytes);
        auto annots_trazo = QPDFObjectHandle(ap.qpdf().getAllPages()[0]).getKey("/Annots");
        ASSERT_EQ(annots_trazo.getArrayNItems(), 1);
        EXPECT_EQ(annots_trazo.getArrayItem(0).getKey("/AP").getKey("/N").isStream(), c.dibujado);
    }

    Caso van{"nota, texto libre, enlace sobre la palabra y una referencia rota",
             hoja(linea, "/Font << /F1 5 0 R >>",
                  {{helvetica},
                   {"<< /Type /Annot /Subtype /Text /Rect [100 155 120 175] /Contents (sobre "
                    "Ruiz) >>"},
                   {"<< /Type /Annot /Subtype /FreeText /Rect [90 150 140 180] /AP << /N 8 0 R "
                    ">> >>"},
                   {"<< /Type /XObject /Subtype /Form /BBox [0 0 50 30] /Resources << /Font << "
                    "/F1 5 0 R >> >> >>",
                    "BT /F1 8 Tf 2 2 Td (nota) Tj ET"},
                   {"<< /Type /Annot /Subtype /Link /Rect [84 158 110 172] /A << /S /URI /URI "
                    "(http://ejemplo.es/) >> >>"}},
                  "/Annots [6 0 R 7 0 R 9 0 R 40 0 R]"),
             "Ruiz",
             {"Cliente Ana", "titular"}};
    const auto &api = plumara_core::pdfium();
    auto zonas = censura::buscar(api, van.pdf, van.secreto, {}, false, true);
    ASSERT_EQ(zonas.size(), 1u);
    auto q =
        censura::aplicar(api, censura::marcar(van.pdf, zonas, {{0, 0, 0}, std::nullopt, 9}, ""));
    EXPECT_EQ(q.informe.anotaciones_eliminadas, 3u);
    auto d = plumara_core::DocumentoObjetos::leer(q.bytes);
    EXPECT_EQ(QPDFObjectHandle(d.qpdf().getAllPages()[0]).getKey("/Annots").getArrayNItems(), 0);
    auto texto = texto_de_pagina(q.bytes, 1);
    EXPECT_EQ(texto.find("Ruiz"), std::string::npos) << texto;
    EXPECT_NE(texto.find("titular"), std::string::npos) << texto;
    EXPECT_EQ(qpdf_check(q.bytes), 0);
}

// `pdf` with `zona` of page 1 redacted, written to t / "despues.pdf": its one image redrawn, none
// removed, and no pixel outside the zone changed (pdftoppm).
censura::Aplicada imagen_redibujada(const Bytes &pdf, const censura::Caja &zona,
                                    const CarpetaTemporal &t) {
    auto r =
        censura::aplicar(plumara_core::pdfium(), censura::marcar(pdf, {{0, {zona}, std::nullopt}},
                                                                 {{0, 0, 0}, std::nullopt, 9}, ""));
    EXPECT_EQ(r.informe.imagenes_eliminadas, 0u);
    EXPECT_EQ(r.informe.imagenes_modificadas, 1u);
    escribir(t / "antes.pdf", pdf);
    escribir(t / "despues.pdf", r.bytes);
    EXPECT_EQ(pixeles_cambiados_fuera(imagen(t / "antes.pdf", t, "a"),
                                      imagen(t / "despues.pdf", t, "b"), {zona}),
              0u);
    return r;
}

// A black and white scan (one bit a pixel, fax-coded as tiff2pdf writes it, or raw) keeps its
// picture outside the zone and loses it inside, still one bit a pixel.
TEST(CensuraConserva, LosEscaneosEnBlancoYNegroSoloPierdenLaZona) {
    // A 200 × 100 chequered picture, black where a bit is 1 (PBM's sense).
    std::string filas;
    for (uint32_t y = 0; y < 100; ++y)
        for (uint32_t x = 0; x < 200; x += 8) {
            unsigned v = 0;
            for (uint32_t k = 0; k < 8; ++k)
                v = (v << 1) | (((x + k) / 10 + y / 10) % 2 == 0 && y > 20 && y < 80 ? 1u : 0u);
            filas += static_cast<char>(v);
        }
    CarpetaTemporal t;
    std::string pbm = "P4\n200 100\n" + filas;
    escribir(t / "e.pbm", Bytes(pbm.begin(), pbm.end()));
    herramienta(
        {"ppm2tiff", "-c", "g4", "-R", "72", (t / "e.pbm").string(), (t / "e.tif").string()});
    herramienta({"tiff2pdf", "-o", (t / "fax.pdf").string(), (t / "e.tif").string()});
    auto fax = leer(t / "fax.pdf");
    std::string g4;
    auto d = plumara_core::DocumentoObjetos::leer(fax);
    for (auto &o : d.qpdf().getAllObjects())
        if (o.isStream() && o.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
            auto b = o.getRawStreamData();
            g4.assign(reinterpret_cast<const char *>(b->getBuffer()), b->getSize());
        }
    ASSERT_FALSE(g4.empty());
    // One-dimensional codes with end-of-line codes, as a fax machine sends them: the strip
    // ppm2tiff writes right after the TIFF header.
    herramienta(
        {"ppm2tiff", "-c", "g3", "-r", "100", (t / "e.pbm").string(), (t / "g3.tif").string()});
    auto volcado = herramienta({"tiffdump", (t / "g3.tif").string()});
    auto tif = leer(t / "g3.tif");
    auto en = volcado.find("StripByteCounts (279) LONG (4) 1<");
    ASSERT_NE(en, std::string::npos) << volcado;
    ASSERT_NE(volcado.find("StripOffsets (273) LONG (4) 1<8>"), std::string::npos) << volcado;
    size_t largo = std::stoul(volcado.substr(en + 33));
    ASSERT_LE(8 + largo, tif.size());
    std::string g3(tif.begin() + 8, tif.begin() + 8 + static_cast<long>(largo));
    // The same codes without their end-of-line codes (eleven 0 bits and a 1, which no run's code
    // holds), as PDF writers may send them.
    std::string bits, sin_fin;
    for (unsigned char c : g3)
        for (int k = 7; k >= 0; --k)
            bits += (c >> k) & 1 ? '1' : '0';
    for (size_t i = 0; (i = bits.find("000000000001", i)) != std::string::npos;)
        bits.erase(i, 12);
    bits.append((8 - bits.size() % 8) % 8, '0');
    for (size_t i = 0; i < bits.size(); i += 8)
        sin_fin += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
    auto escaneo = [&](const std::string &dic, const std::string &datos) {
        return hoja("q 200 0 0 100 50 50 cm /Im0 Do Q", "/XObject << /Im0 5 0 R >>",
                    {{"<< /Type /XObject /Subtype /Image /Width 200 /Height 100 /ColorSpace "
                      "/DeviceGray /BitsPerComponent 1 " +
                          dic + " >>",
                      datos}});
    };
    struct Caso {
        const char *nombre;
        Bytes pdf;
        censura::Caja zona; // tiff2pdf's page is the picture's size
    };
    const Caso casos[] = {
        {"como lo escribe tiff2pdf", fax, {50, 30, 110, 80}},
        {"negro en 1 y la escala invertida",
         escaneo("/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 200 /BlackIs1 true >> "
                 "/Decode [1 0]",
                 g4),
         {100, 80, 160, 130}},
        {"grupo 3 con fines de línea",
         escaneo("/Filter /CCITTFaxDecode /DecodeParms << /K 0 /Columns 200 >>", g3),
         {100, 80, 160, 130}},
        {"grupo 3 sin fines de línea",
         escaneo("/Filter /CCITTFaxDecode /DecodeParms << /K 0 /Columns 200 >>", sin_fin),
         {100, 80, 160, 130}},
        {"sin filtro", escaneo("/Decode [1 0]", filas), {100, 80, 160, 130}},
    };
    const auto &api = plumara_core::pdfium();
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = imagen_redibujada(c.pdf, c.zona, t);
        // Still one bit of grey, and black wherever the zone covers it.
        auto lista = herramienta({"pdfimages", "-list", (t / "despues.pdf").string()});
        EXPECT_NE(lista.find("gray    1   1"), std::string::npos) << lista;
        auto q = plumara_core::DocumentoObjetos::leer(r.bytes);
        for (auto &o : q.qpdf().getAllObjects())
            if (o.isStream() && o.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
                auto img = plumara_core::optimizar::decodificar_bitonal(q.qpdf(), o.getObjGen());
                ASSERT_TRUE(img);
                EXPECT_EQ(img->pixeles[50 * 200 + 100], 0); // (100, 50) of the picture
            }
        EXPECT_EQ(qpdf_check(r.bytes), 0);
    }

    // Damaged codes are not redrawn as libtiff guesses them: the picture goes whole, as an image
    // that cannot be edited, and the report says so.
    auto danado = escaneo("/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 200 >>",
                          g4.substr(0, g4.size() / 2));
    auto r =
        censura::aplicar(api, censura::marcar(danado, {{0, {{100, 80, 160, 130}}, std::nullopt}},
                                              {{0, 0, 0}, std::nullopt, 9}, ""));
    EXPECT_EQ(r.informe.imagenes_eliminadas, 1u);
    EXPECT_EQ(r.informe.imagenes_modificadas, 0u);
    EXPECT_EQ(r.informe.avisos.size(), 1u);
}

// A palette image keeps its colours outside the zone and is black inside: its indices are looked
// up and written out as grey or RGB samples, its soft mask (of any size, one bit or eight) redrawn
// by the same rule; an image's stencil mask paints it under the zone, a colour key stays.
TEST(CensuraConserva, LasImagenesConPaletaOMascaraSoloPierdenLaZona) {
    // Indices packed `bits` to a sample, rows padded to whole bytes: vertical bands of the four
    // colours, 10 pixels each, over 40 × 20.
    auto indices = [](int bits) {
        std::string r;
        for (int y = 0; y < 20; ++y) {
            unsigned acumulado = 0;
            int llenos = 0;
            for (int x = 0; x < 40; ++x) {
                acumulado = (acumulado << bits) | static_cast<unsigned>((x / 10) % (1 << bits));
                llenos += bits;
                if (llenos == 8)
                    r += static_cast<char>(acumulado), acumulado = 0, llenos = 0;
            }
            if (llenos > 0)
                r += static_cast<char>(acumulado << (8 - llenos));
        }
        return r;
    };
    auto foto = [](const std::string &dic, const std::string &datos,
                   std::vector<prueba::Objeto> mas = {}) {
        std::vector<prueba::Objeto> o = {
            {"<< /Type /XObject /Subtype /Image /Width 40 /Height 20 " + dic + " >>", datos}};
        o.insert(o.end(), mas.begin(), mas.end());
        return hoja("q 200 0 0 100 50 50 cm /Im0 Do Q", "/XObject << /Im0 5 0 R >>", o);
    };
    const std::string rgb = "<FF0000 00FF00 0000FF FFFF00>";
    // 40 × 20 RGB: blue on the left half, yellow on the right.
    std::string bandas;
    for (int i = 0; i < 40 * 20; ++i)
        bandas += i % 40 < 20 ? "\x33\x66\xCC" : "\xFF\xCC\x11";
    const std::string mascara(8 * 8, '\xF0'); // 60 × 8, one bit: left half of each byte opaque
    struct Caso {
        const char *nombre;
        Bytes pdf;
        const char *lista; // what pdfimages -list says of the redrawn picture
    };
    const Caso casos[] = {
        {"dos bits en RGB, comprimida",
         foto("/ColorSpace [/Indexed /DeviceRGB 3 " + rgb +
                  "] /BitsPerComponent 2 /Filter /FlateDecode",
              prueba::desinflado(indices(2))),
         "rgb     3   8"},
        {"ocho bits en gris, la tabla en un flujo",
         foto("/ColorSpace [/Indexed /DeviceGray 2 6 0 R] /BitsPerComponent 8",
              [] {
                  std::string r;
                  for (int y = 0; y < 20; ++y)
                      for (int x = 0; x < 40; ++x)
                          r += static_cast<char>(std::min(x / 10, 2));
                  return r;
              }(),
              {{"<< >>", "\x20\x80\xD0"}}),
         "gray    1   8"},
        {"un bit con una máscara suave de otro tamaño",
         foto("/ColorSpace [/Indexed /DeviceRGB 1 <3366CC FFCC00>] /BitsPerComponent 1 /SMask 6 "
              "0 R",
              indices(1),
              {{"<< /Type /XObject /Subtype /Image /Width 60 /Height 8 /ColorSpace /DeviceGray "
                "/BitsPerComponent 1 >>",
                mascara}}),
         "rgb     3   8"},
        // A stencil mask of 80 × 40 that paints the left half: under the zone it paints all.
        {"RGB con una máscara de estarcido",
         foto("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask 6 0 R", bandas,
              {{"<< /Type /XObject /Subtype /Image /ImageMask true /Width 80 /Height 40 >>",
                [] {
                    std::string r;
                    for (int y = 0; y < 40; ++y)
                        r += std::string(5, '\x00') + std::string(5, '\xFF');
                    return r;
                }()}}),
         "rgb     3   8"},
        // Colour-key masking leaves the yellow half unpainted, outside the zone as before.
        {"RGB con una clave de color",
         foto("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [250 255 200 210 0 20]", bandas),
         "rgb     3   8"},
    };
    // On whole pixels of the picture and of the mask.
    const censura::Caja zona{100, 75, 160, 125};
    CarpetaTemporal t;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = imagen_redibujada(c.pdf, zona, t);
        auto lista = herramienta({"pdfimages", "-list", (t / "despues.pdf").string()});
        EXPECT_NE(lista.find(c.lista), std::string::npos) << lista;
        EXPECT_EQ(lista.find("index"), std::string::npos) << lista;
        // Black at the picture's (20, 10), which the zone covers.
        auto q = plumara_core::DocumentoObjetos::leer(r.bytes);
        int vistas = 0;
        for (auto &o : q.qpdf().getAllObjects())
            if (o.isStream() && o.getDict().getKey("/Width").isInteger() &&
                o.getDict().getKey("/Width").getIntValue() == 40) {
                auto img = plumara_core::optimizar::decodificar(q.qpdf(), o.getObjGen());
                ASSERT_TRUE(img);
                EXPECT_EQ(img->pixeles[(10 * 40 + 20) * img->n()], 0);
                ++vistas;
            }
        EXPECT_EQ(vistas, 1);
        EXPECT_EQ(qpdf_check(r.bytes), 0);
    }
}

} // namespace prueba_censura_conserva
