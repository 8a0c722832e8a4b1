/*
 * Checks how a page request, given as a path and a query string, becomes a PNG or a plain-text
 * error with a status. The first tests call the parser and the size calculation directly, without
 * an engine. The later ones start an engine thread, register a PDF built in memory to get its id,
 * and pass requests to atender_pagina, which answers through a callback. pedir turns that callback
 * into a blocking call, while the tests on ordering and dropped requests share promises and
 * atomics between the test thread and the engine thread.
 */
#include "esquema_pagina.h"
#include "motor/codec.h"
#include "ordenes/documento.h"
#include "soporte.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <thread>

namespace prueba_esquema_pagina {

using namespace plumara_app_lib;
using plumara_app_lib::motor_hilo::HiloMotor;
using plumara_app_lib::motor_hilo::Motor;

namespace {

std::string cuerpo(const RespuestaPagina &r) {
    return std::string(r.cuerpo.begin(), r.cuerpo.end());
}

// The answer of one request, waited for; fails the test if none comes.
RespuestaPagina pedir(const std::shared_ptr<HiloMotor> &motor, std::string_view ruta,
                      std::string_view consulta) {
    // The callback shares ownership of the promise and the counter, because it can still run after
    // this function has stopped waiting and returned.
    auto promesa = std::make_shared<std::promise<RespuestaPagina>>();
    auto veces = std::make_shared<std::atomic<int>>(0);
    auto futuro = promesa->get_future();
    atender_pagina(motor, ruta, consulta, [promesa, veces](RespuestaPagina r) {
        // A second set_value on the same promise would throw, so a repeated answer is just counted
        // and shows up in the check of veces below.
        if (veces->fetch_add(1) == 0)
            promesa->set_value(std::move(r));
    });
    if (futuro.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "sin respuesta para " << consulta;
        return {};
    }
    auto r = futuro.get();
    // Nothing answers a second time: once the queue has moved on, or the engine is gone.
    try {
        // ejecutar blocks until the engine has run this empty task, which gives a stray second
        // callback time to arrive. An exception is swallowed so that the count is still checked
        // when the engine could not start.
        motor->ejecutar([](Motor &) {});
    } catch (const std::exception &) {
    }
    EXPECT_EQ(veces->load(), 1);
    return r;
}

uint32_t abrir(const std::shared_ptr<HiloMotor> &motor, prueba::Bytes pdf) {
    return motor->ejecutar(
        [pdf](Motor &m) { return m.registrar(pdf, std::nullopt, "prueba.pdf"); });
}

} // namespace

// Numbers are plain decimals with an optional plus sign that must fit their type: doc=4294967295
// passes as 32 bits, 4294967296 gives 400. The last value of a repeated key wins, unknown keys are
// ignored, and nothing is percent-decoded, so doc=%31 is refused. A wrong path gives 404 even when
// the query is valid.
TEST(EsquemaPagina, LecturaDeLaDireccion) {
    struct Caso {
        const char *ruta;
        const char *consulta;
        int estado; // 0: a request
        uint32_t doc = 0;
        uint64_t p = 0;
        float esc = 1;
        bool suave = true;
    };
    const Caso casos[] = {
        {"/pagina", "doc=1&p=0", 0, 1, 0},
        {"/pagina", "doc=+7&p=+3&rev=9&otra", 0, 7, 3},
        {"/pagina", "doc=1&p=0&doc=2", 0, 2, 0},
        {"/pagina", "doc&doc=3&p=18446744073709551615", 0, 3, 18446744073709551615ull},
        {"/pagina", "doc=4294967295&p=0", 0, 4294967295u, 0},
        {"/pagina", "doc=1", 400},
        {"/pagina", "", 400},
        {"/pagina", "doc=-1&p=0", 400},
        {"/pagina", "doc=1&p=", 400},
        {"/pagina", "doc=1&p=+", 400},
        {"/pagina", "doc=4294967296&p=0", 400},
        {"/pagina", "doc=1&p=18446744073709551616", 400},
        {"/pagina", "doc=%31&p=0", 400},
        {"/pagina", "doc=1.0&p=0", 400},
        {"/otra", "doc=1&p=0", 404},
        {"/", "doc=1&p=0", 404},
        {"", "doc=1&p=0", 404},
        {"/pagina/", "doc=1&p=0", 404},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.ruta) + "?" + c.consulta);
        auto r = leer_peticion_pagina(c.ruta, c.consulta);
        if (c.estado == 0) {
            ASSERT_TRUE(std::holds_alternative<PeticionPagina>(r));
            const auto &p = std::get<PeticionPagina>(r);
            EXPECT_EQ(p.doc, c.doc);
            EXPECT_EQ(p.p, c.p);
        } else {
            ASSERT_TRUE(std::holds_alternative<RespuestaPagina>(r));
            const auto &e = std::get<RespuestaPagina>(r);
            EXPECT_EQ(e.estado, c.estado);
            EXPECT_EQ(cuerpo(e), c.estado == 400 ? "faltan doc o p" : "ruta desconocida");
            EXPECT_EQ(e.tipo, "text/plain; charset=utf-8");
        }
    }
}

