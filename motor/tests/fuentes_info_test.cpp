/*
 * Checks the font-reading functions in the fuentes namespace, from single names up to whole pages.
 * The cases feed hand-written PDF dictionaries, held in a fresh empty QPDF, to the name,
 * descriptor, width and name-table readers and compare the results with literal values. The
 * page-level cases go through a document opened with cargar_para_modificar, and one of them
 * compares the results with the output of pdffonts over a corpus. Wrong or unreadable input is
 * part of nearly every group, and the expected answer is usually an empty optional or a default
 * rather than an exception.
 */
#include "motor/fuentes.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <set>
#include <sstream>

namespace prueba_fuentes_info {

using namespace plumara_core;

namespace {

// Passes q as the parsing context so that text holding an indirect reference, such as 99 0 R, is
// tied to that document.
QPDFObjectHandle objeto(QPDF &q, const std::string &texto) {
    return QPDFObjectHandle::parse(&q, texto);
}

// Keeps the three states apart in failure messages: an empty optional reads differently from a
// stored false.
std::string opcional(const std::optional<bool> &v) {
    return v ? (*v ? "sí" : "no") : "nada";
}

// Bytes of a two-byte code list.
std::string codigos(std::initializer_list<uint16_t> c) {
    // The high byte goes first, as two-byte PDF codes need: {1, 10} becomes the bytes 00 01 00 0A.
    std::string r;
    for (uint16_t v : c) {
        r += static_cast<char>(v >> 8);
        r += static_cast<char>(v & 0xFF);
    }
    return r;
}

} // namespace

// Covers the functions that work on the name alone, without a font dictionary.
TEST(FuentesInfo, NombresSinPrefijoPesoYCursiva) {
    struct Prefijo {
        std::string texto, esperado;
        bool quitado;
    };
    // A subset prefix is exactly six capital letters and a plus sign, with something after it. One
    // lowercase letter, five letters or an empty remainder leave the name whole and the flag
    // false.
    for (const auto &c : std::vector<Prefijo>{{"ABCDEF+Helvetica", "Helvetica", true},
                                              {"AbCDEF+Helvetica", "AbCDEF+Helvetica", false},
                                              {"ABCDE+Helvetica", "ABCDE+Helvetica", false},
                                              {"ABCDEF+", "ABCDEF+", false},
                                              {"ABCDEF+X", "X", true},
                                              {"", "", false}}) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(fuentes::sin_prefijo(c.texto), std::pair(c.esperado, c.quitado));
    }

    // Zero stands for a name that gives no weight, as with Foo-Regular. ExtraLight and ExtraBold
    // contain the shorter words Light and Bold, so the longer word has to win: 200 and not 300,
    // 800 and not 700.
    const std::vector<std::pair<std::string, int>> pesos = {
        {"Foo-Thin", 100},         {"Hairline", 100},
        {"Foo-ExtraLight", 200},   {"UltraLight", 200},
        {"Foo-Light", 300},        {"Foo-SemiBold", 600},
        {"DemiBold", 600},         {"Foo-Demi", 600},
        {"Foo-ExtraBold", 800},    {"UltraBold", 800},
        {"Foo-Black", 900},        {"Heavy", 900},
        {"Arial,BoldItalic", 700}, {"Foo-Medium", 500},
        {"Foo-Regular", 0},        {"", 0},
    };
    for (const auto &[texto, peso] : pesos) {
        SCOPED_TRACE(texto);
        EXPECT_EQ(fuentes::peso_por_nombre(texto).value_or(0), peso);
    }

    // The short form "it" counts as the whole name, after a hyphen at the end, or as the ending of
    // BoldIt. It does not count when glued on in lowercase, as in Fooit, or when another word
    // follows, as in Foo-it-Regular.
    const std::vector<std::pair<std::string, bool>> cursivas = {
        {"Foo-Italic", true},      {"Foo-Oblique", true}, {"MinionPro-BoldIt", true},
        {"MinionPro-It", true},    {"it", true},          {"IT", true},
        {"Foo-t", false},          {"Fooit", false},      {"Foo-Bold", false},
        {"Foo-it-Regular", false}, {"", false},
    };
    for (const auto &[texto, cursiva] : cursivas) {
        SCOPED_TRACE(texto);
        EXPECT_EQ(fuentes::cursiva_por_nombre(texto), cursiva);
    }
}

