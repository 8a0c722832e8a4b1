/*
 * Exercises redaction on small PDFs built in memory, from marking zones to the rewritten page.
 * Most tests build a one-page document with una_hoja, mark and apply boxes through aplicar, then
 * parse the result again with contenido_de and compare operators, report counters and qpdf's exit
 * status. Because the output is parsed and written back one operation at a time, expected strings
 * follow the writer's layout and not the spelling of the source. Marking, reading marks,
 * verification and font reading are also called on their own. Zone pages count from 0, while error
 * messages and the content reader count from 1.
 */
#include "censura_prueba.h"
#include "motor/censura.h"
#include "motor/contenido.h"
#include "motor/pdfium.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

namespace prueba_censura {

using namespace prueba;
namespace censura = plumara_core::censura;

namespace {

// Black fill, no overlay text, size 9. With no text set, the tests that use it look at what was
// removed and not at what was painted on top.
const censura::Apariencia NEGRO{{0, 0, 0}, std::nullopt, 9};

// Objects are numbered by their place in the list: 1 catalog, 2 page tree, 3 page, 4 content
// stream, 5 Courier. Whatever comes in `otros` therefore starts at 6, and the references that
// callers write in `fuentes` and `extra` depend on that order; inserting an object before them
// would shift those references.
Bytes una_hoja(const std::string &contenido, const std::string &fuentes = "/F1 5 0 R",
               std::vector<Objeto> otros = {}, const std::string &extra = "") {
    std::vector<Objeto> o = {
        {"<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " + fuentes +
         " >> >> /Contents 4 0 R " + extra + " >>"},
        {"<< >>", contenido},
        {courier()},
    };
    o.insert(o.end(), otros.begin(), otros.end());
    return pdf_objetos(o);
}

// The operations of page 1 after a redaction, as content text.
std::string contenido_de(const Bytes &pdf) {
    auto d = plumara_core::DocumentoObjetos::leer(pdf);
    std::string todo;
    for (auto &op : plumara_core::contenido::operaciones(d.qpdf(), 1))
        todo += plumara_core::contenido::escribir(std::vector{op.op});
    return todo;
}

// Goes through real annotations: the boxes are first written into the PDF as marks on page index
// 0, and the redaction then reads them back from the file. A fault in marking would show up here
// too.
censura::Aplicada aplicar(const Bytes &pdf, std::vector<censura::Caja> cajas) {
    return censura::aplicar(plumara_core::pdfium(),
                            censura::marcar(pdf, {{0, cajas, std::nullopt}}, NEGRO, "yo"));
}

} // namespace

TEST(Censura, MarcarYLeerLasMarcas) {
    auto pdf = pdf_de_prueba({.paginas = 2});
    censura::Apariencia ap{{1, 0, 0}, "Censurado", 10.5};
    // Three zones that yield two marks: the one without boxes leaves nothing in the file. Marks
    // come back in page order, so the zone given last, on page 0, is read first and the three-box
    // one second.
    std::vector<censura::Zona> zonas = {
        {1, {{10, 20, 30, 40}, {50, 60, 70, 80}, {5, 90, 6, 95}}, "Núñez"},
        {0, {}, std::nullopt},
        {0, {{1, 2, 3, 4}}, std::nullopt}};
    auto marcado = censura::marcar(pdf, zonas, ap, "Ana");
    auto leidas = censura::marcadas(marcado);
    ASSERT_EQ(leidas.size(), 2u);
    EXPECT_EQ(leidas[0].pagina, 0u);
    EXPECT_FALSE(leidas[0].texto);
    EXPECT_EQ(leidas[1].cajas, zonas[0].cajas);
    EXPECT_EQ(leidas[1].texto, std::optional<std::string>("Núñez"));
    EXPECT_EQ(qpdf_check(marcado), 0);

    auto d = plumara_core::DocumentoObjetos::leer(marcado);
    auto a = QPDFObjectHandle(d.qpdf().getAllPages()[1]).getKey("/Annots").getArrayItem(0);
    // Three boxes of four corners with two coordinates give 3 × 4 × 2 = 24 numbers. /Rect is the
    // union of the boxes: lowest x 5, lowest y 20, highest x 70, highest y 95.
    EXPECT_EQ(censura::nums(a.getKey("/QuadPoints")).size(), 24u);
    EXPECT_EQ(censura::nums(a.getKey("/Rect")), (std::vector<float>{5, 20, 70, 95}));
    // The size is written without trailing zeros, and the overlay text comes out white on this red
    // fill.
    EXPECT_EQ(a.getKey("/DA").getStringValue(), "/Helv 10.5 Tf 1 1 1 rg");
    // The accented text is stored as UTF-16BE, which starts with the byte order mark FE FF; the
    // plain ASCII author below stays as it is.
    EXPECT_EQ(a.getKey("/Contents").getStringValue().substr(0, 2), "\xFE\xFF");
    EXPECT_EQ(a.getKey("/T").getStringValue(), "Ana");

    // Page index 2 is refused in a two-page document even though the zone has no boxes, and the
    // message names it as page 3.
    EXPECT_EQ(error_de([&] {
                  censura::marcar(pdf, {{2, {}, std::nullopt}}, ap, "");
              }),
              "la página 3 no existe");
}

TEST(Censura, MarcasDeOtrosProgramas) {
    struct Caso {
        const char *anotacion;
        std::vector<censura::Caja> cajas;
    };
    // In the first case /QuadPoints wins over /Rect: its first eight numbers make one box, and the
    // four left over are too few for another and are ignored. In the second the corners of /Rect
    // come in the wrong order and are sorted. In the third there is no geometry, yet the mark is
    // still listed, with no boxes.
    const Caso casos[] = {
        {"/QuadPoints [0 10 20 10 0 0 20 0 1 1 1 1] /Rect [0 0 1 1]", {{0, 0, 20, 10}}},
        {"/Rect [100 200 50 150]", {{50, 150, 100, 200}}},
        {"", {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.anotacion);
        // The page carries a second mark written directly inside the /Annots array instead of as
        // an indirect object. It is not listed, which is why one zone is expected and its 9 × 9
        // box never appears.
        auto pdf =
            una_hoja("", "/F1 5 0 R",
                     {{std::string("<< /Type /Annot /Subtype /Redact ") + c.anotacion + " >>"}},
                     "/Annots [6 0 R << /Type /Annot /Subtype /Redact /Rect [0 0 9 9] >>]");
        auto z = censura::marcadas(pdf);
        ASSERT_EQ(z.size(), 1u);
        EXPECT_EQ(z[0].cajas, c.cajas);
    }
}

// Courier advances 600 thousandths: removed glyphs become one adjustment of their advance.
TEST(Censura, ReescribeElTextoSinMoverLoQueQueda) {
    // "Hola Mundo" at x 72, size 10: each glyph 6 points wide.
    struct Caso {
        const char *nombre, *contenido;
        censura::Caja zona;
        const char *esperado;
        // Glyphs taken out one by one are counted in `glifos`; show operators dropped whole are
        // counted in `enteros`.
        uint64_t glifos, enteros;
    };
    // TJ numbers are thousandths of the font size and are subtracted, so a negative one moves
    // right and fills the gap. With 1 Tc at size 10 a glyph takes 600 + 100 = 700; with 2 Tw the
    // space takes 600 + 200 = 800. In the first case the space spans 96 to 102 and the zone starts
    // at 101: that slight overlap does not remove it. The quote operators are split into the steps
    // they stand for, so that line feed and spacing survive.
    const Caso casos[] = {
        {"Mundo",
         "BT /F1 10 Tf 72 700 Td (Hola Mundo) Tj ET",
         {101, 690, 140, 715},
         "[<486f6c6120> -600 -600 -600 -600 -600] TJ",
         5,
         0},
        {"Hola con Tc",
         "BT /F1 10 Tf 1 Tc 72 700 Td (Hola Mundo) Tj ET",
         {71, 690, 101, 715},
         "[-700 -700 -700 -700 <204d756e646f>] TJ",
         4,
         0},
        {"espacio con Tw",
         "BT /F1 10 Tf 2 Tw 72 700 Td (Hola Mundo) Tj ET",
         {95.5, 690, 102, 715},
         "[<486f6c61> -800 <4d756e646f>] TJ",
         1,
         0},
        {"comilla",
         "BT /F1 10 Tf 12 TL 72 712 Td (Hola Mundo) ' ET",
         {101, 690, 140, 715},
         "T*\n[<486f6c6120> -600 -600 -600 -600 -600] TJ",
         5,
         0},
        {"comillas",
         "BT /F1 10 Tf 12 TL 72 712 Td 0 0 (Hola Mundo) \" ET",
         {101, 690, 140, 715},
         "0 Tw\n0 Tc\nT*\n[<486f6c6120> -600 -600 -600 -600 -600] TJ",
         5,
         0},
        // Helvetica named only: its standard advances (M 833, u n d o 556).
        {"estándar sin anchos",
         "BT /F9 10 Tf 72 700 Td (Hola Mundo) Tj ET",
         {95, 690, 140, 715},
         "[<486f6c6120> -833 -556 -556 -556 -556] TJ",
         5,
         0},
        {"comillas estándar",
         "BT /F9 10 Tf 12 TL 72 712 Td 0 0 (Hola Mundo) \" ET",
         {95, 690, 140, 715},
         "0 Tw\n0 Tc\nT*\n[<486f6c6120> -833 -556 -556 -556 -556] TJ",
         5,
         0},
        // A font without widths that is no standard one: measured as PDFium lays it out.
        {"sin anchos",
         "BT /F8 10 Tf 72 700 Td (Hola Mundo) Tj ET",
         {101, 690, 140, 715},
         "[<486f6c6120> -",
         5,
         0},
        {"comillas sin anchos",
         "BT /F8 10 Tf 12 TL 72 712 Td 0 0 (Hola Mundo) \" ET",
         {101, 690, 140, 715},
         "0 Tw\n0 Tc\nT*\n[<486f6c6120> -",
         5,
         0},
        {"escala cero",
         "BT /F1 10 Tf 0 Tz 72 700 Td (Hola Mundo) Tj ET",
         {71, 690, 140, 715},
         "",
         0,
         1},
    };
    // F9 is object 6 and F8 is object 7. Helvetica's M starts at 95.34 (72 plus 23.34 for "Hola
    // "), hence the zones that start at 95. For F8 the expected text stops after the first minus
    // sign, since those advances depend on the font PDFium substitutes. With 0 Tz the glyphs have
    // no width, and the operator goes whole instead of glyph by glyph.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = una_hoja(c.contenido, "/F1 5 0 R /F9 6 0 R /F8 7 0 R",
                            {{"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                             {"<< /Type /Font /Subtype /Type1 /BaseFont /Desconocida >>"}});
        auto r = aplicar(pdf, {c.zona});
        EXPECT_EQ(r.informe.glifos_eliminados, c.glifos);
        EXPECT_EQ(r.informe.operadores_eliminados_enteros, c.enteros);
        auto texto = contenido_de(r.bytes);
        if (*c.esperado) {
            EXPECT_NE(texto.find(c.esperado), std::string::npos) << texto;
        }
        EXPECT_EQ(texto.find("Mundo)"), std::string::npos);
        EXPECT_EQ(qpdf_check(r.bytes), 0);
    }
}

// Operations for which PDFium makes no text object are not counted, so the guard holds; one of
// them that still holds codes goes on a page with zones.
TEST(Censura, LaGuardaCuentaComoPdfium) {
    // Several lines pair an operator that draws nothing with one that draws "a": empty strings, an
    // array holding just numbers, text shown before a font is chosen, a font name missing from the
    // resources (F8 here), and a font set inside q … Q, which Q discards. Counting any of them
    // differently from PDFium would put the two text sequences out of step.
    const char *casos[] = {
        "BT /F1 10 Tf 72 700 Td () Tj (a) Tj ET",
        "BT /F1 10 Tf 72 700 Td [-200 100] TJ (a) Tj ET",
        "BT /F1 10 Tf 72 700 Td [()] TJ (a) Tj ET",
        "BT /F1 10 Tf 72 700 Td <> ' (a) Tj ET",
        "BT 72 700 Td (oculto) Tj /F1 10 Tf (a) Tj ET",
        "BT /F1 10 Tf 72 700 Td (a) Tj /F8 10 Tf (b) Tj ET",
        "q BT /F1 10 Tf ET Q BT 72 700 Td (oculto) Tj ET",
        "BT /F1 10 Tf 72 700 Td (\\214) Tj (fi) Tj ET",
        "BT /F1 10 Tf 72 700 Td (a  b) Tj ( ) Tj ET",
        "BT /T3 10 Tf 72 700 Td (ab) Tj ET",
    };
    // The Type 3 font is object 6 and its glyph procedure object 7, shared by both codes. A width
    // of 500 × 0.001 × 10 gives 5 points a glyph, so "ab" lies between 72 and 82, inside the zone.
    const std::string tipo3 =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
        "0] "
        "/CharProcs << /a 7 0 R /b 7 0 R >> /Encoding << /Differences [97 /a /b] >> /FirstChar 97 "
        "/LastChar 98 /Widths [500 500] /Resources << >> >>";
    for (const char *c : casos) {
        SCOPED_TRACE(c);
        auto pdf =
            una_hoja(c, "/F1 5 0 R /T3 6 0 R", {{tipo3}, {"<< >>", "500 0 d0 0 0 500 500 re f"}});
        censura::Aplicada r;
        // An empty message means nothing was thrown. It has to be an assertion, because the checks
        // below read `r`, which is filled in just when the call succeeds.
        ASSERT_EQ(error_de([&] { r = aplicar(pdf, {{60, 690, 300, 715}}); }), "");
        auto texto = contenido_de(r.bytes);
        EXPECT_EQ(texto.find("oculto"), std::string::npos) << texto;
        EXPECT_EQ(qpdf_check(r.bytes), 0);
    }
}

TEST(Censura, TrazadosImagenesYBloques) {
    struct Caso {
        const char *nombre, *contenido;
        const char *queda; // expected in the new content, or ""
        const char *no;    // absent from it
        uint64_t trazados, eliminadas;
        size_t avisos;
    };
    // The zone is 95 to 130 across and 695 to 712 up. A filled shape inside it goes, but a clip
    // stays as "W n", since dropping it would change how later content is cut. A background larger
    // than the zone stays without a warning, while a large curve that crosses it stays and raises
    // one. The line has the default width 1, so the gap runs from 95 - 0.5 to 130 + 0.5. The
    // inline image, 100 to 150 across, is only partly covered but goes whole.
    const Caso casos[] = {
        {"rectángulo dentro", "100 700 20 5 re f", "", "100 700 20 5 re", 1, 0, 0},
        {"fondo que cruza", "0 0 612 792 re f", "0 0 612 792 re\nf", "", 0, 0, 0},
        {"recorte", "100 700 20 5 re W n", "W\nn", "", 0, 0, 0},
        {"recorte relleno", "100 700 20 5 re W f", "re\nW\nn", "W\nf", 1, 0, 0},
        // A straight line loses only its part under the zone (grown by half its width).
        {"línea", "90 705 m 200 705 l S", "90 705 m\n94.5 705 l\n130.5 705 m\n200 705 l\nS",
         "90 705 m\n200 705 l", 1, 0, 0},
        {"curva grande", "0 0 m 300 800 600 0 612 792 c f", "c\nf", "", 0, 0, 1},
        {"en línea", "q 50 0 0 50 100 690 cm BI /W 1 /H 1 /CS /G /BPC 8 ID x EI Q", "", "BI", 0, 1,
         0},
        // Data after an "ID" that no "BI" opened goes with that "ID": alone, it would make
        // readers take the rest of the stream as image data.
        {"en línea sin BI", "q 50 0 0 50 100 690 cm Bu /W 1 ID x EI Q 0 g 300 300 m 400 400 l S",
         "300 300 m", "ID", 0, 1, 0},
        // Its rectangle inside the zone goes from a copy of the form; the one outside stays.
        {"forma", "/Fm1 Do", "/PluCensForm0 Do", "Fm1", 1, 0, 0},
        {"forma movida", "q 1 0 0 1 400 0 cm /Fm1 Do Q", "/Fm1 Do", "", 0, 0, 0},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        // The form draws one rectangle inside the zone (100 to 120, 700 to 705) and one above it
        // (715 to 719). Moved 400 points to the right, neither touches the zone, so the page keeps
        // calling the original form.
        auto pdf = pdf_objetos({
            {"<< /Type /Catalog /Pages 2 0 R >>"},
            {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << "
             "/Fm1 5 0 R >> >> /Contents 4 0 R >>"},
            {"<< >>", c.contenido},
            {"<< /Type /XObject /Subtype /Form /BBox [90 690 150 720] >>",
             "100 700 20 5 re f 130 715 15 4 re f"},
        });
        auto r = aplicar(pdf, {{95, 695, 130, 712}});
        auto texto = contenido_de(r.bytes);
        if (*c.queda) {
            EXPECT_NE(texto.find(c.queda), std::string::npos) << texto;
        }
        if (*c.no) {
            EXPECT_EQ(texto.find(c.no), std::string::npos) << texto;
        }
        EXPECT_EQ(r.informe.trazados_eliminados, c.trazados);
        EXPECT_EQ(r.informe.imagenes_eliminadas, c.eliminadas);
        EXPECT_EQ(r.informe.avisos.size(), c.avisos);
        EXPECT_EQ(qpdf_check(r.bytes), 0);
    }
}

TEST(Censura, PintaLasMarcasYQuitaLasAnotaciones) {
    // The mark's two quads give the boxes 0–10 and 20–30 across, both 10 to 30 up. The link has an
    // area of 23 × 16 = 368, of which they cover 80 and 128: neither reaches half alone, but
    // together they cover 57 %. The coverage must therefore be summed over the boxes. The popup is
    // hardly touched and stays.
    auto pdf = una_hoja("BT /F1 10 Tf 72 700 Td (Hola) Tj ET", "/F1 5 0 R",
                        // A link the zones cover for the most part.
                        {{"<< /Type /Annot /Subtype /Link /Rect [5 12 28 28] >>"},
                         {"<< /Type /Annot /Subtype /Popup /Rect [10 10 120 720] >>"},
                         {"<< /Type /Annot /Subtype /Redact /QuadPoints [0 30 10 30 0 10 10 10 20 "
                          "30 30 30 20 10 30 10] /IC [0 0 1] /OverlayText (A\\240B) >>"}},
                        "/Annots [6 0 R 7 0 R 8 0 R]");
    auto r = censura::aplicar(plumara_core::pdfium(), pdf);
    // The link is the one counted. The mark itself also leaves the page, leaving one annotation,
    // but does not add to the counter.
    EXPECT_EQ(r.informe.anotaciones_eliminadas, 1u);
    auto d = plumara_core::DocumentoObjetos::leer(r.bytes);
    QPDFObjectHandle pagina = d.qpdf().getAllPages()[0];
    EXPECT_EQ(pagina.getKey("/Annots").getArrayNItems(), 1);
    auto c = pagina.getKey("/Contents");
    ASSERT_EQ(c.getArrayNItems(), 3);
    // The painting is the last of three streams, so it is drawn over whatever remains of the page.
    // Boxes are written as x, y, width and height.
    auto final_ = plumara_core::contenido::datos_de(c.getArrayItem(2)).bytes;
    EXPECT_NE(final_.find("0 0 1 rg 0 10 10 20 re f\n0 0 1 rg 20 10 10 20 re f\n"),
              std::string::npos)
        << final_;
    // The mark has no /DA, and the text comes out at size 9 in white. The byte changes because the
    // encodings differ: the euro sign is octal 240 in PDFDocEncoding and 200 in WinAnsiEncoding.
    // The baseline, 16.76, lies 0.36 × 9 = 3.24 below the first box's middle at 20.
    EXPECT_NE(final_.find("/PluCensHelv 9 Tf 1 1 1 rg 1 0 0 1 1.5 16.76 Tm (A\\200B) Tj"),
              std::string::npos)
        << final_;
    // Applying consumes the marks, so a second pass over its own output finds none and refuses
    // instead of returning the file unchanged.
    EXPECT_EQ(error_de([&] { censura::aplicar(plumara_core::pdfium(), r.bytes); }),
              "no hay zonas marcadas para censurar");
}

TEST(Censura, LaVerificacionNombraElCaracterYLaPagina) {
    auto pdf = pdf_con_textos({"uno", "Secreto"});
    // Verification takes zones directly and needs no marks in the file. Page index 1 is reported
    // as page 2, and the message quotes just the first character found. The second call shows that
    // text outside the box is no reason to fail.
    EXPECT_EQ(error_de([&] {
                  censura::verificar(plumara_core::pdfium(), pdf, {{1, {{0, 0, 612, 792}}, {}}});
              }),
              "la verificación ha encontrado texto («S») bajo una zona censurada en la página 2: "
              "no se entrega el documento");
    EXPECT_NO_THROW(censura::verificar(plumara_core::pdfium(), pdf, {{0, {{0, 0, 10, 10}}, {}}}));
}

// PDFium reads a simple font's codes through its ToUnicode map first, so which codes are white
// space follows the map: a subset font's space may be any code, and code 32 may be a letter.
TEST(Censura, LosBlancosSiguenElMapaDeLaFuente) {
    struct Caso {
        const char *nombre, *mapa;
        std::set<uint32_t> blancos;
    };
    // Wraps a mapping in the smallest CMap program around it, with one-byte codes from 00 to FF.
    const auto cmap = [](const std::string &cuerpo) {
        return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /E def 1 "
               "begincodespacerange <00> <FF> endcodespacerange " +
               cuerpo + " endcmap CMapName currentdict /CMap defineresource pop end end";
    };
    // Codes 32 and 160 count as blank unless the map says otherwise. A range assigns consecutive
    // characters: <1F> <21> <0040> sends code 32 to U+0041, a letter, so it drops out, and <05>
    // <06> <009F> sends code 6 to U+00A0, so it joins. In the array case 31 becomes the space and
    // 32 the letter A.
    const Caso casos[] = {
        {"espacio en otro código", "1 beginbfchar <0A> <0020> endbfchar", {10, 32, 160}},
        {"32 es una letra", "1 beginbfrange <1F> <21> <0040> endbfrange", {160}},
        {"no-break space por rango", "1 beginbfrange <05> <06> <009F> endbfrange", {6, 32, 160}},
        // A range into an array: one destination per code, in order.
        {"rango con lista",
         "1 beginbfrange <1F> <21> [<0020> <0041> <0042>] endbfrange",
         {31, 160}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = pdf_objetos({
            {"<< /Type /Catalog /Pages 2 0 R >>"},
            {"<< /Type /Pages /Kids [] /Count 0 >>"},
            {"<< /Type /Font /Subtype /TrueType /BaseFont /X /FirstChar 0 /LastChar 0 /Widths "
             "[500] /ToUnicode 4 0 R >>"},
            {"<< >>", cmap(c.mapa)},
        });
        // No page is needed: the font is read straight from object 3, which points to its map in
        // object 4.
        auto d = plumara_core::DocumentoObjetos::leer(pdf);
        auto f = censura::leer_fuente(d.qpdf().getObjectByID(3, 0));
        EXPECT_EQ(f.blancos, c.blancos);
    }
}

} // namespace prueba_censura
