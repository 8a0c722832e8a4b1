#include "info_documento.h"
#include "motor/anotaciones.h"
#include "motor/paginas.h"
#include "motor_hilo.h"
#include "ordenes/documento.h"
#include "soporte.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string_view>
#include <thread>

namespace prueba_motor_hilo {

using prueba::error_de;

using namespace plumara_app_lib::motor_hilo;
namespace seguridad = plumara_core::seguridad;

namespace {

Bytes pdf(int paginas) {
    return prueba::pdf_de_prueba({.paginas = paginas});
}

// How many cross-reference sections a reader follows back from the end of `b` (each /Prev a
// direct number, as this program and qpdf write it).
int secciones_leidas(const Bytes &b) {
    std::string_view t(reinterpret_cast<const char *>(b.data()), b.size());
    size_t p = std::stoull(std::string(t.substr(t.rfind("startxref") + 9, 24)));
    static const std::regex PREV(R"(/Prev\s+(\d+))");
    int n = 1;
    for (; n < 10000; ++n) {
        size_t hasta = t.substr(p, 4) == "xref" ? t.find("startxref", p) : t.find("stream", p);
        std::string seccion(t.substr(p, hasta - p));
        std::smatch m;
        if (!std::regex_search(seccion, m, PREV))
            break;
        p = std::stoull(m[1].str());
    }
    return n;
}

// Whether the last cross-reference section of `b` is a stream.
bool ultima_en_flujo(const Bytes &b) {
    auto q = QPDF::create();
    q->setSuppressWarnings(true);
    q->processMemoryFile("v", reinterpret_cast<const char *>(b.data()), b.size());
    return plumara_core::ultima_seccion_en_flujo(*q);
}

// The text notes of every page, as qpdf reads them.
size_t notas_leidas(const Bytes &b) {
    auto q = QPDF::create();
    q->setSuppressWarnings(true);
    q->setAttemptRecovery(false);
    q->processMemoryFile("v", reinterpret_cast<const char *>(b.data()), b.size());
    size_t leidas = 0;
    for (auto p : q->getAllPages()) {
        auto lista = p.getKey("/Annots");
        for (int k = 0; lista.isArray() && k < lista.getArrayNItems(); ++k)
            leidas += lista.getArrayItem(k).getKey("/Subtype").isNameAndEquals("/Text");
    }
    return q->anyWarnings() ? 0 : leidas;
}

// A file with a last update that is not ours, of one entry: with `en_cero`, a new number listed
// at offset 0 (where no object can start, as damaged files list one); otherwise its /Info
// written again under a new generation of its number, as editors that reuse freed numbers write
// (qpdf then lists the number twice, once per generation).
Bytes con_actualizacion_ajena(bool en_cero) {
    auto b = prueba::con_objetos(pdf(3), [](QPDF &q) {
        q.getTrailer().replaceKey(
            "/Info", q.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Antes) >>")));
    });
    auto q = QPDF::create();
    q->processMemoryFile("b", reinterpret_cast<const char *>(b.data()), b.size());
    const auto tamano = q->getTrailer().getKey("/Size").getIntValue();
    const int n =
        en_cero ? static_cast<int>(tamano) : q->getTrailer().getKey("/Info").getObjGen().getObj();
    std::string_view t(reinterpret_cast<const char *>(b.data()), b.size());
    const auto previo = std::string(t.substr(t.rfind("startxref") + 9, 24));
    std::string u = "\n";
    if (!en_cero)
        u += std::to_string(n) + " 1 obj\n<< /Title (Otra) >>\nendobj\n";
    const size_t xref = b.size() + u.size();
    char linea[32];
    std::snprintf(linea, sizeof linea, "%010zu %05d n\r\n", en_cero ? 0 : b.size() + 1,
                  en_cero ? 0 : 1);
    const auto info =
        en_cero ? q->getTrailer().getKey("/Info").unparse() : std::to_string(n) + " 1 R";
    u += "xref\n" + std::to_string(n) + " 1\n" + linea + "trailer\n<< /Size " +
         std::to_string(en_cero ? tamano + 1 : tamano) + " /Root " +
         q->getTrailer().getKey("/Root").unparse() + " /Info " + info + " /Prev " +
         std::to_string(std::stoll(previo)) + " >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
    b.insert(b.end(), u.begin(), u.end());
    return b;
}

plumara_core::anotaciones::Anotacion nota(int i) {
    namespace anotaciones = plumara_core::anotaciones;
    auto n = anotaciones::Anotacion::nueva(
        static_cast<uint32_t>(i % 3), anotaciones::Tipo::Nota, anotaciones::geometria::Rectangulo{},
        {10.0f + i % 40 * 12, 10.0f + i / 40 * 100, 30.0f + i % 40 * 12, 30.0f + i / 40 * 100},
        "Ana");
    n.contenido = "nota " + std::to_string(i);
    return n;
}

} // namespace

TEST(HiloMotor, ColaFifoConDosProductores) {
    auto hilo = HiloMotor::iniciar();
    auto orden = std::make_shared<std::vector<std::pair<int, int>>>(); // only the engine touches it
    auto productor = [&](int quien) {
        for (int i = 0; i < 200; ++i) {
            if (i % 2)
                hilo->encolar([=](Motor &) { orden->push_back({quien, i}); });
            else
                hilo->ejecutar([=](Motor &) { orden->push_back({quien, i}); });
        }
    };
    std::thread a(productor, 0), b(productor, 1);
    a.join();
    b.join();
    auto copia = hilo->ejecutar([=](Motor &) { return *orden; });
    ASSERT_EQ(copia.size(), 400u);
    int siguiente[2] = {0, 0};
    for (auto [quien, i] : copia)
        EXPECT_EQ(i, siguiente[quien]++);
}

TEST(HiloMotor, ErroresYFallosDeUnTrabajo) {
    auto hilo = HiloMotor::iniciar();
    EXPECT_EQ(error_de([&] {
                  hilo->ejecutar([](Motor &) -> int {
                      throw plumara_core::Error("interno").contexto("externo");
                  });
              }),
              "externo: interno");
    EXPECT_EQ(error_de([&] { hilo->ejecutar([](Motor &) -> int { throw 42; }); }),
              "el motor no respondió (fallo interno al procesar la orden)");
    // The thread survives a fault and goes on with the next job.
    EXPECT_EQ(hilo->ejecutar([](Motor &) { return 7; }), 7);
    EXPECT_EQ(error_de([&] { hilo->ejecutar([](Motor &m) { m.doc(9); }); }),
              "no hay ningún documento abierto con id 9");
}

TEST(HiloMotor, SinPdfiumGuardaElFalloYLuegoSeDetiene) {
    prueba::CarpetaTemporal vacia;
    setenv("PLUMARA_PDFIUM", vacia.ruta().c_str(), 1);
    auto hilo = HiloMotor::iniciar();
    const std::string fallo =
        "Plumara no puede cargar el motor PDF: no se pudo cargar PDFium desde " +
        (vacia.ruta() / "libpdfium.so").string() + ": ";
    auto primero = error_de([&] { hilo->ejecutar([](Motor &) { return 1; }); });
    EXPECT_TRUE(primero.rfind(fallo, 0) == 0 || primero == "el hilo del motor se ha detenido")
        << primero;
    for (int i = 0; i < 100 && hilo->texto_sin_respuesta().rfind(fallo, 0) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(hilo->texto_sin_respuesta().rfind(fallo, 0), 0u) << hilo->texto_sin_respuesta();
    EXPECT_EQ(error_de([&] { hilo->ejecutar([](Motor &) { return 1; }); }),
              "el hilo del motor se ha detenido");
    hilo->encolar([](Motor &) {}); // dropped without a sound
}

TEST(Motor, RegistroConIdsQueNoSeReutilizan) {
    Motor m(plumara_core::pdfium());
    EXPECT_EQ(m.registrar(pdf(1), std::nullopt, "a.pdf"), 1u);
    EXPECT_EQ(m.registrar(pdf(1), std::filesystem::path("/tmp/b.pdf"), "b.pdf"), 2u);
    EXPECT_TRUE(m.doc(1).modificado);
    EXPECT_FALSE(m.doc(2).modificado);
    EXPECT_EQ(m.doc(2).revision, 1u);
    m.cerrar(1);
    m.cerrar(1); // not open: nothing happens
    EXPECT_THROW(m.registrar(Bytes{'x'}, std::nullopt, "roto.pdf"), plumara_core::ErrorPdfium);
    EXPECT_EQ(m.registrar(pdf(1), std::nullopt, "c.pdf"), 3u);
}

TEST(Motor, DeshacerGuardaCincuentaPasosYRehacerSeVaciaConUnCambio) {
    Motor m(plumara_core::pdfium());
    auto id = m.registrar(pdf(1), std::filesystem::path("/tmp/a.pdf"), "a.pdf");
    for (int i = 1; i <= 51; ++i)
        m.aplicar_como(id, pdf(1 + i % 3), "cambio " + std::to_string(i), Cambio::Otros);
    auto &d = m.doc(id);
    EXPECT_EQ(d.pila_deshacer.size(), 50u);
    EXPECT_EQ(d.pila_deshacer.back().descripcion, "cambio 51");
    EXPECT_EQ(d.pila_deshacer.front().descripcion, "cambio 2");
    EXPECT_EQ(d.revision, 52u);
    EXPECT_TRUE(d.modificado);

    EXPECT_EQ(m.viajar(id, true), "cambio 51");
    EXPECT_EQ(d.pila_rehacer.back().descripcion, "cambio 51");
    EXPECT_EQ(d.pdf.paginas(), 1 + 50 % 3);
    EXPECT_EQ(m.viajar(id, false), "cambio 51");
    EXPECT_EQ(d.pdf.paginas(), 1 + 51 % 3);
    m.viajar(id, true);
    m.aplicar_como(id, pdf(2), "otro", Cambio::Paginas);
    EXPECT_TRUE(d.pila_rehacer.empty());
    EXPECT_EQ(m.viajar(id, false), std::nullopt);

    auto id2 = m.registrar(pdf(1), std::nullopt, "b.pdf");
    EXPECT_EQ(m.viajar(id2, true), std::nullopt);
    EXPECT_EQ(m.doc(id2).revision, 1u);
    EXPECT_EQ(error_de([&] { m.viajar(99, true); }), "documento cerrado");
}

TEST(Motor, LasVersionesAntiguasSalenDeLaMemoriaYVuelvenIguales) {
    prueba::CarpetaTemporal cache;
    const char *previa = std::getenv("XDG_CACHE_HOME");
    std::string guardada = previa ? previa : "";
    setenv("XDG_CACHE_HOME", cache.ruta().c_str(), 1);
    {
        // 51 versions that differ in every step: the title carries the step's number.
        std::vector<Bytes> versiones;
        for (int i = 0; i <= 50; ++i)
            versiones.push_back(prueba::con_objetos(pdf(1 + i % 3), [&](QPDF &q) {
                q.getRoot().replaceKey("/PluPaso", QPDFObjectHandle::newInteger(i));
            }));
        Motor m(plumara_core::pdfium());
        auto id = m.registrar(versiones[0], std::nullopt, "a.pdf");
        for (int i = 1; i <= 50; ++i)
            m.aplicar_como(id, versiones[i], "paso " + std::to_string(i), Cambio::Otros);
        auto &d = m.doc(id);
        ASSERT_EQ(d.pila_deshacer.size(), 50u);
        // Only the newest step is still in memory; nothing named is left in the cache folder.
        for (size_t k = 0; k + 1 < d.pila_deshacer.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(d.pila_deshacer[k].tramo->bytes, nullptr);
            EXPECT_NE(d.pila_deshacer[k].tramo->fuera, nullptr);
        }
        EXPECT_NE(d.pila_deshacer.back().tramo->bytes, nullptr);
        EXPECT_TRUE(std::filesystem::is_empty(cache.ruta() / "plumara"));

        for (int i = 49; i >= 0; --i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(m.viajar(id, true), "paso " + std::to_string(i + 1));
            EXPECT_EQ(*d.bytes, versiones[i]);
            EXPECT_EQ(d.pdf.paginas(), 1 + i % 3);
        }
        EXPECT_EQ(m.viajar(id, true), std::nullopt);
        for (int i = 1; i <= 50; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(m.viajar(id, false), "paso " + std::to_string(i));
            EXPECT_EQ(*d.bytes, versiones[i]);
        }
        // Undo halfway, then a new change: the redo steps written out are dropped with it.
        for (int i = 0; i < 10; ++i)
            m.viajar(id, true);
        m.aplicar_como(id, versiones[0], "otro", Cambio::Otros);
        EXPECT_TRUE(d.pila_rehacer.empty());
        EXPECT_EQ(m.viajar(id, true), "otro");
        EXPECT_EQ(*d.bytes, versiones[40]);
    }
    if (previa)
        setenv("XDG_CACHE_HOME", guardada.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
}

TEST(Motor, BytesQuePdfiumRechazaNoCambianNada) {
    Motor m(plumara_core::pdfium());
    auto id = m.registrar(pdf(2), std::nullopt, "a.pdf");
    m.aplicar_como(id, pdf(3), "primero", Cambio::Otros);
    auto &d = m.doc(id);
    auto antes = d.bytes;
    auto e = error_de([&] { m.aplicar_como(id, Bytes{'n', 'o'}, "roto", Cambio::Otros); });
    EXPECT_EQ(e.rfind("el motor devolvió un PDF que PDFium no puede abrir: ", 0), 0u) << e;
    EXPECT_EQ(d.revision, 2u);
    EXPECT_EQ(d.bytes, antes);
    EXPECT_EQ(d.pila_deshacer.size(), 1u);
    EXPECT_EQ(d.pdf.paginas(), 3);
}

TEST(Motor, PermisosSegunNivelYClase) {
    using seguridad::Cambios;
    struct Caso {
        Cambios nivel;
        bool permitido[4]; // pages, forms, comments, other
    };
    const Caso casos[] = {
        {Cambios::Ninguno, {false, false, false, false}},
        {Cambios::Paginas, {true, false, false, false}},
        {Cambios::Formularios, {false, true, false, false}},
        {Cambios::Comentarios, {false, true, true, false}},
        {Cambios::Todos, {true, true, true, true}},
    };
    Motor m(plumara_core::pdfium());
    for (const auto &c : casos) {
        Proteccion p;
        p.apertura = "";
        p.permisos = {seguridad::Impresion::AltaResolucion, c.nivel, true, true};
        auto id = m.registrar(pdf(1), std::nullopt, "p.pdf", p);
        for (int clase = 0; clase < 4; ++clase) {
            SCOPED_TRACE(testing::Message()
                         << "nivel " << static_cast<int>(c.nivel) << ", clase " << clase);
            auto e =
                error_de([&] { m.aplicar_como(id, pdf(1), "cambio", static_cast<Cambio>(clase)); });
            EXPECT_EQ(e, c.permitido[clase] ? "" : "PERMISOS");
        }
        // Once the permissions password is known nothing is refused.
        m.doc(id).proteccion->permisos_contrasena = "dueno";
        for (int clase = 0; clase < 4; ++clase)
            EXPECT_NO_THROW(m.comprobar(id, static_cast<Cambio>(clase)));
    }
    EXPECT_EQ(error_de([&] { m.comprobar(77, Cambio::Otros); }),
              "no hay ningún documento abierto con id 77");
}

// 200 changes made by the engine's own operations: each is an update appended to the version
// before, the steps of a run share its bytes, undo and redo give back the very same bytes, and a
// save writes the last version whole, checked clean and drawn the same.
TEST(Motor, CambiosComoActualizacionesVuelvenIgualesYSeGuardanEnteros) {
    namespace anotaciones = plumara_core::anotaciones;
    const auto &api = plumara_core::pdfium();
    prueba::CarpetaTemporal t;
    Motor m(api);
    auto id = m.registrar(pdf(3), t / "a.pdf", "a.pdf");
    std::vector<BytesCompartidos> versiones = {m.doc(id).bytes};
    for (int i = 1; i <= 200; ++i) {
        auto &d = m.doc(id);
        Bytes nuevos;
        if (i % 5 == 0) {
            const uint32_t pagina = static_cast<uint32_t>(i % 3);
            nuevos = plumara_core::paginas::girar(*d.bytes, {&pagina, 1}, 90);
        } else {
            nuevos = anotaciones::agregar(api, *d.bytes, nota(i)).first;
        }
        m.aplicar_como(id, std::move(nuevos), "paso " + std::to_string(i), Cambio::Comentarios);
        versiones.push_back(m.doc(id).bytes);
    }
    auto &d = m.doc(id);
    ASSERT_EQ(d.pila_deshacer.size(), 50u);
    // Each version reads cleanly and extends the one before; the outside tools look at every
    // tenth.
    for (size_t i = 1; i < versiones.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notas_leidas(*versiones[i]), i - i / 5);
        const auto &antes = *versiones[i - 1];
        EXPECT_TRUE(versiones[i]->size() > antes.size() &&
                    std::equal(antes.begin(), antes.end(), versiones[i]->begin()));
        if (i % 10 == 0) {
            EXPECT_EQ(prueba::qpdf_check(*versiones[i]), 0);
            EXPECT_EQ(prueba::texto_de_pagina(*versiones[i], 2), "P2");
        }
    }
    // The last 50 steps lie in one run: their bytes are kept once, as the current version's.
    for (const auto &p : d.pila_deshacer)
        EXPECT_EQ(p.tramo, d.tramo);
    EXPECT_EQ(d.tramo->bytes, d.bytes);

    for (int k = 1; k <= 50; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(m.viajar(id, true), "paso " + std::to_string(201 - k));
        EXPECT_EQ(*d.bytes, *versiones[200 - k]);
    }
    for (int k = 49; k >= 0; --k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(m.viajar(id, false), "paso " + std::to_string(200 - k));
        EXPECT_EQ(*d.bytes, *versiones[200 - k]);
    }
    // Back 10 steps and a different change: the redone versions are gone, the rest still match.
    for (int k = 0; k < 10; ++k)
        m.viajar(id, true);
    const uint32_t primera = 0;
    m.aplicar_como(id, plumara_core::paginas::girar(*d.bytes, {&primera, 1}, 180), "girar",
                   Cambio::Paginas);
    EXPECT_TRUE(d.pila_rehacer.empty());
    EXPECT_EQ(m.viajar(id, true), "girar");
    EXPECT_EQ(*d.bytes, *versiones[190]);
    EXPECT_EQ(m.viajar(id, true), "paso 190");
    EXPECT_EQ(*d.bytes, *versiones[189]);
    m.viajar(id, false);
    m.viajar(id, false);

    auto ruta = t / "guardado.pdf";
    plumara_app_lib::documento_ordenes::guardar(m, id, ruta.string());
    auto guardado = prueba::leer(ruta);
    EXPECT_EQ(prueba::qpdf_check(guardado), 0);
    EXPECT_LT(guardado.size(), d.bytes->size());
    auto dibujo = [&](const std::filesystem::path &archivo) {
        auto s = prueba::ejecutar({"pdftoppm", "-r", "30", archivo.string(), (t / "p").string()});
        EXPECT_EQ(s.estado, 0) << s.errores;
        std::vector<Bytes> r;
        for (int p = 1; p <= 3; ++p)
            r.push_back(prueba::leer(t / ("p-" + std::to_string(p) + ".ppm")));
        return r;
    };
    prueba::escribir(t / "actual.pdf", *d.bytes);
    EXPECT_EQ(dibujo(ruta), dibujo(t / "actual.pdf"));
}

// Every so many updates of our own one more section lists every object, whatever the form of the
// file's: a reader never follows more sections back than that, every version still extends the
// one before, and qpdf and poppler find every object (in object streams too) where it was. Where
// one section cannot list them (a number with two generations), that change writes the file whole.
TEST(Motor, LasActualizacionesNoSeSiguenSinFin) {
    const auto &api = plumara_core::pdfium();
    const int cambios = 2 * static_cast<int>(MAX_INCREMENTOS) + 5;
    const struct {
        const char *forma;
        Bytes base;
        int reescrita; // the change that writes the file whole, or none
    } casos[] = {{"tabla", pdf(3), 0},
                 {"flujos de objetos", prueba::con_qpdf(pdf(3), {"--object-streams=generate"}), 0},
                 {"un número con dos generaciones", con_actualizacion_ajena(false),
                  static_cast<int>(MAX_INCREMENTOS)}};
    for (const auto &[forma, base, reescrita] : casos) {
        SCOPED_TRACE(forma);
        ASSERT_EQ(prueba::qpdf_check(base), 0);
        Motor m(api);
        auto id = m.registrar(base, std::nullopt, "a.pdf");
        for (int i = 1; i <= cambios; ++i) {
            SCOPED_TRACE(i);
            auto antes = m.doc(id).bytes;
            m.aplicar_como(id, plumara_core::anotaciones::agregar(api, *antes, nota(i)).first,
                           "nota", Cambio::Comentarios);
            const auto &ahora = *m.doc(id).bytes;
            ASSERT_EQ(ahora.size() > antes->size() &&
                          std::equal(antes->begin(), antes->end(), ahora.begin()),
                      i != reescrita);
            const int secciones = secciones_leidas(ahora);
            EXPECT_LE(secciones, static_cast<int>(MAX_INCREMENTOS) + 1);
            if (i % MAX_INCREMENTOS == 0) {
                EXPECT_EQ(secciones, 1);
                EXPECT_EQ(prueba::qpdf_check(ahora), 0);
                EXPECT_EQ(notas_leidas(ahora), static_cast<size_t>(i));
            }
            // The section that lists every object is a stream; the updates after it keep the
            // file's own form.
            if (i != reescrita)
                EXPECT_EQ(ultima_en_flujo(ahora),
                          forma == std::string("flujos de objetos") || i % MAX_INCREMENTOS == 0);
        }
        const auto &ultima = *m.doc(id).bytes;
        EXPECT_EQ(prueba::qpdf_check(ultima), 0);
        EXPECT_EQ(notas_leidas(ultima), static_cast<size_t>(cambios));
        EXPECT_EQ(prueba::texto_de_pagina(ultima, 2), "P2");
        // Written whole, the file has its own form again, and nothing of those streams.
        auto entera = plumara_core::compactar(ultima);
        EXPECT_EQ(ultima_en_flujo(entera), forma == std::string("flujos de objetos"));
        EXPECT_EQ(secciones_leidas(entera), 1);
        EXPECT_FALSE(plumara_core::con_secciones_propias_en_flujo(entera));
        EXPECT_EQ(notas_leidas(entera), static_cast<size_t>(cambios));
    }
}

// A comment and undo and redo give back the page sizes each version had, without measuring them
// again: after every step they are those PDFium measures for the version now current.
// The section that lists every object is written only where it lists them as the file does.
TEST(Motor, UnaSeccionConTodosLosObjetosSoloDondeLosListaComoElArchivo) {
    const struct {
        const char *caso;
        Bytes pdf;
        bool consolida;
    } casos[] = {
        {"tabla", pdf(3), true},
        {"flujos de objetos", prueba::con_qpdf(pdf(3), {"--object-streams=generate"}), true},
        {"un número con dos generaciones", con_actualizacion_ajena(false), false},
        {"un objeto en la posición 0", con_actualizacion_ajena(true), false},
        {"cifrado", prueba::con_qpdf(pdf(3), {"--encrypt", "u", "o", "256", "--"}), false},
        {"linealizado", prueba::con_qpdf(pdf(3), {"--linearize"}), false},
    };
    for (const auto &[caso, base, consolida] : casos) {
        SCOPED_TRACE(caso);
        auto r = plumara_core::consolidar(base);
        ASSERT_EQ(r.has_value(), consolida);
        if (r) {
            EXPECT_EQ(secciones_leidas(*r), 1);
            EXPECT_EQ(prueba::qpdf_check(*r), 0);
            EXPECT_EQ(prueba::texto_de_pagina(*r, 2), "P2");
        }
    }
}

TEST(Motor, DeshacerYRehacerDevuelvenLosTamanosDeCadaVersion) {
    const auto &api = plumara_core::pdfium();
    Motor m(api);
    auto id = m.registrar(pdf(3), std::nullopt, "a.pdf");
    auto &d = m.doc(id);
    auto medidos = [&] {
        std::vector<std::pair<float, float>> r;
        for (int i = 0; i < d.pdf.paginas(); ++i) {
            FS_SIZEF t{};
            EXPECT_TRUE(api.FPDF_GetPageSizeByIndexF(d.pdf.get(), i, &t));
            r.emplace_back(t.width, t.height);
        }
        return r;
    };
    auto guardados = [&] {
        std::vector<std::pair<float, float>> r;
        if (d.tamanos && d.tamanos->first == d.revision)
            for (const auto &t : d.tamanos->second)
                r.emplace_back(t.width, t.height);
        return r;
    };
    const uint32_t segunda = 1;
    std::vector<std::vector<std::pair<float, float>>> versiones;
    auto medir = [&] {
        plumara_app_lib::comandos::tamanos_pagina(api, d);
        versiones.push_back(medidos());
    };
    medir();
    m.aplicar_como(id, plumara_core::paginas::girar(*d.bytes, {&segunda, 1}, 90), "girar",
                   Cambio::Paginas);
    medir();
    // A comment keeps the sizes measured before it.
    m.aplicar_como(id, plumara_core::anotaciones::agregar(api, *d.bytes, nota(1)).first, "nota",
                   Cambio::Comentarios);
    EXPECT_EQ(guardados(), versiones[1]);
    versiones.push_back(versiones[1]);
    m.aplicar_como(id, plumara_core::paginas::eliminar(*d.bytes, {&segunda, 1}), "eliminar",
                   Cambio::Paginas);
    medir();
    ASSERT_NE(versiones[0], versiones[1]);
    ASSERT_EQ(versiones[3].size(), 2u);
    for (int k : {2, 1, 0}) {
        SCOPED_TRACE(k);
        m.viajar(id, true);
        EXPECT_EQ(guardados(), versiones[k]);
        EXPECT_EQ(medidos(), versiones[k]);
    }
    for (int k : {1, 2, 3}) {
        SCOPED_TRACE(k);
        m.viajar(id, false);
        EXPECT_EQ(guardados(), versiones[k]);
    }
}

TEST(Motor, LasEtiquetasSiguenAlCatalogoEntreActualizaciones) {
    namespace anotaciones = plumara_core::anotaciones;
    const auto &api = plumara_core::pdfium();
    Motor m(api);
    auto id = m.registrar(pdf(3), std::nullopt, "a.pdf");
    auto etiquetas = [&] {
        std::vector<std::optional<std::string>> r;
        for (const auto &p : plumara_app_lib::comandos::info(m, id).paginas)
            r.push_back(p.etiqueta);
        return r;
    };
    auto nota = [&](uint32_t pagina) {
        auto a = anotaciones::Anotacion::nueva(pagina, anotaciones::Tipo::Nota,
                                               anotaciones::geometria::Rectangulo{},
                                               {10, 10, 30, 30}, "Ana");
        m.aplicar_como(id, anotaciones::agregar(api, *m.doc(id).bytes, a).first, "nota",
                       Cambio::Comentarios);
    };
    const std::vector<std::optional<std::string>> sin(3);
    const std::vector<plumara_core::paginas::RangoEtiqueta> rangos = {{0, 'r', "", 1},
                                                                      {2, 'D', "A-", 1}};
    const std::vector<std::optional<std::string>> con = {"i", "ii", "A-1"};
    // Notes leave the catalog alone, labels rewrite it, undo and redo travel between them.
    EXPECT_EQ(etiquetas(), sin);
    nota(0);
    EXPECT_EQ(etiquetas(), sin);
    nota(1);
    EXPECT_EQ(etiquetas(), sin);
    m.aplicar_como(id, plumara_core::paginas::etiquetar(*m.doc(id).bytes, rangos), "etiquetas",
                   Cambio::Paginas);
    EXPECT_TRUE(m.doc(id).prolonga.has_value());
    EXPECT_EQ(etiquetas(), con);
    nota(2);
    EXPECT_EQ(etiquetas(), con);
    m.viajar(id, true);
    m.viajar(id, true);
    EXPECT_EQ(etiquetas(), sin);
    m.viajar(id, false);
    EXPECT_EQ(etiquetas(), con);
}

TEST(Motor, LaGuardiaJuzgaCadaVersionPropiaPorSuArbol) {
    namespace anotaciones = plumara_core::anotaciones;
    const auto &api = plumara_core::pdfium();
    Motor m(api);
    auto id = m.registrar(pdf(3), std::nullopt, "a.pdf");
    auto &d = m.doc(id);
    auto pagina = [&](uint32_t i) {
        return error_de([&] { plumara_core::cargar_pagina(d.pdf, i); });
    };
    auto cambiar = [&](Bytes nuevos, const char *que) {
        auto largo = d.bytes->size();
        m.aplicar_como(id, std::move(nuevos), que, Cambio::Otros);
        ASSERT_TRUE(d.prolonga.has_value()) << que;
        ASSERT_EQ(d.prolonga->second, largo);
    };
    // Page 3 comes to draw itself through an update of our own.
    auto ciclo = [&](uint32_t indice) {
        auto pdf = plumara_core::cargar_para_modificar(*d.bytes);
        plumara_core::con_error_propio([&] {
            QPDF &q = pdf.qpdf();
            auto p = q.getAllPages().at(indice);
            auto fa = plumara_core::flujo_nuevo(q, "/Fa Do");
            auto recursos =
                plumara_core::objeto_nuevo(q, prueba::objeto_pdf(q, "<< /XObject << >> >>"));
            recursos.getKey("/XObject").replaceKey("/Fa", fa);
            fa.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
            fa.getDict().replaceKey("/BBox", prueba::objeto_pdf(q, "[0 0 10 10]"));
            fa.getDict().replaceKey("/Resources", recursos);
            p.replaceKey("/Resources", recursos);
            p.replaceKey("/Contents", plumara_core::flujo_nuevo(q, "/Fa Do"));
        });
        return plumara_core::guardar_objetos(std::move(pdf));
    };
    const std::string dibuja = "su contenido se dibuja a sí mismo";
    auto nota = anotaciones::Anotacion::nueva(
        0, anotaciones::Tipo::Nota, anotaciones::geometria::Rectangulo{}, {10, 10, 30, 30}, "Ana");
    cambiar(anotaciones::agregar(api, *d.bytes, nota).first, "nota");
    // Each version's pages are checked before the next change, so each starts from the tree
    // the one before found.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(pagina(i), "");
    cambiar(ciclo(2), "ciclo");
    EXPECT_EQ(pagina(0), "");
    EXPECT_EQ(pagina(2), "la página 3 no se puede dibujar: " + dibuja);
    // The pages in reverse order, also through an update of our own: the tree changes and the
    // verdict follows the page.
    {
        auto pdf = plumara_core::cargar_para_modificar(*d.bytes);
        plumara_core::con_error_propio([&] {
            auto raiz = pdf.qpdf().getRoot().getKey("/Pages");
            auto hijos = raiz.getKey("/Kids").getArrayAsVector();
            std::reverse(hijos.begin(), hijos.end());
            raiz.replaceKey("/Kids", QPDFObjectHandle::newArray(hijos));
        });
        cambiar(plumara_core::guardar_objetos(std::move(pdf)), "orden");
    }
    EXPECT_EQ(pagina(0), "la página 1 no se puede dibujar: " + dibuja);
    EXPECT_EQ(pagina(2), "");
    nota.pagina = 1;
    cambiar(anotaciones::agregar(api, *d.bytes, nota).first, "otra nota");
    EXPECT_EQ(pagina(1), "");
    EXPECT_EQ(pagina(2), "");
    EXPECT_EQ(pagina(0), "la página 1 no se puede dibujar: " + dibuja);
}

} // namespace prueba_motor_hilo
