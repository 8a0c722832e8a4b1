// Page text, search, file facts and the outline as PDFium reads them.

#include "motor/unicode.h"
#include "ordenes/documento.h"
#include "soporte.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

namespace prueba_texto {

using prueba::error_de;

using namespace plumara_app_lib;
using namespace plumara_app_lib::comandos;
using namespace plumara_app_lib::documento_ordenes;
using namespace plumara_app_lib::texto_ordenes;
using motor_hilo::Cambio;
using motor_hilo::Motor;
namespace fs = std::filesystem;

namespace {

// The text of pdf_con_textos read through a /ToUnicode map: codes 0x80 to 0x88 give İ ẞ ß Ο Δ Σ
// ο δ ς, 0x89 and 0x8A the ideographs U+2000B and U+20B9F (two UTF-16 units each), every other
// code its Latin-1 character.
prueba::Bytes con_unicode(const prueba::Bytes &pdf) {
    return prueba::con_objetos(pdf, [](QPDF &q) {
        const std::string mapa =
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            "/CMapName /Prueba def /CMapType 2 def\n"
            "1 begincodespacerange <00> <FF> endcodespacerange\n"
            "2 beginbfrange <20> <7F> <0020> <A0> <FF> <00A0> endbfrange\n"
            "11 beginbfchar <80> <0130> <81> <1E9E> <82> <00DF> <83> <039F> <84> <0394>\n"
            "<85> <03A3> <86> <03BF> <87> <03B4> <88> <03C2> <89> <D840DC0B> <8A> <D842DF9F>\n"
            "endbfchar\n"
            "endcmap CMapName currentdict /CMap defineresource pop end end\n";
        QPDFObjectHandle pagina = q.getAllPages().at(0);
        auto fuente = pagina.getKey("/Resources").getKey("/Font").getKey("/F1");
        fuente.replaceKey("/ToUnicode", q.newStream(mapa));
    });
}

} // namespace

TEST(TextoOrdenes, PlegarYBuscar) {
    auto plegado = [](const std::string &s, bool mayusculas) {
        return plumara_core::unicode::u32_a_utf8(
            plegar(plumara_core::unicode::utf8_a_u32(s), mayusculas));
    };
    struct Pliegue {
        const char *texto;
        bool mayusculas;
        const char *plegado;
    };
    const Pliegue pliegues[] = {
        {"ÁÉÍÓÚ àèìòù Ñ Ç ü\nx", false, "aeiou aeiou ñ ç u x"},
        {"Acción Ñ", true, "Accion Ñ"},
        {"İ", false, "i\u0307"}, // one character lower-cases to two
        {"İ", true, "İ"},
        {"STRAẞE straße", false, "straße straße"},
        {"ΟΔΟΣ ΣΟΦΙΑ", false, "οδος σοφια"}, // a sigma that ends a word is final
    };
    for (const auto &p : pliegues) {
        SCOPED_TRACE(p.texto);
        EXPECT_EQ(plegado(p.texto, p.mayusculas), p.plegado);
    }

    Motor m(plumara_core::pdfium());
    // The third page reads, through its font's map: "linea İ STRAẞE straße ΟΔΟΣ οδος".
    auto id = m.registrar(
        con_unicode(prueba::pdf_con_textos({"aaaa y Acci\xF3n\nacci\xF3n Espa\xF1"
                                            "a",
                                            "ACCION al principio",
                                            "linea \x80 STRA\x81"
                                            "E stra\x82"
                                            "e \x83\x84\x83\x85 \x86\x87\x86\x88",
                                            "la cul-\nture del pueblo", "ver \x89\x8A y \x89"})),
        std::nullopt, "b.pdf");
    struct Caso {
        const char *consulta;
        bool mayusculas;
        std::vector<std::pair<uint32_t, uint32_t>> hits; // (page, start)
    };
    const Caso casos[] = {
        {"aa", false, {{0, 0}, {0, 2}}},
        {"ACCION", false, {{0, 7}, {0, 15}, {1, 0}}},
        {"ACCION", true, {{1, 0}}},
        {"Accion", true, {{0, 7}}},
        {"espana", false, {}},
        {"  ", false, {}},
        // One page character that folds to two is still one character of the hit, and a hit
        // never takes part of it.
        {"İ", false, {{2, 6}}},
        {"i\u0307", false, {{2, 6}}},
        {"a i", false, {}},
        {"ẞ", false, {{2, 12}, {2, 19}}},
        {"straße", true, {{2, 15}}},
        {"οδος", false, {{2, 22}, {2, 27}}},
        {"ΟΔΟΣ", false, {{2, 22}, {2, 27}}},
        // A word broken by a hyphen at a line end is found whole, not as two words.
        {"culture", false, {{3, 3}}},
        {"cul ture", false, {}},
        // A character outside the basic plane, which PDFium gives as two surrogates.
        {"\U0002000B\U00020B9F", false, {{4, 4}}},
        {"\U0002000B", false, {{4, 4}, {4, 11}}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.consulta);
        auto hits = buscar(m, id, c.consulta, c.mayusculas);
        std::vector<std::pair<uint32_t, uint32_t>> r;
        for (const auto &h : hits)
            r.push_back({h.pagina, h.inicio});
        EXPECT_EQ(r, c.hits);
    }
    auto h = buscar(m, id, "accion", false);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[2].extracto.rfind("ACCION", 0), 0u);
    EXPECT_EQ(h[0].largo, 6u);
    EXPECT_EQ(h[0].cajas.size(), 6u);
    auto i = buscar(m, id, "İ", false);
    ASSERT_EQ(i.size(), 1u);
    EXPECT_EQ(i[0].largo, 1u);
    EXPECT_EQ(i[0].cajas.size(), 1u);
    EXPECT_EQ(i[0].extracto, "linea İ STRAẞE straße ΟΔΟΣ οδος");
    auto guion = buscar(m, id, "culture", false);
    ASSERT_EQ(guion.size(), 1u);
    EXPECT_EQ(guion[0].largo, 8u); // the hyphen between the halves is one of its characters
    EXPECT_EQ(guion[0].cajas.size(), 8u);
    EXPECT_EQ(guion[0].extracto, "la cul\x02ture del pueblo");
    auto astral = buscar(m, id, "\U00020B9F", false);
    ASSERT_EQ(astral.size(), 1u);
    EXPECT_EQ(astral[0].largo, 2u); // both surrogates
    EXPECT_EQ(astral[0].extracto, "ver \U0002000B\U00020B9F y \U0002000B");
    EXPECT_EQ(buscar(m, 404, "   ", false).size(), 0u);
    EXPECT_EQ(error_de([&] { buscar(m, 404, "x", false); }),
              "no hay ningún documento abierto con id 404");
}

