/*
 * Checks page labels in both directions: paginas::etiquetar writes ranges into the catalog's
 * /PageLabels, and paginas::info reads them back as one optional text per page. Written trees are
 * also read by PDFium and by the qpdf program, so a mistake shared by our own writer and reader
 * still shows. Trees given as PDF text go to our reader alone. The other tests cover roman
 * numerals, the JSON form of a range and the corpus files. Pages count from 0 in ranges and from 1
 * in error messages.
 */
#include "motor/paginas.h"

#include "motor/error.h"
#include "motor/pdfium.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

namespace prueba_paginas_etiquetas {

using prueba::error_de;

using namespace plumara_core;
using paginas::RangoEtiqueta;
using prueba::Bytes;
using Etiquetas = std::vector<std::optional<std::string>>;

namespace {

// An empty optional means that the page has no label, which is not the same as a label with empty
// text.
Etiquetas etiquetas(std::span<const uint8_t> pdf) {
    Etiquetas r;
    for (const auto &p : paginas::info(pdf))
        r.push_back(p.etiqueta);
    return r;
}

// The labels as PDFium computes them; nothing when it finds no label tree.
Etiquetas etiquetas_pdfium(const Bytes &pdf) {
    const Pdfium &api = pdfium();
    auto doc = DocumentoPdfium::abrir(api, std::make_shared<const Bytes>(pdf));
    Etiquetas r;
    for (int i = 0; i < doc.paginas(); ++i) {
        // The length returned is in bytes and includes the terminator, so an empty label still
        // gives more than 0 and stays apart from a missing one.
        if (api.FPDF_GetPageLabel(doc.get(), i, nullptr, 0) == 0)
            r.push_back(std::nullopt);
        else
            r.push_back(texto_utf16([&](void *m, unsigned long n) {
                return api.FPDF_GetPageLabel(doc.get(), i, m, n);
            }));
    }
    return r;
}

// /Nums as qpdf reads it, one "index /S P St" line per range (qpdf fills in /St 1).
std::string nums_qpdf(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "e.pdf", pdf);
    auto s = prueba::ejecutar({"qpdf", "--json", "--json-key=pagelabels", (t / "e.pdf").string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    auto json = nlohmann::json::parse(s.salida);
    std::string r;
    // A "-" marks a key that the range lacks. qpdf puts "u:" before text strings in its JSON, so
    // the prefix "A-" appears as "u:A-".
    for (const auto &e : json["pagelabels"]) {
        const auto &l = e["label"];
        r += std::to_string(e["index"].get<int>()) + " " + l.value("/S", "-") + " " +
             l.value("/P", "-") + " " + std::to_string(l["/St"].get<int>()) + "\n";
    }
    return r;
}

// An empty estilo means no number at all, just the prefix. desde is a page index from 0, while
// inicio is the number shown on that page.
RangoEtiqueta rango(uint64_t desde, std::optional<char32_t> estilo, std::string prefijo = "",
                    int64_t inicio = 1) {
    return {desde, estilo, std::move(prefijo), inicio};
}

// A document whose catalog holds `etiquetas` (PDF syntax) as /PageLabels.
Bytes con_etiquetas(int n, const std::string &etiquetas) {
    return prueba::con_objetos(prueba::pdf_de_prueba({.paginas = n}), [&](QPDF &q) {
        q.getRoot().replaceKey("/PageLabels", QPDFObjectHandle::parse(&q, etiquetas));
    });
}

} // namespace

TEST(Etiquetas, Romano) {
    // Zero and negative numbers give an empty text. From 4000 on there is no further symbol, so m
    // is repeated. 1994 splits into m, cm, xc and iv, and 3888 is the longest numeral below 4000.
    const std::pair<int64_t, const char *> casos[] = {{1, "i"},
                                                      {4, "iv"},
                                                      {9, "ix"},
                                                      {14, "xiv"},
                                                      {40, "xl"},
                                                      {1994, "mcmxciv"},
                                                      {3888, "mmmdccclxxxviii"},
                                                      {4000, "mmmm"},
                                                      {0, ""},
                                                      {-7, ""}};
    for (const auto &[n, esperado] : casos) {
        SCOPED_TRACE(n);
        EXPECT_EQ(paginas::romano(n), esperado);
    }
}

// Each form is written, read back by us, by PDFium and by qpdf.
TEST(Etiquetas, FormasDeIdaYVuelta) {
    struct Caso {
        const char *nombre;
        int paginas;
        std::vector<RangoEtiqueta> rangos;
        Etiquetas esperadas;
        std::string nums;
    };
    // Letters repeat and do not count on like spreadsheet columns: 28 is letter 27 % 26 = 1, a b,
    // written 27 / 26 + 1 = 2 times, so bb. A start of 0 or below comes out as 1. Ranges are
    // stored by ascending page whatever order they came in, and the last one runs to the end of
    // the document.
    const Caso casos[] = {
        {"romanas y luego decimales",
         7,
         {rango(0, U'r'), rango(4, U'D')},
         {"i", "ii", "iii", "iv", "1", "2", "3"},
         "0 /r - 1\n4 /D - 1\n"},
        {"romanas mayúsculas", 3, {rango(0, U'R', "", 8)}, {"VIII", "IX", "X"}, "0 /R - 8\n"},
        {"prefijo y comienzo", 2, {rango(0, U'D', "A-", 5)}, {"A-5", "A-6"}, "0 /D u:A- 5\n"},
        {"letras minúsculas pasada la z",
         3,
         {rango(0, U'a', "", 27)},
         {"aa", "bb", "cc"},
         "0 /a - 27\n"},
        {"letras mayúsculas alrededor de la Z",
         3,
         {rango(0, U'A', "", 26)},
         {"Z", "AA", "BB"},
         "0 /A - 26\n"},
        {"comienzo cero o negativo cuenta desde 1",
         4,
         {rango(0, U'D', "", 0), rango(2, U'r', "", -4)},
         {"1", "2", "i", "ii"},
         "0 /D - 1\n2 /r - 1\n"},
        {"solo prefijo y etiqueta vacía",
         3,
         {rango(0, std::nullopt, "Portada"), rango(1, std::nullopt)},
         {"Portada", "", ""},
         "0 - u:Portada 1\n1 - - 1\n"},
        {"prefijo no ASCII",
         2,
         {rango(0, U'D', "Índice ñ-")},
         {"Índice ñ-1", "Índice ñ-2"},
         "0 /D u:Índice ñ- 1\n"},
        {"rangos desordenados",
         5,
         {rango(3, U'D'), rango(0, U'r')},
         {"i", "ii", "iii", "1", "2"},
         "0 /r - 1\n3 /D - 1\n"},
        {"un rango para menos páginas que el documento",
         4,
         {rango(0, U'D', "", 3)},
         {"3", "4", "5", "6"},
         "0 /D - 3\n"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = paginas::etiquetar(prueba::pdf_de_prueba({.paginas = c.paginas}), c.rangos);
        // Equal labels alone would not show how the ranges are stored, for example whether they
        // are sorted, so the entries that qpdf lists are compared too.
        EXPECT_EQ(etiquetas(pdf), c.esperadas);
        EXPECT_EQ(etiquetas_pdfium(pdf), c.esperadas);
        EXPECT_EQ(nums_qpdf(pdf), c.nums);
        EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    }
}

TEST(Etiquetas, MismaPaginaGanaElUltimo) {
    // The first and third range both start at page 0, and the later one replaces the earlier, so a
    // single /r entry remains there. The order of the list decides only between ranges with the
    // same start.
    auto pdf = paginas::etiquetar(prueba::pdf_de_prueba({.paginas = 3}),
                                  std::vector{rango(0, U'D'), rango(2, U'A'), rango(0, U'r')});
    EXPECT_EQ(etiquetas(pdf), (Etiquetas{"i", "ii", "A"}));
    EXPECT_EQ(nums_qpdf(pdf), "0 /r - 1\n2 /A - 1\n");
}

TEST(Etiquetas, SustituyeLasAnteriores) {
    // The old tree is an indirect object with a range starting on each page. If its second range
    // survived, the second page would still read x and not p2.
    auto previo = prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 2}), [](QPDF &q) {
        q.getRoot().replaceKey("/PageLabels", q.makeIndirectObject(QPDFObjectHandle::parse(
                                                  "<< /Nums [0 << /S /A >> 1 << /P (x) >>] >>")));
    });
    // Confirms that the old labels are readable; without this, the test could pass with nothing
    // there to replace.
    ASSERT_EQ(etiquetas(previo), (Etiquetas{"A", "x"}));
    auto pdf = paginas::etiquetar(previo, std::vector{rango(0, U'D', "p")});
    EXPECT_EQ(etiquetas(pdf), (Etiquetas{"p1", "p2"}));
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
}

