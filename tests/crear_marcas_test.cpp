// The quick-signature, mark, move and content-box commands through the headless driver.

#include "motor/anotaciones.h"
#include "motor/codec.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

using plumara_app_lib::Json;
using prueba::Abierto;
using prueba::Bytes;
using prueba::error;
using prueba::ok;
namespace anotaciones = plumara_core::anotaciones;
namespace geo = anotaciones::geometria;

namespace {

std::vector<anotaciones::Anotacion> leidas(Abierto &a) {
    auto pdf = prueba::leer(a.guardado());
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    return anotaciones::listar(pdf);
}

Bytes png() {
    plumara_core::codec::Imagen im{2, 2, plumara_core::codec::Canales::Rgb, Bytes(12, 80)};
    return plumara_core::codec::codificar_png(im);
}

// A page whose only content is `contenido`, with an image XObject /Im0 of 1 × 1 pixel.
Bytes con_contenido(const std::string &contenido) {
    return prueba::con_objetos(prueba::pdf_de_prueba({.texto = false}), [&](QPDF &q) {
        auto p = QPDFObjectHandle(q.getAllPages().at(0));
        auto im = QPDFObjectHandle::newStream(&q, std::string(3, '\x40'));
        im.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        im.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        im.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(1));
        im.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
        im.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        im.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        auto r = QPDFObjectHandle::newDictionary();
        auto xo = QPDFObjectHandle::newDictionary();
        xo.replaceKey("/Im0", im);
        r.replaceKey("/XObject", xo);
        p.replaceKey("/Resources", r);
        p.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, contenido));
    });
}

} // namespace

TEST(CrearMarcasOrdenes, FirmasYMarcasEnPaginasGiradas) {
    for (int giro : {0, 90, 270}) {
        SCOPED_TRACE(giro);
        Abierto a(prueba::pdf_de_prueba({.giro = giro}));
        // The two corner orders give one rectangle.
        for (auto caja : {Json{300, 500, 100, 400}, Json{100, 400, 300, 500}}) {
            auto info = ok(a.o("agregar_firma_imagen", {{"id", a.id},
                                                        {"pagina", 0},
                                                        {"caja", caja},
                                                        {"imagen", png()},
                                                        {"autor", "Ana"}}));
            EXPECT_EQ(info["deshacer"], "Firmar");
        }
        EXPECT_EQ(error(a.o("agregar_firma_trazos", {{"id", a.id},
                                                     {"pagina", 0},
                                                     {"trazos", {Json::array(), Json::array()}},
                                                     {"color", {0, 0, 1}},
                                                     {"autor", "Ana"}})),
                  "la firma está vacía");
        ok(a.o("agregar_firma_trazos", {{"id", a.id},
                                        {"pagina", 0},
                                        {"trazos", {Json::array(), {{10, 10}}}},
                                        {"color", {0, 0, 1}},
                                        {"autor", "Ana"}}));
        auto info = ok(a.o("agregar_marca", {{"id", a.id},
                                             {"pagina", 0},
                                             {"x", 100},
                                             {"y", 50},
                                             {"tam", 12},
                                             {"marca", "Punto"},
                                             {"autor", "Ana"}}));
        EXPECT_EQ(info["deshacer"], "Rellenar y firmar");
        auto l = leidas(a);
        ASSERT_EQ(l.size(), 4u);
        EXPECT_EQ(l[0].rect, l[1].rect);
        EXPECT_TRUE(l[0].bloqueada);
        EXPECT_EQ(l[0].asunto, "Firma");
        EXPECT_FLOAT_EQ(l[0].rect[2] - l[0].rect[0], giro ? 100 : 200);
        const auto &firma = std::get<geo::Trazos>(l[2].geometria).trazos;
        ASSERT_EQ(firma.size(), 2u);
        EXPECT_TRUE(firma[0].empty());
        // The view point (10, 10) of a 612 × 792 page, on the page as turned.
        const anotaciones::Punto esperado = giro == 0    ? anotaciones::Punto{10, 782}
                                            : giro == 90 ? anotaciones::Punto{10, 10}
                                                         : anotaciones::Punto{602, 782};
        ASSERT_EQ(firma[1].size(), 1u);
        EXPECT_NEAR(firma[1][0][0], esperado[0], 0.07);
        EXPECT_NEAR(firma[1][0][1], esperado[1], 0.07);
        const auto &punto = std::get<geo::Trazos>(l[3].geometria).trazos;
        EXPECT_NEAR(l[3].grosor, 7.2, 0.001); // 0.6 × tam, unconverted
        EXPECT_FALSE(l[3].bloqueada);
        ASSERT_EQ(punto.size(), 1u);
        EXPECT_EQ(l[3].asunto, "Rellenar y firmar");
    }
}

