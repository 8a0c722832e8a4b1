/*
 * Tests text recognition at three depths, with a simulated Tesseract giving the answers. The first
 * test calls the recognition functions directly on an engine, the second sends JSON commands to
 * the headless driver, and the third builds the dispatcher and engine thread in this process so
 * that it can act while a recognition is still running. The simulated program also records its
 * arguments, its processes and the temporary files left, which the tests compare with the undo
 * steps and progress events. It is created before the engine or driver that uses it.
 */
#include "ocr_prueba.h"
#include "ordenes/ocr.h"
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

namespace prueba_ocr {

using namespace plumara_app_lib;
using motor_hilo::Motor;
using prueba::fila_tsv;

namespace {

// A page stored turned by 90 degrees (MediaBox 792 × 612).
prueba::Bytes girada() {
    // With /Rotate 90 this 792 × 612 sheet is seen as 612 × 792, so a box given in stored
    // coordinates instead of view coordinates would not match what the test expects.
    return prueba::pdf_de_prueba({.ancho = 792, .alto = 612, .giro = 90});
}

// Turns the callback into a blocking call: the promise is filled by the answer and get() waits for
// it. The callback refers to the local promise, which lives until that wait ends.
Respuesta invocar(const Despachador &d, const std::string &orden, Json args) {
    std::promise<Respuesta> p;
    auto f = p.get_future();
    EXPECT_TRUE(d.invocar(orden, std::move(args), [&](Respuesta r) { p.set_value(std::move(r)); }));
    return f.get();
}

// Waits, a little at a time, until `hecho` holds (at most a minute).
template <class F> bool esperar_a(F hecho) {
    // 6000 rounds of 10 ms make the minute; time spent inside `hecho` comes on top.
    for (int i = 0; i < 6000; ++i) {
        if (hecho())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(OcrOrdenes, ReconocerEsUnPasoYSusDudosasCubrenLaPalabra) {
    prueba::TesseractSimulado s;
    // At 300 ppp a pixel is 0.24 point: the word covers 72..144 across and 72..96 down the view.
    s.respuesta({fila_tsv(1, 1, 1, 300, 300, 300, 100, 42, "dudosa"),
                 fila_tsv(1, 1, 1, 700, 300, 300, 100, 95, "segura")});
    Motor m(plumara_core::pdfium());
    auto id = m.registrar(girada(), std::nullopt, "g.pdf");
    plumara_core::ocr::Opciones o;
    o.idiomas = "spa";
    auto r = ocr_ordenes::reconocer(m, id, o);
    EXPECT_EQ(r.documento.deshacer, "Reconocer texto");
    EXPECT_EQ(r.paginas_procesadas, (std::vector<uint32_t>{0}));
    // Both words are counted, but only the one with confidence 42 is listed as doubtful; 95 is
    // high enough to stay out.
    EXPECT_EQ(r.palabras, 2u);
    ASSERT_EQ(r.dudosas.size(), 1u);
    EXPECT_EQ(r.dudosas[0].texto, "dudosa");
    EXPECT_EQ(r.dudosas[0].confianza, 42);
    const std::array<float, 4> esperada{72, 72, 144, 96};
    // 300 × 0.24 = 72, (300 + 300) × 0.24 = 144 and (300 + 100) × 0.24 = 96. The tolerance of
    // 0.0625 point is about a quarter of a pixel, so a box off by one pixel fails.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(r.dudosas[0].caja[i], esperada[i], 1.0 / 16) << i;
    // A copy of the bytes, not of the pointer, to compare with after the later steps.
    auto con_capa = *m.doc(id).bytes;

    // Undo gives back the earlier layer; removal is a step of its own even with nothing to remove.
    r = ocr_ordenes::reconocer(m, id, [&] {
        // Works on a copy, so `o` keeps its own `forzar`.
        auto f = o;
        f.forzar = true;
        return f;
    }());
    // `true` travels backwards: the second recognition is undone and the first one's bytes must
    // return exactly.
    m.viajar(id, true);
    EXPECT_EQ(*m.doc(id).bytes, con_capa);
    auto q = ocr_ordenes::quitar(m, id);
    EXPECT_EQ(q.deshacer, "Quitar texto reconocido");
    // P1 is the page's own text. Removal takes away the recognised words and leaves what the page
    // itself draws.
    EXPECT_EQ(prueba::texto_de_pagina(*m.doc(id).bytes, 1), "P1");
    EXPECT_EQ(ocr_ordenes::quitar(m, id).deshacer, "Quitar texto reconocido");
}

TEST(OcrOrdenes, Ordenes) {
    // The driver inherits the stand-in's variables.
    prueba::TesseractSimulado s;
    prueba::Abierto a(prueba::pdf_de_prueba({.paginas = 2, .texto = false}));
    auto &o = a.o;
    const auto id = a.id;
    auto idiomas = prueba::ok(o("ocr_idiomas"));
    // Compared as a set because the order of the languages is not part of what is tested.
    EXPECT_EQ(idiomas.get<std::set<std::string>>(), (std::set<std::string>{"spa", "eng"}));

    struct Caso {
        Json ppp;
        std::string dpi;
    };
    // A null `ppp` falls back to 300. A fraction is cut, not rounded: 150.7 gives 150, where
    // rounding would give 151. The second case asks for the same page with `forzar` false and it
    // is still processed, so the layer left by the first does not make it skipped.
    for (const auto &c : {Caso{nullptr, "300"}, Caso{150.7, "150"}}) {
        SCOPED_TRACE(c.ppp.dump());
        auto r = prueba::ok(o(
            "ocr_reconocer",
            {{"id", id}, {"idiomas", "spa"}, {"paginas", {1}}, {"forzar", false}, {"ppp", c.ppp}}));
        EXPECT_EQ(r["paginas_procesadas"], Json({1}));
        auto a = s.argumentos();
        // Must be an ASSERT: the lines below index the list, and with fewer arguments they would
        // read past its end.
        ASSERT_EQ(a.size(), 14u);
        EXPECT_EQ(a[6], "--dpi");
        EXPECT_EQ(a[7], c.dpi);
    }
    // An empty list means no pages, unlike null, which means the whole document. The command still
    // succeeds and leaves an undo step.
    auto vacio = prueba::ok(o("ocr_reconocer", {{"id", id},
                                                {"idiomas", "spa"},
                                                {"paginas", Json::array()},
                                                {"forzar", false},
                                                {"ppp", nullptr}}));
    // Thirteen characters are the brace, the quoted key and the colon. This checks that
    // `documento` is written first, which a lookup by key could not show.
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
            // The message lists the languages in the order `ocr_idiomas` gave them, so the
            // expected text is built from that answer instead of a fixed order.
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
TEST(OcrOrdenes, ReconocerSeSigueSeCancelaYNoPisaCambios) {
    prueba::TesseractSimulado s;
    // Guards `eventos`, which the emitter may fill from another thread while the test reads it.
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
    // Null pages ask for the whole document: three pages without text, hence three Tesseract runs.
    const Json args = {
        {"id", a}, {"idiomas", "spa"}, {"paginas", nullptr}, {"forzar", false}, {"ppp", 72}};

    s.esperar(60);
    std::promise<Respuesta> fin;
    // Called directly, not through `invocar`, which would block until the recognition ended and
    // leave no time to act meanwhile.
    ASSERT_TRUE(d.invocar("ocr_reconocer", args, [&](Respuesta r) { fin.set_value(r); }));
    ASSERT_TRUE(esperar_a([&] { return s.procesos().size() == 3; }));
    auto otro = invocar(d, "texto_pagina", {{"id", b}, {"pagina", 0}});
    EXPECT_TRUE(otro.ok) << otro.cuerpo;
    auto segundo = invocar(d, "ocr_reconocer", args);
    EXPECT_EQ(segundo.cuerpo, "ya hay un reconocimiento de texto en curso");
    EXPECT_EQ(invocar(d, "ocr_cancelar", {{"id", a}}).cuerpo, "true");
    // Taking the future this late is fine: the promise keeps the answer if it has already come.
    auto r = fin.get_future().get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo, "reconocimiento de texto cancelado");
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH means it has ended
    // and been reaped; a zombie would still be found.
    for (pid_t p : s.procesos())
        EXPECT_TRUE(::kill(p, 0) == -1 && errno == ESRCH) << p;
    EXPECT_EQ(s.temporales(), 0u);
    auto info = Json::parse(invocar(d, "info_documento", {{"id", a}}).cuerpo);
    EXPECT_EQ(info["deshacer"], nullptr);
    EXPECT_EQ(info["modificado"], false);
    // The same order that answered true during the run answers false once there is nothing to
    // cancel.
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
    // The list keeps the three processes of the cancelled run, so six means the three new ones
    // have started.
    ASSERT_TRUE(esperar_a([&] { return s.procesos().size() == 6; }));
    auto girada = invocar(d, "girar_paginas", {{"id", a}, {"paginas", {0}}, {"grados", 90}});
    EXPECT_TRUE(girada.ok) << girada.cuerpo;
    EXPECT_EQ(fin2.get_future().get().cuerpo, "el documento cambió mientras se reconocía su texto");
    info = Json::parse(invocar(d, "info_documento", {{"id", a}}).cuerpo);
    EXPECT_EQ(info["deshacer"], "Girar páginas");
    {
        std::lock_guard<std::mutex> l(cerrojo);
        // All three pages were recognised before the failure: the change to the document is
        // noticed when the result is about to be applied, not while pages are being read.
        EXPECT_EQ(eventos.back()["estado"], "reconocida");
        EXPECT_EQ(eventos.back()["hechas"], 3);
    }
    EXPECT_EQ(s.temporales(), 0u);
    // The emitter refers to `cerrojo` and `eventos`, locals of this test, so it is removed before
    // they go away.
    fijar_emisor(nullptr);
}

} // namespace prueba_ocr