TEST(Etiquetas, RechazosSinTocarElDocumento) {
    auto pdf = prueba::pdf_de_prueba({.paginas = 3});
    struct Caso {
        std::vector<RangoEtiqueta> rangos;
        std::string error;
    };
    // The first page needs a range, so an empty list fails like one that starts later. Index 3 is
    // reported as page 4, and UINT64_MAX as 18446744073709551616, which no longer fits in 64 bits.
    // A style is a whole code point, so é appears intact in the message.
    const Caso casos[] = {
        {{}, "las etiquetas deben empezar en la página 1"},
        {{rango(1, U'D')}, "las etiquetas deben empezar en la página 1"},
        {{rango(0, U'D'), rango(3, U'r')}, "la página 4 no existe (el documento tiene 3)"},
        {{rango(0, U'D'), rango(UINT64_MAX, U'r')},
         "la página 18446744073709551616 no existe (el documento tiene 3)"},
        {{rango(0, U'x')}, "el estilo de numeración «x» no es válido: usa D, R, r, A o a"},
        {{rango(0, U'é')}, "el estilo de numeración «é» no es válido: usa D, R, r, A o a"},
        // A range that a later one replaces is still checked.
        {{rango(0, U'd'), rango(0, U'D')},
         "el estilo de numeración «d» no es válido: usa D, R, r, A o a"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(error_de([&] { paginas::etiquetar(pdf, c.rangos); }), c.error);
    }
    // The range is valid, so the message can only come from the protection. An empty user password
    // does not exempt the file.
    auto protegido = prueba::con_qpdf(pdf, {"--encrypt", "", "o", "256", "--"});
    EXPECT_EQ(error_de([&] { paginas::etiquetar(protegido, std::vector{rango(0, U'D')}); }),
              "el documento está protegido: ábrelo con su contraseña antes de modificarlo");
}

TEST(Etiquetas, SinArbolNoHayEtiquetas) {
    // A missing tree, one that is not a dictionary and one without entries give the same result:
    // an empty optional for each page, not an empty text or a plain page number.
    EXPECT_EQ(etiquetas(prueba::pdf_de_prueba({.paginas = 3})), Etiquetas(3, std::nullopt));
    EXPECT_EQ(etiquetas(con_etiquetas(2, "(no es un diccionario)")), Etiquetas(2, std::nullopt));
    EXPECT_EQ(etiquetas(con_etiquetas(2, "<< /Kids [] >>")), Etiquetas(2, std::nullopt));
}

// Trees written by other programs, some of them damaged: what can be read still counts.
TEST(Etiquetas, LecturaTolerante) {
    struct Caso {
        const char *nombre;
        int paginas;
        std::string arbol;
        Etiquetas esperadas;
    };
    // Pages before the first range have no label. A pair with a non-numeric key or a
    // non-dictionary value is skipped, so the range before it runs on. Ranges apply in page order,
    // not file order. Real numbers are cut to integers, and a negative key counts as page 0: key
    // -3 with /St 4.9 gives 4 on the first page, not 7. A missing, unknown or mistyped style
    // leaves just the prefix. Byte 8E in PDFDocEncoding is the closing double quote.
    const Caso casos[] = {
        {"páginas antes del primer rango",
         4,
         "<< /Nums [2 << /S /D >>] >>",
         {std::nullopt, std::nullopt, "1", "2"}},
        {"elemento impar final ignorado", 2, "<< /Nums [0 << /S /r >> 1] >>", {"i", "ii"}},
        {"clave que no es número",
         3,
         "<< /Nums [0 << /S /D >> (1) << /S /A >> 2 << /S /a >>] >>",
         {"1", "2", "a"}},
        {"valor que no es diccionario", 2, "<< /Nums [0 << /S /D >> 1 /R] >>", {"1", "2"}},
        {"clave real y negativa, /St real",
         4,
         "<< /Nums [-3 << /S /D /St 4.9 >> 2.7 << /S /R /St 2.2 >>] >>",
         {"4", "5", "II", "III"}},
        {"desordenado en el archivo",
         3,
         "<< /Nums [1 << /S /A >> 0 << /S /r >>] >>",
         {"i", "A", "B"}},
        {"prefijo UTF-16 de otro programa",
         1,
         "<< /Nums [0 << /P <FEFF00C9006E0074002D> /S /D >>] >>",
         {"Ént-1"}},
        {"prefijo en PDFDocEncoding",
         1,
         "<< /Nums [0 << /P <416E8E6F> >>] >>",
         {"An\xE2\x80\x9Do"}},
        {"estilo vacío o de otro tipo",
         2,
         "<< /Nums [0 << /S / /P (a) >> 1 << /S (D) /P (b) >>] >>",
         {"a", "b"}},
        {"estilo desconocido sin número", 1, "<< /Nums [0 << /S /Q /P (q) >>] >>", {"q"}},
        {"decimal negativo", 2, "<< /Nums [0 << /S /D /St -1 >>] >>", {"-1", "0"}},
        {"comienzo enorme en decimal en vez de romanas o letras",
         2,
         "<< /Nums [0 << /S /R /St 9223372036854775807 >> 1 << /S /a /St 999999999 >>] >>",
         {"9223372036854775807", "1000000000"}},
    };
    // Reading keeps a decimal start of -1, which etiquetar would write as 1. A roman start of 2^63
    // - 1 has to fall back to decimal, since spelling it with m would take about 9 * 10^15
    // letters.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(etiquetas(con_etiquetas(c.paginas, c.arbol)), c.esperadas);
    }
}