// Unlike doc and p, a bad esc or suave does not fail the request: text that is no finite decimal
// number falls back to 1, and just the exact value 0 turns smoothing off. Numbers that parse are
// kept as they are, even -2 or 0.01; the limits are applied later, by tamano_imagen_pagina.
TEST(EsquemaPagina, EscalaYSuavizado) {
    struct Caso {
        const char *extra;
        float esc;
        bool suave;
    };
    const Caso casos[] = {
        {"", 1, true},
        {"&esc=1.500", 1.5f, true},
        {"&esc=.5", 0.5f, true},
        {"&esc=2.", 2, true},
        {"&esc=1e1", 10, true},
        {"&esc=+3E-1", 0.3f, true},
        {"&esc=-2", -2, true},
        {"&esc=0.01", 0.01f, true},
        {"&esc=abc", 1, true},
        {"&esc=", 1, true},
        {"&esc=0x10", 1, true},
        {"&esc=%201", 1, true},
        {"&esc=NaN", 1, true},
        {"&esc=inf", 1, true},
        {"&esc=-Infinity", 1, true},
        {"&esc=1e999", 1, true},
        {"&esc=1,5", 1, true},
        {"&suave=0", 1, false},
        {"&suave=false", 1, true},
        {"&suave=1", 1, true},
        {"&suave=0&suave=1", 1, true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.extra);
        auto r = leer_peticion_pagina("/pagina", std::string("doc=1&p=0") + c.extra);
        ASSERT_TRUE(std::holds_alternative<PeticionPagina>(r));
        EXPECT_FLOAT_EQ(std::get<PeticionPagina>(r).esc, c.esc);
        EXPECT_EQ(std::get<PeticionPagina>(r).suave, c.suave);
    }
}

// The scale is held between 0.05 and 12, with 1 in place of NaN or infinity, and each side is
// rounded to at least one pixel. Images over 40 million pixels shrink in proportion: 612 × 792 at
// 12 would be 7344 × 9504, about 69.8 million, so both sides are multiplied by √(40 / 69.8) ≈
// 0.757, giving 5560 × 7195.
TEST(EsquemaPagina, TamanoDeLaImagen) {
    struct Caso {
        double ancho, alto;
        float esc;
        int w, h;
    };
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const Caso casos[] = {
        {400, 300, 1, 400, 300},   {400, 300, 2, 800, 600},
        {400, 300, 0.01f, 20, 15}, {400, 300, 20, 4800, 3600},
        {400, 300, nan, 400, 300}, {400, 300, inf, 400, 300},
        {400, 300, -1, 20, 15},    {612, 792, 12, 5560, 7195},
        {10, 10, 0.05f, 1, 1},     {0, 0, 1, 1, 1},
        {1.5, 2.5, 1, 2, 3},       {14400, 14400, 1, 6325, 6325},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::Message() << c.ancho << " × " << c.alto << " a " << c.esc);
        auto t = comandos::tamano_imagen_pagina(c.ancho, c.alto, c.esc);
        EXPECT_EQ(t.ancho, c.w);
        EXPECT_EQ(t.alto, c.h);
        // Rounding the sides up can pass 40 million slightly, as 6325 × 6325 = 40,005,625 does,
        // hence the margin of 20,000.
        EXPECT_LE(static_cast<double>(t.ancho) * t.alto, 40'020'000.0);
    }
}

