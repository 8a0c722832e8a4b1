#include "censura_prueba.h"
#include "ocr_prueba.h"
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

using namespace plumara_app_lib;
using motor_hilo::Motor;
using prueba::error_de;
using prueba::fila_tsv;
namespace censura = plumara_core::censura;

namespace {

// Hand-made zone boxes on a page stored turned by 90 degrees (MediaBox 792 × 612).
prueba::Bytes girada() {
    return prueba::pdf_de_prueba({.ancho = 792, .alto = 612, .giro = 90});
}

Respuesta invocar(const Despachador &d, const std::string &orden, Json args) {
    std::promise<Respuesta> p;
    auto f = p.get_future();
    EXPECT_TRUE(d.invocar(orden, std::move(args), [&](Respuesta r) { p.set_value(std::move(r)); }));
    return f.get();
}

// Waits, a little at a time, until `hecho` holds (at most a minute).
template <class F> bool esperar_a(F hecho) {
    for (int i = 0; i < 6000; ++i) {
        if (hecho())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(OcrCensura, ZonasIdaYVuelta) {
    Motor m(plumara_core::pdfium());
    auto id = m.registrar(girada(), std::nullopt, "g.pdf");
    EXPECT_TRUE(ocr_censura::zonas_a_vista(m, id, {}).empty());
    EXPECT_EQ(error_de([&] { ocr_censura::zonas_a_vista(m, 99, {}); }),
              "no hay ningún documento abierto con id 99");
    EXPECT_EQ(error_de([&] { ocr_censura::zonas_a_usuario(m, 99, {}); }),
              "no hay ningún documento abierto con id 99");
    EXPECT_NE(error_de([&] { ocr_censura::zonas_a_vista(m, id, {{1, {}, std::nullopt}}); }), "");

    std::vector<censura::Zona> zonas = {{0, {{100, 50, 300, 80}}, "texto"}, {0, {}, std::nullopt}};
    auto vista = ocr_censura::zonas_a_vista(m, id, zonas);
    ASSERT_EQ(vista.size(), 2u);
    const auto &c = vista[0].cajas.at(0);
    // Turned: the view box's width is the page box's height.
    EXPECT_NEAR(c[2] - c[0], 30, 1.0 / 16);
    EXPECT_NEAR(c[3] - c[1], 200, 1.0 / 16);
    EXPECT_TRUE(vista[1].cajas.empty());
    EXPECT_EQ(Json(vista[1]).dump(), R"({"pagina":0,"cajas":[],"texto":null})");

    // Back, also with the corners sent swapped.
    auto vuelta = ocr_censura::zonas_a_usuario(m, id, vista);
    auto cruzada = vista;
    cruzada[0].cajas[0] = {c[2], c[3], c[0], c[1]};
    for (auto &u : {vuelta, ocr_censura::zonas_a_usuario(m, id, cruzada)}) {
        ASSERT_EQ(u.size(), 2u);
        EXPECT_EQ(u[0].texto, std::optional<std::string>("texto"));
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(u[0].cajas.at(0)[i], zonas[0].cajas[0][i], 1.0 / 16);
    }
    auto leida = plumara_core::leer_json<ocr_censura::ZonaVista>(
        Json::parse(R"({"pagina":0,"cajas":[[1,2,3,4]],"otra":1})"));
    EXPECT_FALSE(leida.texto);
}

TEST(OcrCensura, ReconocerEsUnPasoYSusDudosasCubrenLaPalabra) {
    prueba::TesseractSimulado s;
    // At 300 ppp a pixel is 0.24 point: the word covers 72..144 across and 72..96 down the view.
    s.respuesta({fila_tsv(1, 1, 1, 300, 300, 300, 100, 42, "dudosa"),
                 fila_tsv(1, 1, 1, 700, 300, 300, 100, 95, "segura")});
    Motor m(plumara_core::pdfium());
    auto id = m.registrar(girada(), std::nullopt, "g.pdf");
    plumara_core::ocr::Opciones o;
    o.idiomas = "spa";
    auto r = ocr_censura::reconocer(m, id, o);
    EXPECT_EQ(r.documento.deshacer, "Reconocer texto");
    EXPECT_EQ(r.paginas_procesadas, (std::vector<uint32_t>{0}));
    EXPECT_EQ(r.palabras, 2u);
    ASSERT_EQ(r.dudosas.size(), 1u);
    EXPECT_EQ(r.dudosas[0].texto, "dudosa");
    EXPECT_EQ(r.dudosas[0].confianza, 42);
    const std::array<float, 4> esperada{72, 72, 144, 96};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(r.dudosas[0].caja[i], esperada[i], 1.0 / 16) << i;
    auto con_capa = *m.doc(id).bytes;

    // Undo gives back the earlier layer; removal is a step of its own even with nothing to remove.
    r = ocr_censura::reconocer(m, id, [&] {
        auto f = o;
        f.forzar = true;
        return f;
    }());
    m.viajar(id, true);
    EXPECT_EQ(*m.doc(id).bytes, con_capa);
    auto q = ocr_censura::quitar(m, id);
    EXPECT_EQ(q.deshacer, "Quitar texto reconocido");
    EXPECT_EQ(prueba::texto_de_pagina(*m.doc(id).bytes, 1), "P1");
    EXPECT_EQ(ocr_censura::quitar(m, id).deshacer, "Quitar texto reconocido");
}

TEST(OcrCensura, Ordenes) {
    // The driver inherits the stand-in's variables.
    prueba::TesseractSimulado s;
    prueba::Abierto a(prueba::pdf_de_prueba({.paginas = 2, .texto = false}));
    auto &o = a.o;
    const auto id = a.id;
    auto idiomas = prueba::ok(o("ocr_idiomas"));
    EXPECT_EQ(idiomas.get<std::set<std::string>>(), (std::set<std::string>{"spa", "eng"}));

    struct Caso {
        Json ppp;
        std::string dpi;
    };
    for (const auto &c : {Caso{nullptr, "300"}, Caso{150.7, "150"}}) {
        SCOPED_TRACE(c.ppp.dump());
        auto r = prueba::ok(o(
            "ocr_reconocer",
            {{"id", id}, {"idiomas", "spa"}, {"paginas", {1}}, {"forzar", false}, {"ppp", c.ppp}}));
        EXPECT_EQ(r["paginas_procesadas"], Json({1}));
        auto a = s.argumentos();
        ASSERT_EQ(a.size(), 14u);
        EXPECT_EQ(a[6], "--dpi");
        EXPECT_EQ(a[7], c.dpi);
    }
    auto vacio = prueba::ok(o("ocr_reconocer", {{"id", id},
                                                {"idiomas", "spa"},
                                                {"paginas", Json::array()},
                                                {"forzar", false},
                                                {"ppp", nullptr}}));
    EXPECT_EQ(vacio.dump().substr(0, 13), R"({"documento":)");
    EXPECT_EQ(vacio["documento"]["deshacer"], "Reconocer texto");
    EXPECT_EQ(vacio["paginas_procesadas"], Json::array());
    EXPECT_EQ(vacio["paginas_omitidas"], Json::array());
    EXPECT_EQ(vacio["palabras"], 0);
    EXPECT_EQ(vacio["dudosas"], Json::array());

    EXPECT_EQ(
        prueba::error(o("ocr_reconocer", {{"id", id},
                                          {"idiomas", "spa+"},
                                          {"paginas", nullptr},
                                          {"forzar", false},
                                          {"ppp", nullptr}})),
        "faltan modelos de idioma: pedidos spa+, disponibles " + [&] {
            auto l = idiomas.get<std::vector<std::string>>();
            return l.at(0) + ", " + l.at(1);
        }());
    EXPECT_EQ(prueba::ok(o("ocr_quitar", {{"id", id}}))["deshacer"], "Quitar texto reconocido");
    EXPECT_EQ(prueba::error(o("ocr_quitar", {{"id", 77}})),
              "no hay ningún documento abierto con id 77");
    EXPECT_EQ(s.temporales(), 0u);
}

// While Tesseract runs, the engine answers other commands and the page hears each page's
// progress. A cancellation kills the runs and leaves the document as it was; a change made to it
// meanwhile fails the recognition, which then changes nothing of its own.
TEST(OcrCensura, ReconocerSeSigueSeCancelaYNoPisaCambios) {
    prueba::TesseractSimulado s;
    std::mutex cerrojo;
    std::vector<Json> eventos;
    fijar_emisor([&](const std::string &n, const Json &j) {
        std::lock_guard<std::mutex> l(cerrojo);
        if (n == "ocr-progreso")
            eventos.push_back(j);
    });
    Estado estado;
    estado.motor = motor_hilo::HiloMotor::iniciar();
    Despachador d;
    registrar_todas(d, estado);
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", prueba::pdf_de_prueba({.paginas = 3, .texto = false}));
    prueba::escribir(t / "b.pdf", prueba::pdf_de_prueba({.paginas = 1}));
    auto abrir = [&](const char *n) {
        auto r = invocar(d, "abrir_pdf", {{"ruta", (t / n).string()}});
        EXPECT_TRUE(r.ok) << r.cuerpo;
        return Json::parse(r.cuerpo)["id"].get<uint32_t>();
    };
    const uint32_t a = abrir("a.pdf"), b = abrir("b.pdf");
    const Json args = {
        {"id", a}, {"idiomas", "spa"}, {"paginas", nullptr}, {"forzar", false}, {"ppp", 72}};

    s.esperar(60);
    std::promise<Respuesta> fin;
    ASSERT_TRUE(d.invocar("ocr_reconocer", args, [&](Respuesta r) { fin.set_value(r); }));
    ASSERT_TRUE(esperar_a([&] { return s.procesos().size() == 3; }));
    auto otro = invocar(d, "texto_pagina", {{"id", b}, {"pagina", 0}});
    EXPECT_TRUE(otro.ok) << otro.cuerpo;
    auto segundo = invocar(d, "ocr_reconocer", args);
    EXPECT_EQ(segundo.cuerpo, "ya hay un reconocimiento de texto en curso");
    EXPECT_EQ(invocar(d, "ocr_cancelar", {{"id", a}}).cuerpo, "true");
    auto r = fin.get_future().get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo, "reconocimiento de texto cancelado");
    for (pid_t p : s.procesos())
        EXPECT_TRUE(::kill(p, 0) == -1 && errno == ESRCH) << p;
    EXPECT_EQ(s.temporales(), 0u);
    auto info = Json::parse(invocar(d, "info_documento", {{"id", a}}).cuerpo);
    EXPECT_EQ(info["deshacer"], nullptr);
    EXPECT_EQ(info["modificado"], false);
    EXPECT_EQ(invocar(d, "ocr_cancelar", {{"id", a}}).cuerpo, "false");
    {
        std::lock_guard<std::mutex> l(cerrojo);
        ASSERT_FALSE(eventos.empty());
        EXPECT_EQ(eventos[0],
                  Json::parse(R"({"id":)" + std::to_string(a) +
                              R"(,"pagina":0,"estado":"reconociendo","hechas":0,"total":3})"));
    }

    s.esperar(1);
    std::promise<Respuesta> fin2;
    ASSERT_TRUE(d.invocar("ocr_reconocer", args, [&](Respuesta r) { fin2.set_value(r); }));
    ASSERT_TRUE(esperar_a([&] { return s.procesos().size() == 6; }));
    auto girada = invocar(d, "girar_paginas", {{"id", a}, {"paginas", {0}}, {"grados", 90}});
    EXPECT_TRUE(girada.ok) << girada.cuerpo;
    EXPECT_EQ(fin2.get_future().get().cuerpo, "el documento cambió mientras se reconocía su texto");
    info = Json::parse(invocar(d, "info_documento", {{"id", a}}).cuerpo);
    EXPECT_EQ(info["deshacer"], "Girar páginas");
    {
        std::lock_guard<std::mutex> l(cerrojo);
        EXPECT_EQ(eventos.back()["estado"], "reconocida");
        EXPECT_EQ(eventos.back()["hechas"], 3);
    }
    EXPECT_EQ(s.temporales(), 0u);
    fijar_emisor(nullptr);
}

// Search, marks and their application through the dispatcher: each change is one undo step, and a
// failure changes nothing.
TEST(OcrCensura, OrdenesDeCensura) {
    prueba::Abierto a(prueba::pdf_con_textos({"Hola", "DNI 12345678Z y 87654321X"}));
    auto &o = a.o;
    const auto id = a.id;
    const Json patrones = {"DniNie"};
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
    EXPECT_EQ(prueba::ok(o("censura_marcadas", {{"id", id}})), Json::array());
    EXPECT_EQ(prueba::error(o("censura_aplicar", {{"id", id}})),
              "no hay zonas marcadas para censurar");
    EXPECT_EQ(prueba::error(o("censura_marcadas", {{"id", 99}})),
              "no hay ningún documento abierto con id 99");
}

// Text inside a form whose box lies away from the zone is not cut, yet PDFium still reads it
// under the zone: the check refuses, naming it, and the marks, bytes and history stay.
TEST(OcrCensura, UnaVerificacionFallidaNoCambiaNada) {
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
    auto zonas = ocr_censura::zonas_a_vista(m, id, {{0, {{290, 390, 400, 420}}, std::nullopt}});
    ocr_censura::marcar(m, id, zonas, {{0, 0, 0}, std::nullopt, 9}, "yo");
    auto antes = *m.doc(id).bytes;
    EXPECT_EQ(error_de([&] { ocr_censura::aplicar(m, id); }),
              "la verificación ha encontrado texto («O») bajo una zona censurada en la página 1: "
              "no se entrega el documento");
    EXPECT_EQ(*m.doc(id).bytes, antes);
    EXPECT_EQ(comandos::info(m, id).deshacer, "Marcar para censurar");
    EXPECT_EQ(censura::marcadas(antes).size(), 1u);
}
