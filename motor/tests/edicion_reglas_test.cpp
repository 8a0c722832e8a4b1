#include "contenido_prueba.h"
#include "motor/contenido.h"
#include "motor/edicion.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

namespace prueba_edicion_reglas {

using namespace plumara_core;
using prueba::Bytes;

namespace {

std::string operadores(const Bytes &pdf) {
    auto doc = cargar_para_modificar(pdf);
    auto ops = contenido::operaciones(doc.qpdf(), 1);
    std::string r;
    for (size_t i = 0; i < ops.size(); ++i) {
        if (i > 0)
            r += ops[i].posicion != ops[i - 1].posicion ? " | " : "; ";
        auto s = contenido::escribir(std::span(&ops[i].op, 1));
        r += s.substr(0, s.size() - 1);
    }
    return r;
}

const std::string TEXTO =
    "BT /F1 12 Tf 20 100 Td (Hola) Tj ET BT /F1 12 Tf 50 100 Td (mundo) Tj ET ";

} // namespace

TEST(EdicionReglas, SinSubrayadosQuitaSoloLasReglasDelParrafo) {
    struct Caso {
        std::string nombre, trazados;
        std::vector<uint32_t> quitados; // empty: nothing to take off
        std::string queda;
    };
    // "Hola" in Helvetica 12 runs from 20 to about 46.7.
    const std::vector<Caso> casos = {
        {"una regla", "0 0 1 rg 20 98.3 26 0.5 re f", {2}, "0 0 1 rg"},
        // A rule under another paragraph far below stays, and so does its drawing.
        {"otra más abajo", "20 98.3 26 0.5 re f 20 20 m 100 20 l S", {2}, "20 20 m; 100 20 l; S"},
        {"recorte", "20 98.3 26 0.5 re W f", {}, ""},
        {"sin reglas", "20 90 26 0.5 re f", {}, ""},
        // A drawing that holds a rule and something else is not a rule only.
        {"mezclada", "20 98.3 26 0.5 re 100 150 m 120 160 l f", {}, ""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = prueba::pdf_con_contenido({{{TEXTO + c.trazados}}});
        auto r = edicion::sin_subrayados(pdfium(), pdf, 0, 0);
        if (c.quitados.empty()) {
            EXPECT_FALSE(r.has_value());
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->quitados, c.quitados);
        auto ops = operadores(r->bytes);
        EXPECT_EQ(ops.substr(ops.rfind("ET") + 4), c.queda);
        ASSERT_EQ(r->tramos.size(), 2u);
        EXPECT_TRUE(r->tramos[0].estilo.subrayado);
        EXPECT_FALSE(r->tramos[1].estilo.subrayado);
        EXPECT_EQ(prueba::qpdf_check(r->bytes), 0);
    }
    auto pdf = prueba::pdf_con_contenido({{{TEXTO + "20 98.3 26 0.5 re f"}}});
    EXPECT_FALSE(edicion::sin_subrayados(pdfium(), pdf, 0, 1).has_value());
}

TEST(EdicionReglas, DibujarSubrayadosPintaEncimaDeTodo) {
    auto pdf = prueba::pdf_con_contenido({{{"1 0 0 1 50 50 cm 0 g 0 0 100 100 re f"}}});
    EXPECT_EQ(edicion::dibujar_subrayados(pdf, 1, {}), pdf);

    std::vector<edicion::RectanguloSubrayado> rs = {
        {{10.0004f, 20, 60.5f, 21.25f}, {255, 0, 0, 255}},
        {{0, 0, 1, 1}, {0, 128, 255, 10}},
    };
    auto r = edicion::dibujar_subrayados(pdf, 1, rs);
    // The page's own matrix stays inside its q … Q; the rectangles are in page space.
    EXPECT_EQ(operadores(r), "q | 1 0 0 1 50 50 cm; 0 g; 0 0 100 100 re; f | Q; q; 1 0 0 rg; "
                             "10 20 50.5 1.25 re; f; Q; q; 0 0.502 1 rg; 0 0 1 1 re; f; Q");
    EXPECT_EQ(prueba::qpdf_check(r), 0);

    // A red rule shows red where nothing else is drawn.
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", r);
    auto s = prueba::ejecutar(
        {"pdftoppm", "-r", "72", "-singlefile", (t / "a.pdf").string(), (t / "b").string()});
    ASSERT_EQ(s.estado, 0) << s.errores;
    auto img = prueba::leer_pnm(prueba::leer(t / "b.ppm"));
    size_t y = img.alto - 21, x = 30; // just inside the first rectangle
    auto px = &img.pixeles[(y * img.ancho + x) * 3];
    EXPECT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), (std::array<int, 3>{255, 0, 0}));

    EXPECT_EQ(prueba::error_de([&] { edicion::dibujar_subrayados(pdf, 2, rs); }),
              "página inexistente");
}

} // namespace prueba_edicion_reglas
