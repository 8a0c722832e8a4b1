// The headless driver runs the real dispatcher and engine thread: these tests go through it as
// the page would, one JSON command per line.

#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace prueba_ordenes {

using plumara_app_lib::Json;
namespace fs = std::filesystem;

using prueba::error;
using prueba::ok;
using prueba::Ordenes;

TEST(Ordenes, RecorridoDeUnDocumento) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", prueba::pdf_con_textos({"Primera página", "Segunda"}));
    Ordenes o;

    EXPECT_EQ(error(o("no_existe")), "Command no_existe not found");
    EXPECT_EQ(error(o("info_documento")),
              "invalid args `id` for command `info_documento`: command info_documento missing "
              "required key id");
    // Identifiers start at 1. The reopening at the end of the test gets 2, so a closed document's
    // number is not given out again.
    auto info = ok(o("abrir_pdf", {{"ruta", (t / "a.pdf").string()}}));
    EXPECT_EQ(info["id"], 1);
    EXPECT_EQ(info["paginas"].size(), 2u);
    EXPECT_EQ(info["nombre"], "a.pdf");
    auto texto = ok(o("texto_pagina", {{"id", 1}, {"pagina", 1}}));
    // Characters and boxes are parallel lists: the box at an index belongs to the character at
    // that index.
    EXPECT_EQ(texto["chars"].size(), texto["cajas"].size());
    // Pages are counted from 0 in the arguments and from 1 in the messages, so asking for 2
    // complains about page 3.
    EXPECT_EQ(error(o("texto_pagina", {{"id", 1}, {"pagina", 2}})),
              "la página 3 no existe (el documento tiene 2)");
    // With `mayusculas` false the search ignores case, so SEGUNDA finds "Segunda" on the second
    // page, index 1.
    auto hits = ok(o("buscar", {{"id", 1}, {"consulta", "SEGUNDA"}, {"mayusculas", false}}));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["pagina"], 1);
    EXPECT_EQ(ok(o("firmas", {{"id", 1}})), Json::array());

    // `ruta` omitted and null mean the same: the document's own path.
    EXPECT_EQ(ok(o("guardar", {{"id", 1}}))["modificado"], false);
    EXPECT_EQ(ok(o("guardar", {{"id", 1}, {"ruta", nullptr}}))["ruta"], (t / "a.pdf").string());
    // With nothing to undo the order still succeeds, and the revision stays at 1.
    EXPECT_EQ(ok(o("deshacer", {{"id", 1}}))["revision"], 1);
    EXPECT_EQ(ok(o("cerrar_documento", {{"id", 1}})), nullptr);
    // Closing again is not an error, so a caller need not know whether the document is still open.
    EXPECT_EQ(ok(o("cerrar_documento", {{"id", 1}})), nullptr);
    EXPECT_EQ(error(o("info_documento", {{"id", 1}})), "no hay ningún documento abierto con id 1");
    // For the same closed document, saving answers a text of its own, different from that of the
    // other orders.
    EXPECT_EQ(error(o("guardar", {{"id", 1}})), "documento cerrado");
    EXPECT_EQ(ok(o("abrir_pdf", {{"ruta", (t / "a.pdf").string()}, {"contrasena", nullptr}}))["id"],
              2);
    EXPECT_EQ(o.terminar(), 0);
}

