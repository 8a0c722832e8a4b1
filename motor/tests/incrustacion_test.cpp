/*
 * Checks the embedding functions by making small PDFs in memory and reading them back with
 * independent tools. One helper has PDFium set text in a face from disk and returns the saved
 * bytes with the FuenteNueva that describes that face. The bigger tests pass both to retocar and
 * inspect the new bytes and the report of completed fonts through pdffonts, text extraction, qpdf
 * and PDFium. The glyph-to-text map ties it together: FreeType fills it, and the expected number
 * of codes and their widths come from it. The CMap and tag functions are tested alone, with no
 * PDF.
 */
#include "motor/incrustacion.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <regex>

#include <qpdf/QPDF.hh>

namespace prueba_incrustacion {

using namespace plumara_core;
using incrustacion::FuenteNueva;
namespace fs = std::filesystem;

namespace {

// Both paths are where Debian installs these faces. The tests that open them skip when they are
// absent, so a machine without the fonts reports a skip and not a failure.
const fs::path LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const fs::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The glyph of each character in the face, as PDFium writes them for a CID TrueType font.
std::map<uint16_t, std::string> glifos(const std::vector<uint8_t> &datos, std::u32string_view t) {
    // FreeType reads a memory face straight from the caller's buffer, so datos has to stay alive
    // until FT_Done_Face. The face is released before the library that owns it.
    FT_Library lib;
    FT_Face cara;
    FT_Init_FreeType(&lib);
    FT_New_Memory_Face(lib, datos.data(), static_cast<FT_Long>(datos.size()), 0, &cara);
    std::map<uint16_t, std::string> r;
    // The map is keyed by glyph, so a repeated character writes its entry again and adds none. A
    // character the face lacks gets glyph 0, and several of those would share one entry.
    for (char32_t c : t)
        r[static_cast<uint16_t>(FT_Get_Char_Index(cara, c))] = unicode::u32_a_utf8({&c, 1});
    FT_Done_Face(cara);
    FT_Done_FreeType(lib);
    return r;
}

// The saved document together with the description that retocar needs to find and complete its
// font.
struct Pagina {
    prueba::Bytes pdf;
    FuenteNueva nueva;
};

// A page whose texts PDFium set in the face of `archivo`, loaded as a CID TrueType font, once
// per text (each text loads the face again when `cargas` is 2).
Pagina pagina_con_texto(const fs::path &archivo, const std::vector<std::u32string> &textos) {
    const auto &api = pdfium();
    // One shared buffer goes both to PDFium and into the FuenteNueva, so the embedded program and
    // the described one have the same length. Another length is taken for another font, as the
    // limit cases show.
    auto datos = std::make_shared<const std::vector<uint8_t>>(prueba::leer(archivo));
    // Declaration order matters: locals are destroyed in reverse, so the font and the page are
    // released before the document they belong to.
    auto doc = DocumentoPdfium::nuevo(api);
    PaginaPdfium pagina(api.FPDFPage_New(doc.get(), 0, 612, 792), CerrarPaginaPdfium{&api});
    // The face is loaded once and all the texts share it. The last argument asks for a CID font,
    // whose two-byte codes are the glyph indexes that glifos collects.
    FuentePdfium fuente(api.FPDFText_LoadFont(doc.get(), datos->data(),
                                              static_cast<uint32_t>(datos->size()),
                                              pdfium_cte::FPDF_FONT_TRUETYPE, true),
                        CerrarFuentePdfium{&api});
    EXPECT_TRUE(fuente);
    FuenteNueva nueva{"", "", datos, {}};
    // Baselines start at 700 on a page 792 high and go down 30 each time: two texts sit at 700 and
    // 670, so their 20-point letters don't overlap.
    double y = 700;
    for (const auto &t : textos) {
        auto obj = api.FPDFPageObj_CreateTextObj(doc.get(), fuente.get(), 20);
        auto utf8 = unicode::u32_a_utf8(t);
        auto u16 = unicode::utf8_a_utf16(utf8);
        // PDFium takes no length for a wide string and reads up to a zero unit, so one is
        // appended.
        u16.push_back(0);
        EXPECT_TRUE(api.FPDFText_SetText(obj, reinterpret_cast<FPDF_WIDESTRING>(u16.data())));
        api.FPDFPageObj_Transform(obj, 1, 0, 0, 1, 72, y);
        // The page takes ownership of the object here, which is why obj has no deleter of its own.
        api.FPDFPage_InsertObject(pagina.get(), obj);
        y -= 30;
        // merge keeps the entries already there, so letters shared between texts count once: "abc"
        // and "cab" leave three entries.
        nueva.textos.merge(glifos(*datos, t));
    }
    // Inserted objects reach the page's content stream only when it is generated, so this has to
    // come before saving.
    EXPECT_TRUE(api.FPDFPage_GenerateContent(pagina.get()));
    pagina.reset();
    return {doc.guardar(), nueva};
}

std::string pdffonts(const prueba::Bytes &pdf) {
    // The folder has to outlive the run of pdffonts, which opens the file by its path.
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    return prueba::ejecutar({"pdffonts", (t / "a.pdf").string()}).salida;
}

} // namespace

// Entries come out in code order and the one with empty text is dropped, so four inputs announce
// 3. Values are UTF-16BE: "fi" takes two units, 0066 0069, and U+1F600 a surrogate pair: 0xF600
// above 0x10000 splits into 0x3D and 0x200, giving D83D DE00.
TEST(Incrustacion, CmapToUnicode) {
    std::map<uint16_t, std::string> textos = {
        {3, "é"}, {0x1F, ""}, {0xABCD, "\U0001F600"}, {7, "fi"}};
    auto cmap = incrustacion::cmap_tounicode(textos);
    EXPECT_EQ(cmap, "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                    "3 beginbfchar\n<0003> <00E9>\n<0007> <00660069>\n<ABCD> <D83DDE00>\n"
                    "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\n"
                    "end\nend\n");
    // 250 entries with text and one without: blocks of 100, 100 and 50.
    std::map<uint16_t, std::string> muchos;
    for (uint16_t g = 1; g <= 251; ++g)
        muchos[g] = g == 100 ? "" : "a";
    auto grande = incrustacion::cmap_tounicode(muchos);
    std::vector<std::string> bloques;
    std::regex anuncio("([0-9]+) beginbfchar\n");
    // The default-built iterator marks the end of the matches. Counts are gathered in order of
    // appearance, so the check also fixes that the short block comes last.
    for (std::sregex_iterator i(grande.begin(), grande.end(), anuncio), fin; i != fin; ++i)
        bloques.push_back((*i)[1]);
    EXPECT_EQ(bloques, (std::vector<std::string>{"100", "100", "50"}));
    // With no text at all the block is left out, instead of being announced with a count of 0.
    EXPECT_EQ(incrustacion::cmap_tounicode({{1, ""}}).find("beginbfchar"), std::string::npos);
}

TEST(Incrustacion, EtiquetaEstableYLibre) {
    auto t = incrustacion::etiqueta(0, {});
    EXPECT_EQ(t, "BAAAAA"); // the lowest bit is set: x = 1
    // The letters are base-26 digits, lowest first. 53 is odd already, so setting the low bit
    // changes nothing: 53 = 1 + 2 × 26 gives B, then C, then zeros as A.
    EXPECT_EQ(incrustacion::etiqueta(26 * 2 + 1, {}), "BCAAAA");
    auto otra = incrustacion::etiqueta(0, {"BAAAAA"});
    EXPECT_NE(otra, "BAAAAA");
    EXPECT_EQ(otra.size(), 6u);
    // The way past a taken tag is deterministic: the same number and the same taken set give the
    // same next tag. With that one taken too, the search moves on again.
    EXPECT_EQ(incrustacion::etiqueta(0, {"BAAAAA"}), otra);
    EXPECT_NE(incrustacion::etiqueta(0, {"BAAAAA", otra}), otra);
}

// PDFium embeds the whole face; completing it leaves a tagged subset that pdffonts, pdftotext,
// qpdf and PDFium all accept.
TEST(Incrustacion, RetocarCompletaLaFuenteDePdfium) {
    if (!fs::exists(LIBERATION) || !fs::exists(DEJAVU))
        GTEST_SKIP() << "faltan las fuentes de Debian";
    for (const auto &[archivo, texto] : std::vector<std::pair<fs::path, std::u32string>>{
             {LIBERATION, U"Canción año"}, {DEJAVU, U"Ñu ω"}}) {
        SCOPED_TRACE(archivo.string());
        auto p = pagina_con_texto(archivo, {texto});
        auto antes = pdffonts(p.pdf);
        // Confirms the starting point: if PDFium wrote some other kind of font, the checks below
        // would say nothing about completing one.
        ASSERT_NE(antes.find("CID TrueType"), std::string::npos) << antes;

        auto [bytes, retoque] = incrustacion::retocar(p.pdf, 1, {p.nueva});
        ASSERT_EQ(retoque.completadas.size(), 1u);
        const auto &c = retoque.completadas[0];
        EXPECT_TRUE(std::regex_match(c.nombre, std::regex("[A-Z]{6}\\+.+"))) << c.nombre;
        EXPECT_EQ(c.bytes_completa, p.nueva.datos->size());
        EXPECT_LT(c.bytes_subconjunto, c.bytes_completa / 4);
        // One code per distinct glyph, not per letter: "Canción año" has eleven characters but
        // only nine different ones.
        EXPECT_EQ(c.codigos, p.nueva.textos.size());

        auto despues = pdffonts(bytes);
        std::smatch fila;
        // The first six letters of the name are the tag. The three "yes" columns of pdffonts stand
        // for embedded, subset and with a ToUnicode map.
        ASSERT_TRUE(std::regex_search(despues, fila,
                                      std::regex(c.nombre.substr(0, 6) +
                                                 "\\+\\S+\\s+CID TrueType\\s+Identity-H\\s+"
                                                 "yes\\s+yes\\s+yes")))
            << despues;
        EXPECT_EQ(prueba::texto_de_pagina(bytes, 1), unicode::u32_a_utf8(texto));
        EXPECT_EQ(prueba::qpdf_check(bytes), 0);
        // PDFium opens the completed file.
        auto abierto =
            DocumentoPdfium::abrir(pdfium(), std::make_shared<const std::vector<uint8_t>>(bytes));
        EXPECT_EQ(abierto.paginas(), 1);

        // Completing again changes nothing: the font is tagged now.
        auto [otra_vez, segundo] = incrustacion::retocar(bytes, 1, {p.nueva});
        EXPECT_TRUE(segundo.completadas.empty());
    }
}

TEST(Incrustacion, RetocarCasosLimite) {
    if (!fs::exists(LIBERATION))
        GTEST_SKIP() << "falta " << LIBERATION;
    auto p = pagina_con_texto(LIBERATION, {U"abc", U"cab"});
    // No new fonts: the same bytes; a page that does not exist.
    auto [iguales, nada] = incrustacion::retocar(p.pdf, 1, {});
    EXPECT_EQ(iguales, p.pdf);
    EXPECT_TRUE(nada.completadas.empty());
    // Pages count from 1, so in this one-page document both 0 and 2 fall outside, one on each
    // side.
    for (uint32_t n : {0u, 2u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(prueba::error_de([&] { incrustacion::retocar(p.pdf, n, {p.nueva}); }),
                  "página inexistente");
    }
    // A new font of another length is not this one.
    auto otra = p.nueva;
    otra.datos = std::make_shared<const std::vector<uint8_t>>(prueba::leer(DEJAVU));
    EXPECT_TRUE(incrustacion::retocar(p.pdf, 1, {otra}).second.completadas.empty());

    // Two resource names for the same font: completed once. The tag of a document where it is
    // taken moves on; the same codes and name give the same tag elsewhere.
    auto doble = prueba::con_objetos(p.pdf, [](QPDF &q) {
        auto pagina = q.getAllPages().at(0);
        auto fuentes = pagina.getKey("/Resources").getKey("/Font");
        auto claves = fuentes.getKeys();
        fuentes.replaceKey("/ZZ", fuentes.getKey(*claves.begin()));
    });
    auto [uno, r1] = incrustacion::retocar(doble, 1, {p.nueva});
    ASSERT_EQ(r1.completadas.size(), 1u);
    auto etiqueta = r1.completadas[0].nombre.substr(0, 6);
    // Starts again from the untouched PDF and adds an unrelated Type1 font whose name carries the
    // tag just given, so that tag is taken before retocar chooses.
    auto ocupada = prueba::con_objetos(p.pdf, [&](QPDF &q) {
        auto pagina = q.getAllPages().at(0);
        pagina.getKey("/Resources")
            .getKey("/Font")
            .replaceKey("/Otra",
                        q.makeIndirectObject(QPDFObjectHandle::parse(
                            "<< /Type /Font /Subtype /Type1 /BaseFont /" + etiqueta + "+Otra >>")));
    });
    auto [dos, r2] = incrustacion::retocar(ocupada, 1, {p.nueva});
    ASSERT_EQ(r2.completadas.size(), 1u);
    EXPECT_NE(r2.completadas[0].nombre.substr(0, 6), etiqueta);
    // Position 7 is just past the six letters and the plus sign, so this compares the names
    // without their tags.
    EXPECT_EQ(r2.completadas[0].nombre.substr(7), r1.completadas[0].nombre.substr(7));
    EXPECT_EQ(prueba::qpdf_check(dos), 0);

    // W holds the advances of the codes used, in thousandths of an em.
    auto doc = cargar_para_modificar(uno);
    auto pagina = doc.qpdf().getAllPages().at(0);
    // Going in through /ZZ also shows that the second name leads to the completed font.
    auto fuente = pagina.getKey("/Resources").getKey("/Font").getKey("/ZZ");
    auto w = fuente.getKey("/DescendantFonts").getArrayItem(0).getKey("/W");
    auto textos = p.nueva.textos;
    ASSERT_EQ(textos.size(), 3u);
    std::vector<int> codigos;
    // The map iterates in glyph order, so codigos[0] is the lowest code, the one that must open
    // the run.
    for (auto &[g, _] : textos)
        codigos.push_back(g);
    // a, b, c are consecutive glyphs in Liberation Sans: one run.
    ASSERT_EQ(w.getArrayNItems(), 2);
    // A run in W is a first code followed by an array of widths, so three consecutive glyphs take
    // two items in all. The first width is that of "a": 1139 units of a 2048-unit em, 1139 × 1000
    // / 2048 = 556.152.
    EXPECT_EQ(w.getArrayItem(0).getIntValue(), codigos[0]);
    EXPECT_EQ(w.getArrayItem(1).getArrayNItems(), 3);
    EXPECT_NEAR(w.getArrayItem(1).getArrayItem(0).getNumericValue(), 556.152, 0.001);
    // Subsetting keeps the glyph numbers, so the codes PDFium wrote in the page stay valid and
    // need no translation table.
    EXPECT_EQ(fuente.getKey("/DescendantFonts").getArrayItem(0).getKey("/CIDToGIDMap").getName(),
              "/Identity");
}

} // namespace prueba_incrustacion