// The first search of a version reads each page through PDFium and keeps its text; a repeated
// search answers the same hits from what was kept, with the boxes and characters of
// `texto_pagina`, and a change (or its undo) is searched in its own text.
TEST(TextoOrdenes, BuscarGuardaElTextoDeCadaVersion) {
    auto original = con_unicode(prueba::pdf_con_textos(
        {"Canci\xF3n de cuna\ncancion CANCI\xD3N", "nada aqu\xED", "fin: canci\xF3n"}));
    auto cambiado = prueba::pdf_con_textos({"otra cosa", "nada", "fin"});
    struct Caso {
        const char *consulta;
        bool mayusculas;
        size_t hits;
    };
    // Accents and case folded or kept; PDFium ends a line with CR LF, two spaces once folded; no
    // hit runs across pages.
    const Caso casos[] = {{"cancion", false, 4},
                          {"CANCIÓN", true, 1},
                          {"n: c", false, 1},
                          {"de cuna cancion", false, 0},
                          {"cosa", false, 0},
                          {"aqui", false, 1},
                          {"ó", false, 4},
                          {"fin", true, 1},
                          {"CANCIÓN nada", false, 0},
                          {"cuna  cancion", false, 1}};
    Motor m(plumara_core::pdfium());
    for (const auto &c : casos) {
        SCOPED_TRACE(c.consulta);
        // A document of its own: its first search reads PDFium.
        auto id = m.registrar(original, std::nullopt, "c.pdf");
        auto primera = buscar(m, id, c.consulta, c.mayusculas);
        auto segunda = buscar(m, id, c.consulta, c.mayusculas);
        EXPECT_EQ(primera.size(), c.hits);
        EXPECT_EQ(Json(primera), Json(segunda));
        for (const auto &h : primera) {
            auto p = pagina(m, id, h.pagina);
            auto t = texto_de(m.api(), p.get());
            std::vector<std::array<float, 4>> cajas;
            for (uint32_t k = h.inicio; k < h.inicio + h.largo; ++k)
                if (t.cajas[k][0] < t.cajas[k][2])
                    cajas.push_back(t.cajas[k]);
            EXPECT_EQ(h.cajas, cajas);
        }
        m.cerrar(id);
    }
    auto id = m.registrar(original, std::nullopt, "c.pdf");
    auto cuenta = [&](const char *q) { return buscar(m, id, q, false).size(); };
    EXPECT_EQ(cuenta("cancion"), 4u);
    EXPECT_EQ(cuenta("cosa"), 0u);
    m.aplicar_como(id, cambiado, "Cambiar", Cambio::Otros);
    EXPECT_EQ(cuenta("cancion"), 0u);
    EXPECT_EQ(cuenta("cosa"), 1u);
    viajar(m, id, true);
    EXPECT_EQ(cuenta("cancion"), 4u);
    EXPECT_EQ(cuenta("cosa"), 0u);
}