TEST(Ordenes, OrdenesSincronasYGanchosDePrueba) {
    Ordenes o;
    EXPECT_EQ(ok(o("archivos_iniciales")), Json::array());
    auto t1 = ok(o("tiempo_arranque")).get<uint64_t>();
    // Two readings taken back to back could be equal and fail the strict comparison; the pause
    // makes time pass between them.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(ok(o("tiempo_arranque")).get<uint64_t>(), t1);
    // The arguments are complete, so this refusal comes from the order itself. `leer_prueba` below
    // lacks its argument and is stopped earlier, with the error about the missing key.
    EXPECT_EQ(error(o("fin_prueba", {{"archivo", "a"}, {"texto", "b"}, {"salir", false}})),
              "no disponible");
    EXPECT_EQ(error(o("leer_prueba")),
              "invalid args `archivo` for command `leer_prueba`: command leer_prueba missing "
              "required key archivo");
    EXPECT_EQ(ok(o("prueba_e2e")), nullptr);
    EXPECT_EQ(ok(o("prueba_vista")), nullptr);
    // Each address breaks the rule in one way: a forbidden or non-ASCII character, plain http,
    // another host, or a host that merely begins like the permitted one, which a bare prefix
    // comparison would accept. The query with `&` is refused too, although RFC 3986 allows that
    // character.
    for (const char *url :
         {"https://plumara.corvelcat.com/ayuda/a b", "https://plumara.corvelcat.com/\"",
          "https://plumara.corvelcat.com/x^y", "https://plumara.corvelcat.com/?a=1&b=2",
          "http://plumara.corvelcat.com/", "https://otro.example/",
          "https://plumara.corvelcat.com.otro.example/", "https://plumara.corvelcat.com/\u00a0",
          // Only RFC 3986's characters, and "%" only before two hexadecimal digits.
          "https://plumara.corvelcat.com/a<b>", "https://plumara.corvelcat.com/a|b",
          "https://plumara.corvelcat.com/a\\b", "https://plumara.corvelcat.com/`x`",
          "https://plumara.corvelcat.com/{x}", "https://plumara.corvelcat.com/a\u00f1o",
          "https://plumara.corvelcat.com/100%", "https://plumara.corvelcat.com/%zz",
          "https://plumara.corvelcat.com/a\x01"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(error(o("abrir_web", {{"url", url}})), "dirección no permitida");
    }
}

// Every real-world file of the corpus opens or fails with a clear text; none crashes or hangs; a
// saved copy has the same pages.
TEST(Ordenes, CorpusAbreLeeYGuarda) {
    auto archivos = prueba::corpus();
    if (archivos.empty())
        GTEST_SKIP() << "no está el corpus de PDF reales";
    prueba::CarpetaTemporal t;
    // One driver serves the whole corpus. If a file brings it down, the answer is missing and
    // `Ordenes` throws, so the crash cannot pass unnoticed.
    Ordenes o;
    int abiertos = 0, primeras_rotas = 0;
    for (size_t i = 0; i < archivos.size(); ++i) {
        const auto &f = archivos[i];
        SCOPED_TRACE(f.filename().string());
        auto r = o("abrir_pdf", {{"ruta", f.string()}});
        if (r.contains("error")) {
            std::string e = r["error"];
            // Three failures are acceptable: the bare word that asks for a password, a file that
            // cannot be opened, whose text must name it, and a page that cannot be read. Other
            // texts fail the test.
            EXPECT_TRUE(e == "CONTRASENA" ||
                        e.rfind("no se pudo abrir «" + f.filename().string() + "»: ", 0) == 0 ||
                        e.rfind("no se puede leer la página ", 0) == 0)
                << e;
            continue;
        }
        ++abiertos;
        auto info = r["ok"];
        auto id = info["id"].get<uint32_t>();
        size_t paginas = info["paginas"].size();
        auto texto = o("texto_pagina", {{"id", id}, {"pagina", 0}});
        // A first page PDFium cannot load opens with the rest and answers its own error.
        if (paginas > 0 && !texto.contains("ok")) {
            ++primeras_rotas;
            EXPECT_TRUE(texto.contains("error")) << texto.dump();
        }
        // Copies are named by index, so two corpus files with the same name do not overwrite each
        // other.
        auto destino = t / (std::to_string(i) + ".pdf");
        EXPECT_TRUE(o("guardar", {{"id", id}, {"ruta", destino.string()}}).contains("ok"));
        o("cerrar_documento", {{"id", id}});
        int segun_qpdf = prueba::paginas_qpdf(prueba::leer(destino));
        // qpdf may be unable to count the pages of a damaged file; the comparison is made only
        // when it gives a number.
        if (segun_qpdf > 0) {
            EXPECT_EQ(static_cast<size_t>(segun_qpdf), paginas);
        }
    }
    // More than nine tenths must open, in whole numbers: for 25 files 225 / 10 = 22, so at least
    // 23.
    EXPECT_GT(abiertos, static_cast<int>(archivos.size() * 9 / 10));
    // Damaged first pages are the odd fuzzed file, not a reading fault.
    EXPECT_LE(primeras_rotas, abiertos / 50 + 1);
    EXPECT_EQ(o.terminar(), 0);
}

} // namespace prueba_ordenes