// p counts from zero, so p=1 asks for the second page, and a scale of 1.5 turns 400 × 300 into 600
// × 450.
TEST(EsquemaPagina, DibujaLaPaginaComoPngDeGrises) {
    auto motor = HiloMotor::iniciar();
    uint32_t id = abrir(motor, prueba::pdf_de_prueba({.paginas = 2, .ancho = 400, .alto = 300}));
    auto r = pedir(motor, "/pagina", "doc=" + std::to_string(id) + "&p=1&esc=1.500&rev=1");
    ASSERT_EQ(r.estado, 200) << cuerpo(r);
    EXPECT_EQ(r.tipo, "image/png");
    EXPECT_EQ(r.cabeceras,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Cache-Control", "max-age=3600"}, {"Access-Control-Allow-Origin", "*"}}));
    auto imagen = plumara_core::codec::decodificar(r.cuerpo);
    EXPECT_EQ(imagen.ancho, 600u);
    EXPECT_EQ(imagen.alto, 450u);
    // The page shows "P2" in black on white: opaque and grey, so one grey channel.
    EXPECT_EQ(imagen.canales, plumara_core::codec::Canales::Gris);
    bool oscuro = false;
    for (size_t i = 0; i < imagen.pixeles.size(); i += imagen.n())
        oscuro = oscuro || imagen.pixeles[i] < 64;
    EXPECT_TRUE(oscuro);
}

TEST(EsquemaPagina, SinSuavizadoElTextoNoTieneGrises) {
    auto motor = HiloMotor::iniciar();
    uint32_t id = abrir(motor, prueba::pdf_de_prueba({.ancho = 200, .alto = 100}));
    auto grises = [&](const char *suave) {
        auto r = pedir(motor, "/pagina", "doc=" + std::to_string(id) + "&p=0&esc=3" + suave);
        auto im = plumara_core::codec::decodificar(r.cuerpo);
        int n = 0;
        for (size_t i = 0; i < im.pixeles.size(); i += im.n())
            n += im.pixeles[i] > 0 && im.pixeles[i] < 255;
        return n;
    };
    int con = grises(""), sin = grises("&suave=0");
    EXPECT_GT(con, 0);
    // A few greys are tolerated without smoothing. The integer division also demands enough
    // smoothed pixels: with con = 3 the limit is 0 and the check fails whatever sin is.
    EXPECT_LT(sin, con / 4);
}

// Well-formed requests that the engine cannot serve give 500 with its message. The message counts
// pages from one, so the largest 64-bit p must print as 18446744073709551616 instead of wrapping
// to 0. Cutting p=4294967296 to 32 bits would wrongly draw page 0. The last case shows that the
// document is checked before the page.
TEST(EsquemaPagina, ErroresDelMotorComoTexto) {
    auto motor = HiloMotor::iniciar();
    uint32_t id = abrir(motor, prueba::pdf_de_prueba({.paginas = 2}));
    const std::string doc = "doc=" + std::to_string(id);
    struct Caso {
        std::string consulta;
        std::string texto;
    };
    const Caso casos[] = {
        {"doc=99&p=0", "no hay ningún documento abierto con id 99"},
        {doc + "&p=2", "la página 3 no existe (el documento tiene 2)"},
        {doc + "&p=4294967296", "la página 4294967297 no existe (el documento tiene 2)"},
        {doc + "&p=18446744073709551615",
         "la página 18446744073709551616 no existe (el documento tiene 2)"},
        {"doc=99&p=4294967296", "no hay ningún documento abierto con id 99"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.consulta);
        auto r = pedir(motor, "/pagina", c.consulta);
        EXPECT_EQ(r.estado, 500);
        EXPECT_EQ(r.tipo, "text/plain; charset=utf-8");
        EXPECT_EQ(cuerpo(r), c.texto);
    }
    // Bad requests are answered before the call returns, without the engine.
    bool contestada = false;
    atender_pagina(motor, "/otra", "", [&](RespuestaPagina r) {
        contestada = true;
        EXPECT_EQ(r.estado, 404);
    });
    EXPECT_TRUE(contestada);
}

namespace {

// One page of `n` tiny filled squares: PDFium draws it in many steps.
prueba::Bytes pagina_lenta(int n) {
    std::string contenido;
    // For i = 100 this writes a grey of 3/97 and a square at x = 700 % 600 = 100, y = 700 / 600 =
    // 1. With 60000 squares y reaches 699, so the rows do not wrap at 780.
    for (int i = 0; i < n; ++i)
        contenido += std::to_string((i % 97) / 97.0) + " g " + std::to_string((i * 7) % 600) + " " +
                     std::to_string((i * 7) / 600 % 780) + " 1.5 1.5 re f\n";
    return prueba::con_objetos(prueba::pdf_de_prueba({.texto = false}), [&](QPDF &q) {
        QPDFObjectHandle pagina = q.getAllPages().at(0);
        pagina.replaceKey("/Contents", q.newStream(contenido));
    });
}

} // namespace

// Both images are queued before the command, yet the command must run first, and the images must
// keep their own order.
TEST(EsquemaPagina, LasOrdenesPasanDelanteDeLasImagenes) {
    auto motor = HiloMotor::iniciar();
    uint32_t id = abrir(motor, prueba::pdf_de_prueba({.paginas = 3}));
    // The engine is held while two page images and then a command queue up.
    std::promise<void> soltar;
    // share() makes the future copyable, so the queued task can hold its own copy.
    auto retenido = soltar.get_future().share();
    motor->encolar([retenido](Motor &) { retenido.wait(); });
    auto orden = std::make_shared<std::vector<std::string>>(); // touched on the engine thread
    std::vector<std::future<void>> hechos;
    for (int p = 0; p < 2; ++p) {
        auto listo = std::make_shared<std::promise<void>>();
        hechos.push_back(listo->get_future());
        atender_pagina(motor, "/pagina", "doc=" + std::to_string(id) + "&p=" + std::to_string(p),
                       [orden, listo, p](RespuestaPagina r) {
                           EXPECT_EQ(r.estado, 200);
                           orden->push_back("imagen " + std::to_string(p));
                           listo->set_value();
                       });
    }
    // ejecutar waits for its result, so calling it on this thread would deadlock: the engine is
    // held until soltar is set further down.
    auto orden_hecha = std::async(std::launch::async, [&] {
        motor->ejecutar([orden](Motor &) { orden->push_back("orden"); });
    });
    // The command is queued before the engine is let go (it waits on the engine thread).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    soltar.set_value();
    orden_hecha.get();
    for (auto &h : hechos)
        h.get();
    auto visto = motor->ejecutar([orden](Motor &) { return *orden; });
    EXPECT_EQ(visto, (std::vector<std::string>{"orden", "imagen 0", "imagen 1"}));
}

// A slow page is drawn in steps, with commands let in between them. Drawing must survive changes
// to other documents with identical bytes at the end, and must stop with 410 once the request is
// dropped.
TEST(EsquemaPagina, UnaPaginaLentaDejaPasarOrdenesYSeAbandonaSiLaSueltan) {
    auto motor = HiloMotor::iniciar();
    uint32_t lento = abrir(motor, pagina_lenta(60000));
    uint32_t otro = abrir(motor, prueba::pdf_de_prueba({.paginas = 2}));
    // Drawn in steps, the page has the same pixels as drawn at once.
    auto de_una_vez = motor->ejecutar([&](Motor &m) {
        return comandos::render_pagina_png_con(comandos::pagina(m, lento, 0), 2, true);
    });
    auto limpia = pedir(motor, "/pagina", "doc=" + std::to_string(lento) + "&p=0&esc=2");
    ASSERT_EQ(limpia.estado, 200) << cuerpo(limpia);
    EXPECT_EQ(limpia.cuerpo, de_una_vez);

    struct Caso {
        const char *nombre;
        bool soltar; // the view drops the request while commands run between the steps
    };
    for (const Caso c : {Caso{"sigue", false}, Caso{"soltada", true}}) {
        SCOPED_TRACE(c.nombre);
        auto soltada = std::make_shared<std::atomic<bool>>(false);
        auto respuesta = std::make_shared<std::promise<RespuestaPagina>>();
        auto futura = respuesta->get_future();
        auto imagen_hecha = std::make_shared<std::atomic<bool>>(false);
        atender_pagina(
            motor, "/pagina", "doc=" + std::to_string(lento) + "&p=0&esc=2",
            [respuesta, imagen_hecha](RespuestaPagina r) {
                // Set before the promise, so whoever has received the answer also sees the flag as
                // true.
                imagen_hecha->store(true);
                respuesta->set_value(std::move(r));
            },
            [soltada] { return soltada->load(); });
        // Commands sent while the page is drawn are answered before the page is done, and one
        // of them may close a document (not the one being drawn) or open another.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // On a loaded machine this thread may wake only after the page is done: then there is no
        // drawing left for the command to overtake.
        const bool a_tiempo = !imagen_hecha->load();
        // The lambda can use local variables by reference because ejecutar blocks until it has
        // run. otro takes the new id, so the next round closes a document that is open.
        bool antes = motor->ejecutar([&](Motor &m) {
            m.cerrar(otro);
            otro = m.registrar(prueba::pdf_de_prueba({.paginas = 2}), std::nullopt, "otro.pdf");
            if (c.soltar)
                soltada->store(true);
            return true;
        });
        EXPECT_TRUE(antes);
        if (a_tiempo) {
            EXPECT_FALSE(imagen_hecha->load()) << "la orden esperó a la página";
        }
        auto r = futura.get();
        // A drop counts just while the page is still being drawn; if it was already finished, the
        // complete image is expected.
        if (c.soltar && a_tiempo) {
            EXPECT_EQ(r.estado, 410);
            EXPECT_EQ(cuerpo(r), RESPUESTA_SOLTADA);
        } else {
            ASSERT_EQ(r.estado, 200) << cuerpo(r);
            EXPECT_EQ(r.cuerpo, de_una_vez);
        }
    }
    // A request already dropped when its turn comes is not drawn at all.
    auto r = std::make_shared<std::promise<RespuestaPagina>>();
    auto f = r->get_future();
    atender_pagina(
        motor, "/pagina", "doc=" + std::to_string(otro) + "&p=0",
        [r](RespuestaPagina x) { r->set_value(std::move(x)); }, [] { return true; });
    EXPECT_EQ(f.get().estado, 410);
}

TEST(EsquemaPagina, ConElMotorDetenidoSeContestaUnaVez) {
    // Set before the engine starts, so that loading PDFium fails; the 1 replaces any value already
    // present. Starting still returns an engine object, and repeated requests must each get one
    // error answer instead of hanging.
    setenv("PLUMARA_PDFIUM", "/no/existe/pdfium", 1);
    auto motor = HiloMotor::iniciar();
    for (int i = 0; i < 3; ++i) {
        auto r = pedir(motor, "/pagina", "doc=1&p=0");
        EXPECT_EQ(r.estado, 500);
        // rfind with position 0 tests for a prefix, since the rest of the message depends on the
        // system's loader.
        EXPECT_EQ(cuerpo(r).rfind("Plumara no puede cargar el motor PDF: ", 0), 0u) << cuerpo(r);
    }
}

} // namespace prueba_esquema_pagina