TEST(TextoOrdenes, BuscarSeDetieneEnDosMil) {
    std::vector<std::string> paginas;
    std::string linea(25, 'o');
    for (int p = 0; p < 6; ++p) {
        std::string texto;
        for (int l = 0; l < 20; ++l)
            texto += linea + "\n";
        paginas.push_back(texto);
    }
    Motor m(plumara_core::pdfium());
    auto id = m.registrar(prueba::pdf_con_textos(paginas), std::nullopt, "o.pdf");
    EXPECT_EQ(buscar(m, id, "o", false).size(), 2000u);
}

TEST(TextoOrdenes, TextoDePagina) {
    Motor m(plumara_core::pdfium());
    auto id = m.registrar(prueba::pdf_con_textos({"Hola mundo", ""}), std::nullopt, "t.pdf");
    auto p0 = pagina(m, id, 0);
    auto t = texto_de(m.api(), p0.get());
    std::string todo;
    for (auto &c : t.chars)
        todo += c;
    EXPECT_EQ(todo, "Hola mundo");
    ASSERT_EQ(t.cajas.size(), t.chars.size());
    // Text at x = 72 pt from the left, baseline 100 pt below the top, 24 pt Helvetica.
    EXPECT_NEAR(t.cajas[0][0], 72, 2);
    EXPECT_NEAR(t.cajas[0][3], 100, 8);
    for (auto &c : t.cajas)
        EXPECT_LE(c[0], c[2]);
    auto p1 = pagina(m, id, 1);
    auto vacia = texto_de(m.api(), p1.get());
    EXPECT_TRUE(vacia.chars.empty());
    EXPECT_TRUE(vacia.cajas.empty());
}

TEST(TextoOrdenes, InfoArchivos) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", std::vector<uint8_t>(123, 'x'));
    fs::create_symlink(t / "no-esta", t / "roto");
    auto r = info_archivos(
        {(t / "a.pdf").string(), t.ruta().string(), (t / "falta").string(), (t / "roto").string()});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[0].existe);
    EXPECT_EQ(r[0].bytes, 123u);
    ASSERT_TRUE(r[0].modificado_ms);
    auto ahora = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    EXPECT_NEAR(static_cast<double>(*r[0].modificado_ms), static_cast<double>(ahora), 60000);
    EXPECT_FALSE(r[1].existe);
    EXPECT_GT(r[1].bytes, 0u);
    for (int i : {2, 3}) {
        EXPECT_FALSE(r[i].existe);
        EXPECT_EQ(r[i].bytes, 0u);
        EXPECT_EQ(r[i].modificado_ms, std::nullopt);
    }
    Json j = r[2];
    EXPECT_EQ(j.dump(), "{\"ruta\":\"" + (t / "falta").string() +
                            "\",\"existe\":false,\"bytes\":0,\"modificado_ms\":null}");
}

TEST(TextoOrdenes, MarcadoresPorPdfiumCortanCiclos) {
    // Two bookmarks whose /Next point at each other, and a child that points back at its parent.
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 2}), [](QPDF &q) {
        auto paginas = q.getAllPages();
        auto raiz = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
        auto a = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (A) >>"));
        auto b = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (B) >>"));
        auto hijo = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (H) >>"));
        a.replaceKey("/Parent", raiz);
        a.replaceKey("/Next", b);
        a.replaceKey("/Dest", QPDFObjectHandle::parse("[null /Fit]"));
        a.getKey("/Dest").setArrayItem(0, paginas[1]);
        b.replaceKey("/Next", a);
        b.replaceKey("/First", hijo);
        hijo.replaceKey("/First", b);
        raiz.replaceKey("/First", a);
        raiz.replaceKey("/Last", b);
        q.getRoot().replaceKey("/Outlines", raiz);
    });
    auto doc = plumara_core::DocumentoPdfium::abrir(
        plumara_core::pdfium(), std::make_shared<const std::vector<uint8_t>>(pdf));
    auto r = marcadores_pdfium(doc);
    ASSERT_GE(r.size(), 1u);
    EXPECT_EQ(r[0].titulo, "A");
    EXPECT_EQ(r[0].pagina, 1u);
}

} // namespace prueba_texto