TEST(CrearMarcasOrdenes, MoverAnotacion) {
    Abierto a(prueba::pdf_de_prueba());
    ok(a.o("agregar_marca", {{"id", a.id},
                             {"pagina", 0},
                             {"x", 100},
                             {"y", 100},
                             {"tam", 10},
                             {"marca", "Cruz"},
                             {"autor", "Ana"}}));
    auto id = leidas(a)[0].id;
    auto antes = leidas(a)[0].rect;
    auto info = ok(a.o("mover_anotacion", {{"id", a.id}, {"anotacion", id}, {"dx", 0}, {"dy", 0}}));
    EXPECT_EQ(info["deshacer"], "Mover comentario");
    ok(a.o("mover_anotacion", {{"id", a.id}, {"anotacion", id}, {"dx", 10}, {"dy", 20}}));
    auto despues = leidas(a)[0].rect;
    EXPECT_NEAR(despues[0] - antes[0], 10, 0.01);
    EXPECT_NEAR(despues[1] - antes[1], -20, 0.01);

    ok(a.o("responder_anotacion",
           {{"id", a.id}, {"anotacion", id}, {"autor", "B"}, {"texto", "r"}}));
    auto respuesta = leidas(a)[0].respuestas.at(0).id;
    EXPECT_EQ(error(a.o("mover_anotacion",
                        {{"id", a.id}, {"anotacion", respuesta}, {"dx", 1}, {"dy", 1}})),
              "el comentario ya no existe");
    ok(a.o("agregar_firma_trazos", {{"id", a.id},
                                    {"pagina", 0},
                                    {"trazos", {{{10, 10}, {20, 20}}}},
                                    {"color", {0, 0, 0}},
                                    {"autor", "Ana"}}));
    auto firma = leidas(a).back().id;
    EXPECT_EQ(
        error(a.o("mover_anotacion", {{"id", a.id}, {"anotacion", firma}, {"dx", 1}, {"dy", 1}})),
        "este comentario está bloqueado y no se puede mover");
    EXPECT_EQ(
        error(a.o("mover_anotacion", {{"id", a.id}, {"anotacion", id}, {"dx", 1e39}, {"dy", 1}}))
            .rfind("invalid args `dx` for command `mover_anotacion`: invalid value", 0),
        0u);
}

TEST(CrearMarcasOrdenes, CajaContenido) {
    struct Caso {
        std::string contenido;
        Json esperado;
    };
    const Caso casos[] = {
        {"", nullptr},
        {"q 100 0 0 50 72 72 cm /Im0 Do Q\n", {72, 670, 172, 720}},
        // A filled line has no area (a stroked one gets PDFium's stroke width around it).
        {"0 g 100 100 m 100 300 l f\n", nullptr},
        {"q 100 0 0 50 72 72 cm /Im0 Do Q\nq 10 0 0 10 500 700 cm /Im0 Do Q\n", {72, 82, 510, 720}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.contenido);
        Abierto a(con_contenido(c.contenido));
        EXPECT_EQ(ok(a.o("caja_contenido", {{"id", a.id}, {"pagina", 0}})), c.esperado);
        EXPECT_EQ(error(a.o("caja_contenido", {{"id", a.id}, {"pagina", 1}})),
                  "la página 2 no existe (el documento tiene 1)");
    }
    // Nothing may change, yet the box is answered.
    Abierto r(prueba::con_qpdf(con_contenido("q 100 0 0 50 72 72 cm /Im0 Do Q\n"),
                               {"--encrypt", "", "dueno", "256", "--modify=none", "--"}));
    EXPECT_EQ(ok(r.o("caja_contenido", {{"id", r.id}, {"pagina", 0}})), Json({72, 670, 172, 720}));
    EXPECT_EQ(error(r.o("agregar_marca", {{"id", r.id},
                                          {"pagina", 0},
                                          {"x", 1},
                                          {"y", 1},
                                          {"tam", 1},
                                          {"marca", "Cruz"},
                                          {"autor", "A"}})),
              "PERMISOS");
}
