/*
 * Checks how styled runs are read from a page and how underlines are found and drawn. Some tests
 * lay out text with Pango or write a small content stream, then read it back through PDFium;
 * others feed hand-made runs, stretches or word pieces straight to the functions that turn them
 * into rectangles or styles. Page coordinates grow upwards, so a rule under the text has a smaller
 * y than its baseline.
 */
#include "contenido_prueba.h"
#include "motor/edicion.h"
#include "soporte.h"

#include <gtest/gtest.h>

namespace prueba_edicion_tramos {

using namespace plumara_core;
using edicion::Estilo;
using edicion::TramoRico;
using prueba::Bytes;

namespace {

// Reads from the first page; indice picks the paragraph, counted from 0.
std::pair<analisis::Parrafo, std::vector<TramoRico>> leer(const Bytes &pdf, uint32_t indice = 0) {
    return edicion::leer_parrafo(pdfium(), pdf, 0, indice);
}

// PDFium's generated trailing space and the page's own leading one may meet between two runs.
std::string sin_dobles(std::string s) {
    // Drops one space per pass until no pair is left, so three in a row also end as one. Each pass
    // shortens the string, which ends the loop.
    for (size_t i; (i = s.find("  ")) != std::string::npos;)
        s.erase(i, 1);
    return s;
}

// Colour, family and model keep their defaults, so tests that need a colour set it afterwards.
Estilo estilo(bool negrita, bool cursiva) {
    Estilo e;
    e.negrita = negrita;
    e.cursiva = cursiva;
    e.tam = 12;
    return e;
}

} // namespace

TEST(EdicionTramos, RunsFollowTheStyleAndSpacesStayWithTheWordBefore) {
    // Long enough to wrap at the width of 200 used below; the lines must still come back as one
    // run with a space at the join.
    const std::string largo = "Una frase bastante larga que no cabe en una sola línea y sigue "
                              "escrita en el mismo estilo hasta el final del párrafo";
    struct Caso {
        std::string texto;
        std::vector<std::string> opciones;
        std::vector<std::string> textos;
        std::vector<std::pair<bool, bool>> estilos; // bold, italic
    };
    const std::vector<Caso> casos = {
        {"Hola <b>mundo</b>", {"--markup"}, {"Hola ", "mundo"}, {{false, false}, {true, false}}},
        {"<i>Hola</i> mundo", {"--markup"}, {"Hola ", "mundo"}, {{false, true}, {false, false}}},
        {"Hola <b>mundo</b> cruel",
         {"--markup"},
         {"Hola ", "mundo ", "cruel"},
         {{false, false}, {true, false}, {false, false}}},
        {largo, {"--width=200"}, {largo}, {{false, false}}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        auto [p, ricos] = leer(prueba::pdf_pango(c.texto, c.opciones));
        std::vector<std::string> textos;
        std::vector<std::pair<bool, bool>> estilos;
        for (const auto &t : ricos) {
            textos.push_back(sin_dobles(t.texto));
            estilos.push_back({t.estilo.negrita, t.estilo.cursiva});
            // Runs read from a page carry a modelo and no familia. The size gets half a point of
            // slack because it is measured from the file.
            ASSERT_TRUE(t.estilo.modelo);
            EXPECT_FALSE(t.estilo.familia);
            EXPECT_NEAR(t.estilo.tam, 12, 0.5);
        }
        EXPECT_EQ(textos, c.textos);
        EXPECT_EQ(estilos, c.estilos);
        // If the text stopped wrapping, this case would pass without testing the join between
        // lines.
        if (c.texto == largo) {
            EXPECT_GE(p.lineas.size(), 2u);
        }
    }
}

TEST(EdicionTramos, UnderlineMarksRunsItMostlyCovers) {
    using Vistos = std::vector<std::pair<std::string, bool>>;
    // An underline alone does not split a run. In the second case it covers 10 of the 16
    // characters and marks the whole run, in the third only 5 and marks nothing. In the first the
    // italics already make "mundo" a run of its own.
    const std::vector<std::pair<std::string, Vistos>> casos = {
        {"Hola <i><u>mundo</u></i> cruel", {{"Hola ", false}, {"mundo ", true}, {"cruel", false}}},
        {"<u>Hola mundo</u> cruel", {{"Hola mundo cruel", true}}},
        {"Hola <u>mundo</u> cruel", {{"Hola mundo cruel", false}}},
    };
    for (const auto &[texto, esperados] : casos) {
        SCOPED_TRACE(texto);
        auto [p, ricos] = leer(prueba::pdf_pango(texto, {"--markup"}));
        Vistos vistos;
        for (const auto &t : ricos)
            vistos.push_back({sin_dobles(t.texto), t.estilo.subrayado});
        EXPECT_EQ(vistos, esperados);
    }
}

TEST(EdicionTramos, NeighboursAndMissingParagraph) {
    auto pdf = prueba::pdf_pango("Primero arriba\n\nSegundo abajo\n\nTercero", {});
    auto contexto = analisis::ContextoFuentes::de_bytes(pdf, 1);
    auto doc = DocumentoPdfium::abrir(pdfium(), std::make_shared<const Bytes>(pdf));
    auto [p, vecinos] = edicion::parrafo_y_vecinos(doc, 0, 1, contexto);
    EXPECT_EQ(p.texto(), "Segundo abajo");
    ASSERT_EQ(vecinos.size(), 2u);
    // Neighbours come in page order without the paragraph itself: first the one above, then the
    // one below.
    EXPECT_GT(vecinos[0].base, p.lineas.front().base);
    EXPECT_LT(vecinos[1].base, p.lineas.back().base);
    for (const auto &v : vecinos) {
        EXPECT_LT(v.abajo, v.base);
        EXPECT_GT(v.arriba, v.base);
        EXPECT_LT(v.izq, v.der);
    }
    // The neighbour's own box overlaps it; a box half a point clear of it does not.
    const auto &v = vecinos[1];
    EXPECT_TRUE(v.solapa({v.izq, v.abajo, v.der, v.arriba}));
    // This box begins 0.5 below the neighbour's top, so the two share a strip half a point high;
    // solapa must let that much pass.
    EXPECT_FALSE(v.solapa({v.izq, v.arriba - 0.5f, v.der, v.arriba + 20}));

    // Paragraphs count from 0, so with three of them 3 is the first bad index, and the message
    // repeats it as given.
    EXPECT_EQ(prueba::error_de([&] { edicion::parrafo_y_vecinos(doc, 0, 3, contexto); }),
              "la página tiene 3 párrafos; no existe el 3");
    EXPECT_EQ(prueba::error_de([&] { leer(pdf, 7); }),
              "la página tiene 3 párrafos; no existe el 7");
}

TEST(EdicionTramos, RulesUnderTheBaseline) {
    // Helvetica 12 "Palabra" at x 20 on baseline 100 is about 41.4 points wide.
    struct Caso {
        std::string nombre;
        std::string trazado;
        size_t reglas;
        bool subrayado;
    };
    // Finding a rule and marking the text are separate results. A piece 14 wide is a rule but
    // covers only about a third of the 41.4 points, so nothing is marked. Pieces of 12 and 10 add
    // up to 22, just over half, and mark it. The 200-point line reaches far past the word on both
    // sides and is not taken as its rule.
    const std::vector<Caso> casos = {
        {"1.2 bajo la base", "20 98.3 41 0.5 re f", 1, true},
        {"6 bajo la base", "20 93.5 41 0.5 re f", 0, false},
        {"un tercio", "20 98.3 14 0.5 re f", 1, false},
        {"dos trozos", "20 98.3 12 0.5 re f 32 98.3 10 0.5 re f", 2, true},
        {"borde de tabla", "0 98.3 200 0.5 re f", 0, false},
        {"demasiado gruesa", "20 96 41 2.5 re f", 0, false},
        {"sobre la base", "20 100.5 41 0.5 re f", 0, false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf =
            prueba::pdf_con_contenido({{{"BT /F1 12 Tf 20 100 Td (Palabra) Tj ET " + c.trazado}}});
        auto doc = DocumentoPdfium::abrir(pdfium(), std::make_shared<const Bytes>(pdf));
        auto pagina = cargar_pagina(doc, 0);
        auto ps = analisis::analizar(pdfium(), pagina.get());
        // The checks below index the first paragraph, so the case must stop here if there is none.
        ASSERT_EQ(ps.size(), 1u);
        auto reglas = edicion::subrayados_de(pdfium(), pagina.get(), ps[0].lineas);
        EXPECT_EQ(reglas.size(), c.reglas);
        EXPECT_EQ(ps[0].lineas[0].tramos[0].subrayado, c.subrayado);
        for (const auto &r : reglas)
            EXPECT_GE(r.objeto, 1u); // the text is object 0
    }
}

TEST(EdicionTramos, UnderlineStretchesBecomeRectangles) {
    // The copies are made before any colour is set; afterwards otro_rojo differs from rojo only in
    // size and azul only in colour.
    TramoRico rojo{"a", estilo(false, false)}, otro_rojo = rojo, azul = rojo;
    rojo.estilo.color = otro_rojo.estilo.color = {255, 0, 0, 255};
    otro_rojo.estilo.tam = 20;
    azul.estilo.color = {0, 0, 255, 255};
    // The last number of each Raya below is a position in this list: 0 and 1 are red, 2 is blue.
    std::vector<TramoRico> tramos = {rojo, otro_rojo, azul};
    struct Caso {
        std::string nombre;
        std::vector<edicion::Raya> rayas;
        std::vector<std::array<float, 2>> extremos;
    };
    // Each Raya gives left end, right end, baseline and run. A gap of 0.5 is bridged when colour
    // and baseline match, even between sizes 12 and 20; a gap of 1 is not. A stretch 0.05 wide
    // yields no rectangle.
    const std::vector<Caso> casos = {
        {"mismo color, hueco corto", {{10, 20, 100, 0}, {20.5, 30, 100, 1}}, {{10, 30}}},
        {"colores distintos", {{10, 20, 100, 0}, {20.5, 30, 100, 2}}, {{10, 20}, {20.5, 30}}},
        {"hueco largo", {{10, 20, 100, 0}, {21, 30, 100, 0}}, {{10, 20}, {21, 30}}},
        {"otra base", {{10, 20, 100, 0}, {20, 30, 80, 0}}, {{10, 20}, {20, 30}}},
        {"demasiado corta", {{10, 10.05f, 100, 0}}, {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto rs = edicion::rayas_a_rectangulos(c.rayas, tramos);
        ASSERT_EQ(rs.size(), c.extremos.size());
        for (size_t i = 0; i < rs.size(); ++i) {
            EXPECT_FLOAT_EQ(rs[i].caja[0], c.extremos[i][0]);
            EXPECT_FLOAT_EQ(rs[i].caja[2], c.extremos[i][1]);
        }
    }
    // Merged stretches take the larger size: 20 points give a 1-point rule centred 2.4 below.
    auto rs = edicion::rayas_a_rectangulos(
        std::vector<edicion::Raya>{{10, 20, 100, 0}, {20, 30, 100, 1}}, tramos);
    ASSERT_EQ(rs.size(), 1u);
    // The centre is 100 - 2.4 = 97.6, and half a point each way gives 97.1 and 98.1. Using the
    // smaller size, 12, would give a thinner rule nearer the baseline.
    EXPECT_NEAR(rs[0].caja[1], 97.1, 1e-4);
    EXPECT_NEAR(rs[0].caja[3], 98.1, 1e-4);
    EXPECT_EQ(rs[0].color, (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // 12 points: the thickness never drops under half a point.
    rs = edicion::rayas_a_rectangulos(std::vector<edicion::Raya>{{10, 20, 100, 2}}, tramos);
    ASSERT_EQ(rs.size(), 1u);
    // A twentieth of 12 is 0.6, so here the size sets the thickness and not the half-point
    // minimum.
    EXPECT_NEAR(rs[0].caja[3] - rs[0].caja[1], 0.6, 1e-4);
}

TEST(EdicionTramos, WordStyleGoesToThePieceWithMostLetters) {
    auto negrita = estilo(true, false), cursiva = estilo(false, true),
         normal = estilo(false, false);
    struct Caso {
        std::string nombre;
        std::vector<std::pair<std::string, Estilo>> piezas;
        Estilo esperado;
    };
    // Digits count as letters: "ab" and "c1" tie at two each and the later piece wins. So do "½"
    // and Cyrillic, which a plain ASCII test would miss. Only when no piece has letters does
    // length decide, as with "--" against "?".
    const std::vector<Caso> casos = {
        {"empate: gana la última", {{"ab", negrita}, {"c1", cursiva}}, cursiva},
        {"paréntesis", {{"(", normal}, {"nota", cursiva}, {")", normal}}, cursiva},
        {"letras antes que longitud", {{"...", normal}, {"a", negrita}}, negrita},
        {"longitud si no hay letras", {{"--", normal}, {"?", negrita}}, normal},
        {"cifra de otra categoría", {{"½", negrita}, {"--", normal}}, negrita},
        {"letra no latina", {{"ж", cursiva}, {"..", normal}}, cursiva},
        {"una sola pieza", {{"x", negrita}}, negrita},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(edicion::estilo_palabra(c.piezas), c.esperado);
    }
}

} // namespace prueba_edicion_tramos