TEST(Etiquetas, LeerRangoDeJson) {
    struct Caso {
        const char *json;
        RangoEtiqueta esperado;
    };
    // A range can be an object or an array with its values in the order desde, estilo, prefijo,
    // inicio. Unknown keys are ignored, and a missing estilo equals null. é takes two bytes in
    // UTF-8 but is one character, so it is accepted here; etiquetar is what refuses it as a style.
    const Caso casos[] = {
        {R"({"desde": 2, "estilo": "r", "prefijo": "A-", "inicio": 5})", rango(2, U'r', "A-", 5)},
        {R"({"desde": 0, "prefijo": "", "inicio": -3, "otro": true})",
         rango(0, std::nullopt, "", -3)},
        {R"({"desde": 0, "estilo": null, "prefijo": "x", "inicio": 1})",
         rango(0, std::nullopt, "x")},
        {R"([4, "D", "", 1])", rango(4, U'D')},
        {R"([0, null, "p", 2])", rango(0, std::nullopt, "p", 2)},
        {R"({"desde": 0, "estilo": "é", "prefijo": "", "inicio": 1})", rango(0, U'é')},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.json);
        auto r = nlohmann::json::parse(c.json).get<RangoEtiqueta>();
        // Compared field by field, so a failure names the one that differs.
        EXPECT_EQ(r.desde, c.esperado.desde);
        EXPECT_EQ(r.estilo, c.esperado.estilo);
        EXPECT_EQ(r.prefijo, c.esperado.prefijo);
        EXPECT_EQ(r.inicio, c.esperado.inicio);
    }
}