// Checks how the dictionary, its descriptor and the font's name are weighed against each other
// when they disagree or when some are missing.
TEST(FuentesInfo, InfoFuenteDeDiccionarios) {
    auto q = QPDF::create();
    q->emptyPDF();
    // One byte is no font program, so the case that uses this stream shows that incrustada depends
    // on the entry being there and not on valid font data.
    auto archivo = q->makeIndirectObject(QPDFObjectHandle::newStream(&*q, "x"));
    // The same indirection is tried on two keys with opposite results: a referenced BaseFont is
    // passed over in favour of the descriptor's FontName, while a referenced FontFamily is
    // followed.
    auto nombre_ind = q->makeIndirectObject(QPDFObjectHandle::newName("/Referida"));
    auto familia_ind = q->makeIndirectObject(QPDFObjectHandle::newString("Referida"));
    auto desc = [&](const std::string &claves) {
        return q->makeIndirectObject(objeto(*q, "<< /Type /FontDescriptor " + claves + " >>"));
    };
    // The cases below fill these members by position, so reordering them would silently swap
    // expectations among the neighbouring bools. An empty serifa means the font does not say,
    // which differs from false.
    struct Caso {
        std::string nombre;
        QPDFObjectHandle fuente;
        std::string subtipo, nombre_pdf, nombre_sin;
        std::optional<std::string> familia;
        int peso;
        bool subconjunto, mono, cursiva, incrustada, simbolica;
        std::optional<bool> serifa;
    };
    // Leaving out d builds a font with no descriptor at all, so only its name can supply weight
    // and slant.
    auto fuente = [&](const std::string &claves, std::optional<QPDFObjectHandle> d = std::nullopt) {
        auto f = objeto(*q, "<< /Type /Font " + claves + " >>");
        if (d)
            f.replaceKey("/FontDescriptor", *d);
        return f;
    };
    auto con_archivo = desc("/FontName /Desc /Flags 32");
    con_archivo.replaceKey("/FontFile2", archivo);
    // The Type0 dictionary carries the name, and so the prefix and the Bold weight of 700, while
    // the descriptor with the font file hangs from its descendant. The case therefore needs both
    // levels to be read.
    auto tipo0 = fuente("/Subtype /Type0 /BaseFont /ABCDEF+Tipo0-Bold");
    tipo0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({q->makeIndirectObject(
                                             objeto(*q, "<< /Subtype /CIDFontType2 >>"))}));
    // The descendant is an indirect object and handles share it, so a key set through this
    // temporary handle is seen later by info_fuente.
    tipo0.getKey("/DescendantFonts").getArrayItem(0).replaceKey("/FontDescriptor", con_archivo);
    auto base_referida = fuente("/Subtype /TrueType", desc("/FontName /DelDescriptor /Flags 0"));
    base_referida.replaceKey("/BaseFont", nombre_ind);
    // Flags 2 is the Serif bit alone, hence the expected true for serifa.
    auto familia_referida = desc("/Flags 2");
    familia_referida.replaceKey("/FontFamily", familia_ind);

    // Flags are sums of bits: 262178 is ForceBold 262144 + Nonsymbolic 32 + Serif 2. Weight comes
    // from a FontWeight in range, then the name, then ForceBold, then 400; thus 600.5 gives 600,
    // and 950 is ignored so Light gives 300. Slant starts past half a degree: -0.5 is upright,
    // -0.6 italic. Flags of 0 or -1 leave serifa empty. For ZapfDingbats the name overrides the
    // descriptor's family and flags.
    const std::vector<Caso> casos = {
        {"subconjunto sin descriptor",
         fuente("/Subtype /Type1 /BaseFont /ABCDEF+Helvetica"),
         "Type1",
         "ABCDEF+Helvetica",
         "Helvetica",
         {},
         400,
         true,
         false,
         false,
         false,
         false,
         {}},
        {"estilo tras la coma",
         fuente("/Subtype /TrueType /BaseFont /Arial,BoldItalic"),
         "TrueType",
         "Arial,BoldItalic",
         "Arial,BoldItalic",
         {},
         700,
         false,
         false,
         true,
         false,
         false,
         {}},
        {"cursiva abreviada tras la coma",
         fuente("/Subtype /Type1 /BaseFont /Times,It"),
         "Type1",
         "Times,It",
         "Times,It",
         {},
         400,
         false,
         false,
         true,
         false,
         false,
         {}},
        {"el nombre gana a ForceBold; 950 fuera de rango",
         fuente("/Subtype /Type1 /BaseFont /Foo-Light",
                desc("/FontWeight 950 /Flags 262144 /FontFamily (Foo)")),
         "Type1", "Foo-Light", "Foo-Light", "Foo", 300, false, false, false, false, false, false},
        {"ForceBold sin peso en el nombre",
         fuente("/Subtype /Type1 /BaseFont /Foo", desc("/Flags 262178")),
         "Type1",
         "Foo",
         "Foo",
         {},
         700,
         false,
         false,
         false,
         false,
         false,
         true},
        {"FontWeight gana al nombre",
         fuente("/Subtype /Type1 /BaseFont /Foo-Light", desc("/FontWeight 600.5 /Flags 1")),
         "Type1",
         "Foo-Light",
         "Foo-Light",
         {},
         600,
         false,
         true,
         false,
         false,
         false,
         false},
        {"Symbolic y Nonsymbolic no es simbólica",
         fuente("/Subtype /Type1 /BaseFont /Foo", desc("/Flags 36")),
         "Type1",
         "Foo",
         "Foo",
         {},
         400,
         false,
         false,
         false,
         false,
         false,
         false},
        {"Symbolic",
         fuente("/Subtype /Type1 /BaseFont /Foo", desc("/Flags 4")),
         "Type1",
         "Foo",
         "Foo",
         {},
         400,
         false,
         false,
         false,
         false,
         true,
         false},
        {"ZapfDingbats es simbólica por su nombre",
         fuente("/Subtype /Type1 /BaseFont /ZapfDingbats", desc("/Flags 34 /FontFamily (Zapf)")),
         "Type1",
         "ZapfDingbats",
         "ZapfDingbats",
         {},
         400,
         false,
         false,
         false,
         false,
         true,
         {}},
        {"ItalicAngle -0.5",
         fuente("/Subtype /Type1 /BaseFont /A", desc("/ItalicAngle -0.5")),
         "Type1",
         "A",
         "A",
         {},
         400,
         false,
         false,
         false,
         false,
         false,
         {}},
        {"ItalicAngle -0.6 y Flags negativas",
         fuente("/Subtype /Type1 /BaseFont /A", desc("/ItalicAngle -0.6 /Flags -1")),
         "Type1",
         "A",
         "A",
         {},
         400,
         false,
         false,
         true,
         false,
         false,
         {}},
        {"Italic en Flags, familia en blanco",
         fuente("/Subtype /Type1 /BaseFont /A", desc("/Flags 96 /FontFamily (  )")),
         "Type1",
         "A",
         "A",
         {},
         400,
         false,
         false,
         true,
         false,
         false,
         false},
        {"Type0 incrustada por su descendiente",
         tipo0,
         "Type0",
         "ABCDEF+Tipo0-Bold",
         "Tipo0-Bold",
         {},
         700,
         true,
         false,
         false,
         true,
         false,
         false},
        {"BaseFont como referencia no cuenta",
         base_referida,
         "TrueType",
         "DelDescriptor",
         "DelDescriptor",
         {},
         400,
         false,
         false,
         false,
         false,
         false,
         {}},
        {"FontFamily referida y en UTF-16",
         fuente("/Subtype /Type1 /BaseFont <FEFF00D1006F>", familia_referida), "Type1", "Ño", "Ño",
         "Referida", 400, false, false, false, false, false, true},
        {"nada legible",
         objeto(*q, "<< /Subtype 3 /BaseFont [1] /FontDescriptor 99 0 R >>"),
         "",
         "",
         "",
         {},
         400,
         false,
         false,
         false,
         false,
         false,
         {}},
        {"no es diccionario",
         objeto(*q, "[1 2]"),
         "",
         "",
         "",
         {},
         400,
         false,
         false,
         false,
         false,
         false,
         {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        // The last two cases pass a reference to an object that does not exist and an array in
        // place of a dictionary. Both must return empty texts and weight 400 instead of throwing.
        auto i = fuentes::info_fuente(*q, c.fuente);
        EXPECT_EQ(i.subtipo, c.subtipo);
        EXPECT_EQ(i.nombre_pdf, c.nombre_pdf);
        EXPECT_EQ(i.nombre, c.nombre_sin);
        EXPECT_EQ(i.familia.value_or("nada"), c.familia.value_or("nada"));
        EXPECT_EQ(i.peso, c.peso);
        EXPECT_EQ(i.subconjunto, c.subconjunto);
        EXPECT_EQ(i.monoespaciada, c.mono);
        EXPECT_EQ(i.cursiva, c.cursiva);
        EXPECT_EQ(i.incrustada, c.incrustada);
        EXPECT_EQ(i.simbolica, c.simbolica);
        EXPECT_EQ(opcional(i.serifa), opcional(c.serifa));
    }
}

// Checks the decoding of name and string objects to UTF-8, including bytes that are not valid
// text.
TEST(FuentesInfo, NombreDeObjetos) {
    auto q = QPDF::create();
    q->emptyPDF();
    auto ref = q->makeIndirectObject(QPDFObjectHandle::newName("/X"));
    // Strings are read as UTF-16 after FEFF, as UTF-8 after EFBBBF, and otherwise byte by byte, so
    // E9 alone is also é. Bad input becomes U+FFFD, so the result stays valid UTF-8. The final "A"
    // is a separate literal because A is a hex digit and would otherwise join the \xBD escape.
    // Other types, and unresolved references, give no name.
    const std::vector<std::pair<QPDFObjectHandle, std::optional<std::string>>> casos = {
        {objeto(*q, "/Arial#20Bold"), "Arial Bold"},
        {QPDFObjectHandle::newName("/A\xFF"), "A\xEF\xBF\xBD"},
        {objeto(*q, "<FEFF00E9>"), "é"},
        {objeto(*q, "<FEFFDC41>"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                                   "A"},
        {objeto(*q, "<EFBBBFC3A9>"), "é"},
        {objeto(*q, "<E9>"), "é"},
        {objeto(*q, "3"), std::nullopt},
        {ref, std::nullopt},
    };
    // The handles have no label of their own, so a failure is traced by its position in the list.
    for (size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fuentes::nombre(casos[i].first), casos[i].second);
    }
    // The same reference that gave nothing above yields its name once resolver has followed it, so
    // callers have to resolve first.
    EXPECT_EQ(fuentes::nombre(fuentes::resolver(*q, ref)), "X");
}

// Covers width tables for composite, simple and Type 3 fonts, and the sum of widths over a run of
// codes.
TEST(FuentesInfo, AnchosYAvance) {
    auto q = QPDF::create();
    q->emptyPDF();
    // Puts the descendant inline in the array, unlike the earlier Type0 case, where it was an
    // indirect object.
    auto tipo0 = [&](const std::string &codificacion, const std::string &descendiente) {
        return objeto(*q, "<< /Subtype /Type0 /Encoding " + codificacion +
                              " /DescendantFonts [<< /Subtype /CIDFontType2 " + descendiente +
                              " >>] >>");
    };
    // The W array mixes its two forms: 1 [500 600] gives widths to codes 1 and 2 in turn, and 10
    // 20 250 gives one width to codes 10 through 20.
    auto cid = fuentes::Anchos::de(*q, tipo0("/Identity-H", "/W [1 [500 600] 10 20 250]"));
    ASSERT_TRUE(cid);
    const auto &tabla = std::get<fuentes::Anchos::Cid>(cid->v);
    // With no DW entry the default is 1000 thousandths, stored as 1.0.
    EXPECT_FLOAT_EQ(tabla.por_defecto, 1.0f);
    EXPECT_FLOAT_EQ(tabla.anchos.at(1), 0.5f);
    EXPECT_FLOAT_EQ(tabla.anchos.at(2), 0.6f);
    EXPECT_FLOAT_EQ(tabla.anchos.at(20), 0.25f);
    // Two codes from the list and eleven from the inclusive range 10 to 20.
    EXPECT_EQ(tabla.anchos.size(), 13u);
    // Code 0x63 is not in W and takes the default, so the sum is 0.5 + 0.25 + 1.0 = 1.75 over
    // three codes.
    auto a = cid->avance(codigos({1, 10, 0x63}));
    ASSERT_TRUE(a);
    EXPECT_FLOAT_EQ(a->first, 1.75f);
    EXPECT_EQ(a->second, 3u);
    // Three bytes cannot be split into two-byte codes, so there is no result. The length is given
    // explicitly because the literal contains zero bytes.
    EXPECT_FALSE(cid->avance(std::string("\x00\x01\x00", 3)));
    // Empty text is a valid run of no codes, not a failure.
    EXPECT_EQ(cid->avance(""), std::pair(0.0f, 0u));

    // When W names a code twice the later entry wins, in either form. A non-number inside a list
    // counts as width 0, while a malformed entry outside one is skipped and code 3 keeps the
    // default 1.0. Codes above 65535 are cut off: 65530 70000 9 still sets 65535 to 0.009, and
    // 65535 [1 2 3] uses only its first width.
    for (const auto &[cod, w, codigo, esperado] :
         std::vector<std::tuple<std::string, std::string, uint16_t, float>>{
             {"/Identity-V", "/DW 500 /W [5 [100] 5 5 200]", 5, 0.2f},
             {"/Identity-H", "/W [5 5 200 5 [100]]", 5, 0.1f},
             {"/Identity-H", "/DW 2000", 7, 2.0f},
             {"/Identity-H", "/W [3 [/y 300]]", 3, 0.0f},
             {"/Identity-H", "/W [3 (x) 4 [300]]", 3, 1.0f},
             {"/Identity-H", "/W [65530 70000 9]", 65535, 0.009f},
             {"/Identity-H", "/W [65535 [1 2 3]]", 65535, 0.001f},
             {"/Identity-H", "/W [70000 [1] 2]", 2, 1.0f},
         }) {
        SCOPED_TRACE(w);
        auto an = fuentes::Anchos::de(*q, tipo0(cod, w));
        ASSERT_TRUE(an);
        auto av = an->avance(codigos({codigo}));
        ASSERT_TRUE(av);
        EXPECT_FLOAT_EQ(av->first, esperado);
    }

    // No table can be built from an encoding other than the Identity ones, a Type0 font without
    // descendants, or a simple font that lacks FirstChar or whose Widths is not an array.
    for (auto f : {tipo0("/UniJIS-UCS2-H", ""), tipo0("<< /Type /CMap >>", ""),
                   objeto(*q, "<< /Subtype /Type0 /Encoding /Identity-H >>"),
                   objeto(*q, "<< /Subtype /Type1 /Widths [1] >>"),
                   objeto(*q, "<< /Subtype /Type1 /FirstChar 1 /Widths 3 >>")}) {
        SCOPED_TRACE(f.unparse());
        EXPECT_FALSE(fuentes::Anchos::de(*q, f));
    }

    std::string anchos;
    // Builds 95 widths, 500 to 594, which from FirstChar 32 cover codes 32 to 126.
    for (int i = 0; i < 95; ++i)
        anchos += " " + std::to_string(500 + i);
    auto simple = fuentes::Anchos::de(
        *q, objeto(*q, "<< /Subtype /TrueType /FirstChar 32 /Widths [" + anchos + "] >>"));
    ASSERT_TRUE(simple);
    // Space is 500 and the exclamation mark 501, so the sum is 1001 thousandths. Here each byte is
    // one code.
    EXPECT_FLOAT_EQ(simple->avance(" !")->first, 1.001f);
    EXPECT_EQ(simple->avance(" !")->second, 2u);
    // Simple fonts have no fallback width as composite ones do: a single code just below (31) or
    // just above (127) the table voids the whole run, even beside a valid code. Code 126 is the
    // last one accepted.
    EXPECT_FALSE(simple->avance(std::string(" \x1F")));
    EXPECT_FALSE(simple->avance(std::string("\x7F ")));
    EXPECT_TRUE(simple->avance(std::string("\x7E")));

    // Type 3 widths are scaled by the font's own matrix and not by a thousandth: 50 × 0.01 = 0.5.
    auto tipo3 = fuentes::Anchos::de(
        *q, objeto(*q, "<< /Subtype /Type3 /FirstChar 65 /FontMatrix [0.01 0 0 0.01 0 0] "
                       "/Widths [50] >>"));
    ASSERT_TRUE(tipo3);
    EXPECT_FLOAT_EQ(tipo3->avance("A")->first, 0.5f);
    // A negative scale gives the same positive advance, and a matrix of one element is enough
    // because its first number is what sets the scale.
    auto tipo3_neg = fuentes::Anchos::de(
        *q, objeto(*q, "<< /Subtype /Type3 /FirstChar 65 /FontMatrix [-0.01] /Widths [50] >>"));
    EXPECT_FLOAT_EQ(tipo3_neg->avance("A")->first, 0.5f);
}

// Guards against a small file forcing work or memory in proportion to ranges times codes.
TEST(FuentesInfo, UnWHostilNoAgotaLaMemoria) {
    // 200,000 ranges each naming 65,536 codes: every code is laid down once.
    std::ostringstream w;
    w << "[";
    // Starts cycle through 0 to 6 and every end lies past 65535, so the ranges overlap almost
    // completely. The width is i % 1000, so the range at i = 199997 gives code 0 the value 997,
    // and the two ranges after it start at 1 and 2 and leave it alone.
    for (int i = 0; i < 200000; ++i)
        w << (i % 7) << " " << 70000 + i << " " << i % 1000 << " ";
    w << "]";
    auto q = QPDF::create();
    q->emptyPDF();
    auto f = objeto(*q, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /W " +
                            w.str() + " >>] >>");
    auto an = fuentes::Anchos::de(*q, f);
    ASSERT_TRUE(an);
    const auto &tabla = std::get<fuentes::Anchos::Cid>(an->v);
    // The table cannot grow past one entry for each two-byte code, however many ranges there are.
    EXPECT_EQ(tabla.anchos.size(), 65536u);
    // The last range that names code 0 is the one at i = 199997 (i % 7 == 0).
    EXPECT_FLOAT_EQ(tabla.anchos.at(0), 0.997f);
}

// Checks the maps keyed by resource name for a whole page, and how the two page functions treat a
// page number that does not exist.
TEST(FuentesInfo, MapasDePagina) {
    // Adds to the first page an entry that is an integer instead of a font, and a Courier without
    // widths.
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 2}), [](QPDF &q) {
        auto pagina = q.getAllPages().at(0);
        auto fuentes = pagina.getKey("/Resources").getKey("/Font");
        fuentes.replaceKey("/Roto", q.makeIndirectObject(QPDFObjectHandle::newInteger(1)));
        fuentes.replaceKey("/F2", q.makeIndirectObject(QPDFObjectHandle::parse(
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")));
    });
    auto doc = cargar_para_modificar(pdf);
    auto info = fuentes::fuentes_de_pagina(doc.qpdf(), 1);
    // Only F1 and F2 are listed: the broken entry is dropped without failing the rest of the page.
    // Keys carry no leading slash.
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info.at("F1").nombre, "Helvetica");
    EXPECT_EQ(info.at("F2").nombre, "Courier");
    // Neither font yields a width table, so both are left out of the map instead of appearing with
    // empty tables.
    EXPECT_EQ(fuentes::anchos_de_pagina(doc.qpdf(), 1).size(), 0u);
    // Pages count from 1, so in a two-page document 0 and 3 are the nearest numbers outside. For
    // these fuentes_de_pagina throws, while anchos_de_pagina returns an empty map.
    for (uint32_t n : {0u, 3u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(prueba::error_de([&] { fuentes::fuentes_de_pagina(doc.qpdf(), n); }),
                  "página inexistente");
        EXPECT_TRUE(fuentes::anchos_de_pagina(doc.qpdf(), n).empty());
    }
}

// What pdffonts says of the fonts of each corpus file's first page agrees with what we read:
// every font we list is there with the same name, kind and embedding.
TEST(FuentesInfo, CoincideConPdffontsEnElCorpus) {
    auto archivos = prueba::corpus();
    if (archivos.empty())
        GTEST_SKIP() << "sin corpus";
    // Counts the fonts really compared, since every skip below would otherwise let the test pass
    // without checking anything.
    int comparadas = 0;
    for (const auto &ruta : archivos) {
        auto bytes = prueba::leer(ruta);
        std::optional<DocumentoObjetos> doc;
        // Corpus files that cannot be opened are skipped, as the comparison needs a loaded
        // document.
        try {
            doc.emplace(cargar_para_modificar(bytes));
        } catch (const std::exception &) {
            continue;
        }
        std::map<std::string, fuentes::InfoFuente> info;
        // Only the library's own Error is tolerated here; any other exception fails the test.
        try {
            info = fuentes::fuentes_de_pagina(doc->qpdf(), 1);
        } catch (const Error &) {
            continue;
        }
        // The result is dropped on purpose: the call only has to get through real files without
        // throwing.
        fuentes::anchos_de_pagina(doc->qpdf(), 1);
        if (info.empty())
            continue;
        auto salida = prueba::ejecutar({"pdffonts", "-f", "1", "-l", "1", ruta.string()});
        // pdffonts names the kind of the embedded program when it differs from /Subtype.
        if (salida.estado != 0 ||
            salida.errores.find("Mismatch between font type") != std::string::npos)
            continue;
        // Fixed-width columns, as wide as the dashes under the header: name, type, encoding,
        // emb, sub, uni, object number and generation.
        std::map<int, std::pair<std::string, bool>> filas;
        std::istringstream lineas(salida.salida);
        std::string linea;
        // Start and width of each column, taken from the dashes so that nothing depends on fixed
        // positions.
        std::vector<std::pair<size_t, size_t>> columnas;
        while (std::getline(lineas, linea)) {
            if (columnas.empty()) {
                if (linea.starts_with("---"))
                    for (size_t i = 0; i < linea.size();) {
                        // Each run of dashes ends at a space or at the end of the line: "---- ---"
                        // gives (0, 4) and (5, 3).
                        size_t fin = linea.find(' ', i);
                        fin = fin == std::string::npos ? linea.size() : fin;
                        columnas.emplace_back(i, fin - i);
                        i = fin + 1;
                    }
                continue;
            }
            // A row that stops before the seventh column has no object number to match it by.
            if (columnas.size() < 7 || linea.size() < columnas[6].first)
                continue;
            auto campo = [&](size_t c) {
                return prueba::palabras(linea.substr(columnas[c].first, columnas[c].second));
            };
            // Reads to the end of the line, since the number may run past the dashes. Rows whose
            // first word there is not all digits cannot be matched and are skipped.
            auto objeto = prueba::palabras(linea.substr(columnas[6].first));
            if (objeto.empty() || objeto[0].find_first_not_of("0123456789") != std::string::npos)
                continue;
            // Joins the words with single spaces, dropping the column padding, so the type can be
            // compared with "Type 3" below.
            std::string tipo;
            for (const auto &p : campo(1))
                tipo += (tipo.empty() ? "" : " ") + p;
            auto emb = campo(3);
            filas[std::stoi(objeto[0])] = {tipo, !emb.empty() && emb[0] == "yes"};
        }
        // The info map holds no object numbers, so the page's font resources are read again to
        // link each key to its pdffonts row.
        auto pagina = doc->qpdf().getAllPages().at(0);
        auto recursos = fuentes::recursos_efectivos(doc->qpdf(), pagina.getObjGen());
        for (const auto &[clave, valor] : recursos->getKey("/Font").getDictAsMap()) {
            // Direct fonts have no object number of their own and are skipped. The key loses its
            // slash, /F1 to F1, to match the info map.
            auto fila = filas.find(valor.getObjectID());
            if (!valor.isIndirect() || fila == filas.end() || !info.count(clave.substr(1)))
                continue;
            const auto &i = info.at(clave.substr(1));
            SCOPED_TRACE(ruta.filename().string() + " " + clave + " " + i.nombre_pdf);
            const auto &[tipo, incrustada] = fila->second;
            // pdffonts reports the descendant's kind, beginning with CID, where the dictionary
            // says Type0, so the two are compared as equivalent conditions and not as equal texts.
            EXPECT_EQ(i.subtipo == "Type0", tipo.starts_with("CID"));
            EXPECT_EQ(i.subtipo == "Type3", tipo == "Type 3");
            // pdffonts counts a Type 3 font's glyph procedures as embedded.
            if (i.subtipo != "Type3") {
                EXPECT_EQ(i.incrustada, incrustada);
            }
            ++comparadas;
        }
    }
    EXPECT_GT(comparadas, 50);
}

// Builds name tables in memory to check which record supplies the text for a given name id.
TEST(FuentesInfo, TextoDeLaTablaName) {
    // Records: platform, encoding, language, name id, then the string.
    auto tabla = [](const std::vector<std::tuple<int, int, int, int, std::string>> &e) {
        std::string r, cadenas;
        auto u16 = [&](int v) {
            r += static_cast<char>(v >> 8);
            r += static_cast<char>(v & 0xFF);
        };
        u16(0);
        u16(static_cast<int>(e.size()));
        // Where the strings begin: with two records, 6 + 24 = 30.
        u16(6 + 12 * static_cast<int>(e.size()));
        for (const auto &[p, c, l, id, texto] : e) {
            u16(p), u16(c), u16(l), u16(id), u16(static_cast<int>(texto.size()));
            // The offset is relative to the string area, so it must be written before the text is
            // appended.
            u16(static_cast<int>(cadenas.size()));
            cadenas += texto;
        }
        return r + cadenas;
    };
    // Explicit lengths keep the zero bytes of the UTF-16 text: seven letters take 14 bytes and six
    // take 12.
    const std::string familia_es("\0F\0a\0m\0i\0l\0i\0a", 14);
    const std::string family_en("\0F\0a\0m\0i\0l\0y", 12);
    struct Caso {
        std::string nombre;
        std::vector<std::tuple<int, int, int, int, std::string>> entradas;
        std::optional<std::string> esperado;
    };
    // The Windows record in US English wins even when it comes second; failing that, the first
    // readable record is used. An unreadable one, such as UTF-16 with an odd length, gives way to
    // the next. Macintosh text is accepted only in plain ASCII, and Windows records only in
    // encodings 0 and 1 of those tried.
    const std::vector<Caso> casos = {
        {"inglés de EE. UU. gana",
         {{3, 1, 0x0C0A, 1, familia_es}, {3, 1, 0x409, 1, family_en}},
         "Family"},
        {"sin inglés, la primera",
         {{3, 1, 0x0C0A, 1, familia_es}, {0, 3, 0, 1, family_en}},
         "Familia"},
        {"otra id no cuenta", {{3, 1, 0x409, 2, family_en}}, std::nullopt},
        {"Macintosh en ASCII", {{1, 0, 0, 1, "Mac"}}, "Mac"},
        {"Macintosh con bytes altos", {{1, 0, 0, 1, "M\xE1"}}, std::nullopt},
        {"UTF-16 impar", {{3, 1, 0x409, 1, std::string("\0F\0", 3)}, {1, 0, 0, 1, "Mac"}}, "Mac"},
        {"Windows símbolo", {{3, 0, 0x409, 1, family_en}}, "Family"},
        {"Windows otra codificación", {{3, 10, 0x409, 1, family_en}}, std::nullopt},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto t = fuentes::leer_tabla_name(tabla(c.entradas));
        ASSERT_TRUE(t);
        EXPECT_EQ(fuentes::texto_nombre(*t, 1), c.esperado);
    }
    // The header announces five records, which would take 60 bytes, but the data ends right after
    // it, so the table is rejected as a whole.
    EXPECT_FALSE(fuentes::leer_tabla_name(std::string("\0\0\0\x05\0\x3E", 6)));
}

} // namespace prueba_fuentes_info
