/*
 * Tests the redaction commands: converting zone boxes between page space and the view, searching,
 * marking, applying, and refusing a result that still shows text under a zone. Two tests call the
 * functions on a Motor; the other sends JSON orders and hands the zones found by the search on to
 * the marking order. Marks are stored in the document's own bytes, so applying takes no zones: it
 * works from marks placed earlier, fails when there are none and uses them up when it succeeds.
 */
#include "censura_prueba.h"
#include "ordenes/censura.h"
#include "registro.h"
#include "soporte.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <mutex>
#include <set>
#include <signal.h>
#include <thread>

namespace prueba_censura {

using namespace plumara_app_lib;
using motor_hilo::Motor;
using prueba::error_de;
namespace censura = plumara_core::censura;

namespace {

// Hand-made zone boxes on a page stored turned by 90 degrees (MediaBox 792 × 612).
prueba::Bytes girada() {
    return prueba::pdf_de_prueba({.ancho = 792, .alto = 612, .giro = 90});
}

} // namespace

TEST(CensuraOrdenes, ZonasIdaYVuelta) {
    Motor m(plumara_core::pdfium());
    auto id = m.registrar(girada(), std::nullopt, "g.pdf");
    EXPECT_TRUE(censura_ordenes::zonas_a_vista(m, id, {}).empty());
    // The id is checked even when there are no zones to convert.
    EXPECT_EQ(error_de([&] { censura_ordenes::zonas_a_vista(m, 99, {}); }),
              "no hay ningún documento abierto con id 99");
    EXPECT_EQ(error_de([&] { censura_ordenes::zonas_a_usuario(m, 99, {}); }),
              "no hay ningún documento abierto con id 99");
    // Page index 1 does not exist in this document, and a zone without boxes does not escape that
    // check. Only the presence of an error is tested, not its wording.
    EXPECT_NE(error_de([&] {
                  censura_ordenes::zonas_a_vista(m, id, {{1, {}, std::nullopt}});
              }),
              "");

    // The first box is 200 wide and 30 high in page space, so the quarter turn must show it as 30
    // by 200. The second zone has no boxes and must keep its place in the list.
    std::vector<censura::Zona> zonas = {{0, {{100, 50, 300, 80}}, "texto"}, {0, {}, std::nullopt}};
    auto vista = censura_ordenes::zonas_a_vista(m, id, zonas);
    ASSERT_EQ(vista.size(), 2u);
    const auto &c = vista[0].cajas.at(0);
    // Turned: the view box's width is the page box's height.
    EXPECT_NEAR(c[2] - c[0], 30, 1.0 / 16);
    EXPECT_NEAR(c[3] - c[1], 200, 1.0 / 16);
    EXPECT_TRUE(vista[1].cajas.empty());
    // Pins the key order of the JSON and that a missing text is written as null, not left out.
    EXPECT_EQ(Json(vista[1]).dump(), R"({"pagina":0,"cajas":[],"texto":null})");

    // Back, also with the corners sent swapped.
    auto vuelta = censura_ordenes::zonas_a_usuario(m, id, vista);
    auto cruzada = vista;
    // Exchanges the two opposite corners. The reference c still reads from vista, which the copy
    // leaves unchanged, so the assignment does not overwrite its own source.
    cruzada[0].cajas[0] = {c[2], c[3], c[0], c[1]};
    // Both inputs must return to the original box, so the conversion has to put the corners back
    // in order itself.
    for (auto &u : {vuelta, censura_ordenes::zonas_a_usuario(m, id, cruzada)}) {
        ASSERT_EQ(u.size(), 2u);
        EXPECT_EQ(u[0].texto, std::optional<std::string>("texto"));
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(u[0].cajas.at(0)[i], zonas[0].cajas[0][i], 1.0 / 16);
    }
    // An unknown key is ignored and an absent texto reads as no value.
    auto leida = plumara_core::leer_json<censura_ordenes::ZonaVista>(
        Json::parse(R"({"pagina":0,"cajas":[[1,2,3,4]],"otra":1})"));
    EXPECT_FALSE(leida.texto);
}

// Search, marks and their application through the dispatcher: each change is one undo step, and a
// failure changes nothing.
TEST(CensuraOrdenes, OrdenesDeCensura) {
    prueba::Abierto a(prueba::pdf_con_textos({"Hola", "DNI 12345678Z y 87654321X"}));
    auto &o = a.o;
    const auto id = a.id;
    const Json patrones = {"DniNie"};
    // A blank search text adds no matches of its own: the two zones are the two identity numbers
    // found by the pattern, both on page index 1.
    auto zonas = prueba::ok(o("censura_buscar", {{"id", id},
                                                 {"texto", "   "},
                                                 {"patrones", patrones},
                                                 {"mayusculas", false},
                                                 {"palabrasCompletas", false}}));
    ASSERT_EQ(zonas.size(), 2u);
    EXPECT_EQ(zonas[0]["pagina"], 1);
    EXPECT_EQ(zonas[0]["texto"], "12345678Z");
    EXPECT_EQ(prueba::error(o("censura_buscar", {{"id", id},
                                                 {"texto", nullptr},
                                                 {"patrones", {"Dni"}},
                                                 {"mayusculas", false},
                                                 {"palabrasCompletas", false}}))
                  .substr(0, 40),
              "invalid args `patrones` for command `cen");
    EXPECT_EQ(prueba::error(o("censura_aplicar", {{"id", id}})),
              "no hay zonas marcadas para censurar");

    const Json apariencia = {{"relleno", {0, 0, 0}}, {"texto", nullptr}, {"tamano", 9}};
    // Marks only the first of the two numbers found, so the counts after applying refer to that
    // one alone.
    auto info = prueba::ok(
        o("censura_marcar",
          {{"id", id}, {"zonas", {zonas[0]}}, {"apariencia", apariencia}, {"autor", "Ana"}}));
    EXPECT_EQ(info["deshacer"], "Marcar para censurar");
    auto marcadas = prueba::ok(o("censura_marcadas", {{"id", id}}));
    ASSERT_EQ(marcadas.size(), 1u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(marcadas[0]["cajas"][0][i].get<float>(), zonas[0]["cajas"][0][i].get<float>(),
                    1.0 / 16);

    auto r = prueba::ok(o("censura_aplicar", {{"id", id}}));
    // These 13 characters pin documento as the first key of the reply.
    EXPECT_EQ(r.dump().substr(0, 13), R"({"documento":)");
    EXPECT_EQ(r["documento"]["deshacer"], "Censurar");
    // The standard font's own advances let the number go glyph by glyph; the rest of the line
    // stays.
    EXPECT_EQ(r["informe"]["glifos_eliminados"], 9);
    EXPECT_EQ(r["informe"]["operadores_eliminados_enteros"], 0);
    EXPECT_EQ(
        prueba::ok(o("buscar", {{"id", id}, {"consulta", "12345678Z"}, {"mayusculas", false}})),
        Json::array());
    EXPECT_EQ(r["informe"]["avisos"], Json::array());
    // Applying consumed the mark, so a second call is refused just as it was before anything was
    // marked.
    EXPECT_EQ(prueba::ok(o("censura_marcadas", {{"id", id}})), Json::array());
    EXPECT_EQ(prueba::error(o("censura_aplicar", {{"id", id}})),
              "no hay zonas marcadas para censurar");
    EXPECT_EQ(prueba::error(o("censura_marcadas", {{"id", 99}})),
              "no hay ningún documento abierto con id 99");
}

// Text inside a form whose box lies away from the zone is not cut, yet PDFium still reads it
// under the zone: the check refuses, naming it, and the marks, bytes and history stay.
TEST(CensuraOrdenes, UnaVerificacionFallidaNoCambiaNada) {
    // References such as 4 0 R follow the position in this list, so an object inserted in the
    // middle means renumbering. The form's box covers 0 to 10, while its text is placed at 300,
    // 400.
    auto pdf = prueba::pdf_objetos({
        {"<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Fm1 "
         "4 0 R >> >> /Contents 5 0 R >>"},
        {"<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 6 0 R "
         ">> >> >>",
         "BT /F1 12 Tf 300 400 Td (Oculto) Tj ET"},
        {"<< >>", "/Fm1 Do"},
        {prueba::courier()},
    });
    Motor m(plumara_core::pdfium());
    auto id = m.registrar(pdf, std::nullopt, "s.pdf");
    // The zone spans 290 to 400 across and 390 to 420 up, which takes in the start of the text.
    // Marking expects view boxes, so the page coordinates are converted first.
    auto zonas = censura_ordenes::zonas_a_vista(m, id, {{0, {{290, 390, 400, 420}}, std::nullopt}});
    censura_ordenes::marcar(m, id, zonas, {{0, 0, 0}, std::nullopt, 9}, "yo");
    // A copy of the bytes, not of the pointer, so the later comparison is against a true snapshot.
    auto antes = *m.doc(id).bytes;
    EXPECT_EQ(error_de([&] { censura_ordenes::aplicar(m, id); }),
              "la verificación ha encontrado texto («O») bajo una zona censurada en la página 1: "
              "no se entrega el documento");
    EXPECT_EQ(*m.doc(id).bytes, antes);
    EXPECT_EQ(comandos::info(m, id).deshacer, "Marcar para censurar");
    EXPECT_EQ(censura::marcadas(antes).size(), 1u);
}

} // namespace prueba_censura