TEST(Etiquetas, LeerRangoDeJsonRechaza) {
    // estilo may be left out, but an empty one is an error, not the same as none. desde cannot be
    // negative, and 9223372036854775808 is one more than a signed 64-bit inicio can hold. An array
    // of three values is refused, not completed with a default.
    const std::pair<const char *, const char *> casos[] = {
        {R"({"estilo": "D", "prefijo": "", "inicio": 1})", "missing field `desde`"},
        {R"({"desde": 0, "estilo": "D", "inicio": 1})", "missing field `prefijo`"},
        {R"({"desde": 0, "estilo": "D", "prefijo": ""})", "missing field `inicio`"},
        {R"({"desde": -1, "prefijo": "", "inicio": 1})",
         "invalid value: integer `-1`, out of range"},
        {R"({"desde": 1.5, "prefijo": "", "inicio": 1})",
         "invalid type: floating point `1.5`, expected an integer"},
        {R"({"desde": 0, "estilo": "DR", "prefijo": "", "inicio": 1})",
         "invalid value: string \"DR\", expected a character"},
        {R"({"desde": 0, "estilo": "", "prefijo": "", "inicio": 1})",
         "invalid value: string \"\", expected a character"},
        {R"({"desde": 0, "prefijo": 3, "inicio": 1})",
         "invalid type: integer `3`, expected a string"},
        {R"({"desde": 0, "prefijo": "", "inicio": "1"})",
         "invalid type: string \"1\", expected an integer"},
        {R"({"desde": 0, "prefijo": "", "inicio": 9223372036854775808})",
         "invalid value: integer `9223372036854775808`, out of range"},
        {R"([0, "D", ""])", "invalid length 3, expected struct RangoEtiqueta with 4 elements"},
        {R"("D")", "invalid type: string \"D\", expected struct RangoEtiqueta"},
    };
    for (const auto &[json, error] : casos) {
        SCOPED_TRACE(json);
        // The texts are all valid JSON, so parse succeeds and the error comes from the conversion
        // in get.
        EXPECT_EQ(error_de([&] { nlohmann::json::parse(json).get<RangoEtiqueta>(); }), error);
    }
}

// Real-world files, many damaged: labels never crash and only loading can fail.
TEST(Etiquetas, CorpusSinFallos) {
    int leidos = 0;
    for (const auto &ruta : prueba::corpus()) {
        SCOPED_TRACE(ruta.filename().string());
        auto pdf = prueba::leer(ruta);
        try {
            // The labels are not compared, since the right ones are not known here. An exception
            // other than Error is not caught and fails the test.
            paginas::info(pdf);
            ++leidos;
        } catch (const Error &e) {
            EXPECT_FALSE(e.texto().empty());
        }
    }
    // Without a corpus the test passes. With one, at least one file must load, or the loop would
    // have checked no labels at all.
    if (!prueba::corpus().empty()) {
        EXPECT_GT(leidos, 0);
    }
}

} // namespace prueba_paginas_etiquetas
