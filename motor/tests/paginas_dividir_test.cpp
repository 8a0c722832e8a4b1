/*
 * Checks the four ways of splitting a document: every n pages, at given cuts, by maximum size and
 * by first-level bookmarks. Each page shows its number as "P<n>", so contenido can turn the
 * resulting PDFs back into lists of page names, which are compared with lists made by rango. Page
 * indexes passed to the code start at 0, while the names on the pages start at 1.
 */
#include "motor/documento.h"
#include "motor/paginas.h"
#include "soporte.h"

#include <gtest/gtest.h>

namespace prueba_paginas_dividir {

using prueba::error_de;

using namespace plumara_core;
using documento::Marcador;
using prueba::Bytes;

namespace {

// The first line of every page of each part (its "P<n>"), each part checked valid by qpdf.
std::vector<std::vector<std::string>> contenido(const std::vector<Bytes> &partes) {
    std::vector<std::vector<std::string>> r;
    for (const auto &p : partes) {
        EXPECT_EQ(prueba::qpdf_check(p), 0);
        std::vector<std::string> textos;
        for (int k = 1, n = prueba::paginas_qpdf(p); k <= n; ++k) {
            auto texto = prueba::texto_de_pagina(p, k);
            // Without a line break find gives npos, and substr keeps the whole text.
            textos.push_back(texto.substr(0, texto.find('\n')));
        }
        r.push_back(textos);
    }
    return r;
}

// Both ends are included: rango(4, 6) is P4, P5, P6.
std::vector<std::string> rango(int desde, int hasta) {
    std::vector<std::string> r;
    for (int i = desde; i <= hasta; ++i)
        r.push_back("P" + std::to_string(i));
    return r;
}

// `paginas` pages, each showing "P<n>" above lines of numbers that do not compress well.
Bytes pdf_pesado(int paginas) {
    std::vector<std::string> textos;
    // The fixed seed gives the same document on each run. x carries over from page to page, so
    // pages do not share their numbers, and the multiplication wraps modulo 2^32: the first number
    // is 3554416254.
    uint32_t x = 12345;
    for (int i = 1; i <= paginas; ++i) {
        std::string t = "P" + std::to_string(i);
        for (int l = 0; l < 24; ++l) {
            t += "\n";
            for (int k = 0; k < 6; ++k)
                t += std::to_string(x = x * 1103515245u + 12345u) + " ";
        }
        textos.push_back(t);
    }
    return prueba::pdf_con_textos(textos);
}

// pagina is an index from 0, so m("tres", 2) points to P3; an empty one makes a bookmark without a
// destination page.
Marcador m(std::string titulo, std::optional<uint32_t> pagina, std::vector<Marcador> hijos = {}) {
    return Marcador{std::move(titulo), pagina, std::nullopt, true, std::move(hijos)};
}

} // namespace

TEST(Dividir, CadaNPaginas) {
    const Pdfium &api = pdfium();
    auto pdf = prueba::pdf_de_prueba({.paginas = 7});
    using Partes = std::vector<std::vector<std::string>>;
    EXPECT_EQ(contenido(paginas::dividir_cada(api, pdf, 3)),
              (Partes{rango(1, 3), rango(4, 6), rango(7, 7)}));
    EXPECT_EQ(contenido(paginas::dividir_cada(api, pdf, 7)), (Partes{rango(1, 7)}));
    // The part size must not overflow the arithmetic: rounding up as (7 + n - 1) / n would wrap to
    // 5 / n and give no parts.
    EXPECT_EQ(contenido(paginas::dividir_cada(api, pdf, UINT64_MAX)), (Partes{rango(1, 7)}));
    EXPECT_EQ(error_de([&] { paginas::dividir_cada(api, pdf, 0); }),
              "el número de páginas por parte debe ser mayor que cero");
}

TEST(Dividir, EnLosCortesDados) {
    const Pdfium &api = pdfium();
    auto pdf = prueba::pdf_de_prueba({.paginas = 7});
    using Partes = std::vector<std::vector<std::string>>;
    struct Caso {
        std::vector<uint32_t> cortes;
        Partes partes;
    };
    // A cut is the number of pages before it, so 2 and 5 split seven pages into 2, 3 and 2. Order
    // and duplicates do not matter, and cuts at 0, at the page count or beyond it are ignored, so
    // no part is empty.
    const Caso casos[] = {
        {{5, 0, 2, 2, 99}, {rango(1, 2), rango(3, 5), rango(6, 7)}},
        {{}, {rango(1, 7)}},
        {{0, 7}, {rango(1, 7)}},
        {{6, 1}, {rango(1, 1), rango(2, 6), rango(7, 7)}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::PrintToString(c.cortes));
        EXPECT_EQ(contenido(paginas::dividir_en(api, pdf, c.cortes)), c.partes);
    }
}

TEST(Dividir, PorTamanoRespetaElLimite) {
    const Pdfium &api = pdfium();
    auto pdf = pdf_pesado(9);
    EXPECT_EQ(error_de([&] { paginas::dividir_por_tamano(api, pdf, 1023); }),
              "el tamaño máximo por parte debe ser de al menos 1 KB");

    // The limits below come from real extracts, so they follow the sizes that extraction produces
    // instead of relying on fixed numbers.
    auto una = paginas::extraer(api, pdf, std::vector<uint32_t>{0});
    auto tres = paginas::extraer(api, pdf, std::vector<uint32_t>{0, 1, 2});
    ASSERT_GT(una.size(), 1024u);
    // Every page alone exceeds 1 KB: one part per page.
    auto sueltas = paginas::dividir_por_tamano(api, pdf, 1024);
    // A page larger than the limit still becomes a part of its own and not an error.
    EXPECT_EQ(contenido(sueltas).size(), 9u);

    // The first limit equals the size of pages 1 to 3 exactly, which shows that a part may be as
    // large as the limit.
    for (uint64_t maximo : {static_cast<uint64_t>(tres.size()),
                            static_cast<uint64_t>(tres.size() * 2), uint64_t{1} << 30}) {
        SCOPED_TRACE(maximo);
        auto partes = paginas::dividir_por_tamano(api, pdf, maximo);
        auto textos = contenido(partes);
        // Together the parts are the document, in order.
        std::vector<std::string> todas;
        uint32_t primera = 0;
        for (size_t i = 0; i < partes.size(); ++i) {
            EXPECT_LE(partes[i].size(), maximo);
            todas.insert(todas.end(), textos[i].begin(), textos[i].end());
            // Each part is as long as the limit allows: one more page would not fit.
            const uint32_t n = static_cast<uint32_t>(textos[i].size());
            // primera + n is the index of the next part's first page; the last part has none to
            // try. If the first part has three pages, pages 0 to 3 extracted together must exceed
            // the limit.
            if (primera + n < 9) {
                std::vector<uint32_t> mas(n + 1);
                for (uint32_t k = 0; k <= n; ++k)
                    mas[k] = primera + k;
                EXPECT_GT(paginas::extraer(api, pdf, mas).size(), maximo);
            }
            primera += n;
        }
        EXPECT_EQ(todas, rango(1, 9));
        if (maximo == tres.size()) {
            EXPECT_EQ(textos.front(), rango(1, 3));
        }
        // The shift binds tighter than ==, so this compares with 2^30.
        if (maximo == uint64_t{1} << 30) {
            EXPECT_EQ(partes.size(), 1u);
        }
    }
}

TEST(Dividir, PorMarcadoresDePrimerNivel) {
    const Pdfium &api = pdfium();
    auto base = prueba::pdf_de_prueba({.paginas = 6});
    struct Caso {
        const char *nombre;
        std::vector<Marcador> marcadores;
        std::vector<std::pair<std::string, std::vector<std::string>>> partes;
    };
    // Parts follow page order, not bookmark order. Pages before the first bookmark form a part
    // called "Inicio", the first of several bookmarks on one page gives the title, and children or
    // bookmarks without a page do not split. Titles come back unchanged, slashes included, so they
    // are not file names.
    const Caso casos[] = {
        {"desordenados",
         {m("tres", 2), m("uno", 0)},
         {{"uno", rango(1, 2)}, {"tres", rango(3, 6)}}},
        {"con inicio",
         {m("dos", 1), m("cinco", 4)},
         {{"Inicio", rango(1, 1)}, {"dos", rango(2, 4)}, {"cinco", rango(5, 6)}}},
        {"misma página",
         {m("primero", 3), m("sin página", std::nullopt), m("segundo", 3, {m("hijo", 1)})},
         {{"Inicio", rango(1, 3)}, {"primero", rango(4, 6)}}},
        {"título de archivo peligroso",
         {m("../../etc/passwd", 0)},
         {{"../../etc/passwd", rango(1, 6)}}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = documento::fijar_marcadores(base, c.marcadores);
        auto partes = paginas::dividir_por_marcadores(api, pdf);
        // Copied out in the same order, so textos[i] belongs to partes[i].
        std::vector<Bytes> bytes;
        std::vector<std::pair<std::string, std::vector<std::string>>> obtenidas;
        for (auto &p : partes)
            bytes.push_back(p.pdf);
        auto textos = contenido(bytes);
        for (size_t i = 0; i < partes.size(); ++i)
            obtenidas.emplace_back(partes[i].titulo, textos[i]);
        EXPECT_EQ(obtenidas, c.partes);
    }

    const std::string SIN =
        "el documento no tiene marcadores de primer nivel que apunten a páginas";
    EXPECT_EQ(error_de([&] { paginas::dividir_por_marcadores(api, base); }), SIN);
    // The only bookmark with a page is a child, which counts as having none.
    auto anidados =
        documento::fijar_marcadores(base, std::vector<Marcador>{m("capítulo", {}, {m("a", 2)})});
    EXPECT_EQ(error_de([&] { paginas::dividir_por_marcadores(api, anidados); }), SIN);
}

TEST(Dividir, RechazaDocumentosProtegidos) {
    const Pdfium &api = pdfium();
    // The user password is empty, so the file can be opened without one, yet splitting still
    // refuses it.
    auto protegido = prueba::con_qpdf(prueba::pdf_de_prueba({.paginas = 3}),
                                      {"--encrypt", "", "dueno", "256", "--"});
    const std::string PROTEGIDO =
        "el documento está protegido: ábrelo con su contraseña antes de modificarlo";
    // The other arguments of these calls are valid, so the message can only come from the
    // protection.
    EXPECT_EQ(error_de([&] { paginas::dividir_cada(api, protegido, 1); }), PROTEGIDO);
    EXPECT_EQ(error_de([&] { paginas::dividir_en(api, protegido, std::vector<uint32_t>{1}); }),
              PROTEGIDO);
    EXPECT_EQ(error_de([&] { paginas::dividir_por_tamano(api, protegido, 4096); }), PROTEGIDO);
    EXPECT_EQ(error_de([&] { paginas::dividir_por_marcadores(api, protegido); }), PROTEGIDO);
}

} // namespace prueba_paginas_dividir
