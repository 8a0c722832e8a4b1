/*
 * Checks the recognition piece by piece and then as a whole, with a simulated Tesseract that
 * answers with prepared TSV rows and keeps its arguments, processes and thread limit for the tests
 * to read. The first tests feed the TSV reader and the layer writer directly; the later ones
 * recognise small PDFs and inspect the saved result through its content streams, its extracted
 * text and qpdf's check. The simulator has to exist before recognition starts, and its answer
 * stays in force until it is replaced. Runs that fail or are cancelled must also leave no
 * temporary picture behind.
 */
#include "motor/ocr.h"

#include "motor/capas.h"
#include "motor/codec.h"
#include "motor/error.h"
#include "motor/plumara_core.h"
#include "ocr_prueba.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <signal.h>
#include <sys/stat.h>

namespace prueba_ocr {

using namespace plumara_core;
using prueba::Bytes;
using prueba::error_de;

namespace {

using prueba::CABECERA_TSV;
using prueba::Variable;
using Simulado = prueba::TesseractSimulado;

// Binary mode keeps the bytes as given. The stream is a temporary, so the file is closed when the
// statement ends; an empty text still creates the file.
void escribir_texto(const std::filesystem::path &ruta, const std::string &texto) {
    std::ofstream(ruta, std::ios::binary) << texto;
}

// The box goes in as a corner plus width and height, in pixels, whereas ocr::Palabra holds two
// corners.
std::string fila(int bloque, int parrafo, int linea, int x, int y, int w, int h, double conf,
                 const std::string &texto) {
    return prueba::fila_tsv(bloque, parrafo, linea, x, y, w, h, conf, texto);
}

// Pages count from 0. No list means the whole document, while an empty list means no page at all;
// the two must not be confused.
ocr::Opciones opciones(std::optional<std::vector<uint32_t>> paginas = std::nullopt,
                       bool forzar = false) {
    ocr::Opciones o;
    o.idiomas = "spa";
    o.paginas = std::move(paginas);
    o.forzar = forzar;
    return o;
}

// The decoded content streams of every page, layer streams tagged with their kind.
std::vector<std::vector<std::pair<std::string, std::string>>> flujos(std::span<const uint8_t> pdf) {
    auto q = QPDF::create();
    q->setSuppressWarnings(true);
    // QPDF reads from this memory without copying it, so pdf must stay alive while q is used. The
    // streams are copied into strings before returning.
    q->processMemoryFile("x", reinterpret_cast<const char *>(pdf.data()), pdf.size());
    std::vector<std::vector<std::pair<std::string, std::string>>> r;
    for (auto &p : q->getAllPages()) {
        r.emplace_back();
        for (auto &e : capas::contenidos(*q, p.getObjGen())) {
            auto datos = e.getStreamData(qpdf_dl_all);
            // An empty kind marks a stream of the page's own, which keeps it apart from layers.
            r.back().emplace_back(
                capas::es_capa(*q, e).value_or(""),
                std::string(reinterpret_cast<const char *>(datos->getBuffer()), datos->getSize()));
        }
    }
    return r;
}

// Only layers of kind OCR count; other kinds and the page's own streams do not. The page counts
// from 0, and one past the end throws.
size_t capas_ocr(std::span<const uint8_t> pdf, size_t pagina) {
    auto f = flujos(pdf).at(pagina);
    return static_cast<size_t>(
        std::count_if(f.begin(), f.end(), [](auto &e) { return e.first == "OCR"; }));
}

} // namespace

// Each row is read alone, so that a wrong result points at that row. A rejected row gives an empty
// list, not an error.
TEST(Ocr, LeerTsvFilaAFila) {
    struct Caso {
        std::string linea;
        std::optional<ocr::Palabra> palabra;
    };
    // In the first row, fields 3 to 5 become the line key {2, 3, 4}, and 10, 20, 30, 40 becomes
    // the corners 10, 20, 10 + 30 = 40, 20 + 40 = 60. In the third, only the height, 4, can be
    // read, so the box is {0, 0, 0, 4}; the negative and fractional numbers of the key also count
    // as 0.
    const Caso casos[] = {
        {"5\t1\t2\t3\t4\t1\t10\t20\t30\t40\t95.5\tHola",
         ocr::Palabra{"Hola", {10, 20, 40, 60}, {2, 3, 4}, 95.5f}},
        // Extra fields are ignored; the text is trimmed of Unicode white space.
        {"5\t1\t1\t1\t1\t1\t0\t0\t5\t5\t50\t \u00a0mesa\u3000 \textra",
         ocr::Palabra{"mesa", {0, 0, 5, 5}, {1, 1, 1}, 50}},
        // Fields that do not read count as 0.
        {"5\t1\tx\t-1\t2.5\t1\tnan\t1e30\tinf\t4\tcien\tpalabra",
         ocr::Palabra{"palabra", {0, 0, 0, 4}, {0, 0, 0}, 0}},
        {"5\t1\t1\t1\t1\t1\t0\t0\t5\t5\t50", std::nullopt},        // eleven fields
        {"4\t1\t1\t1\t1\t1\t0\t0\t5\t5\t50\tlinea", std::nullopt}, // a line, not a word
        {"5\t1\t1\t1\t1\t1\t0\t0\t5\t5\t50\t \t", std::nullopt},   // empty once trimmed
        {"", std::nullopt},
        {" 5\t1\t1\t1\t1\t1\t0\t0\t5\t5\t50\tno", std::nullopt},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.linea);
        auto r = ocr::leer_tsv(CABECERA_TSV + c.linea + "\n");
        // Stops the test here on a mismatch, since r[0] is read below.
        ASSERT_EQ(r.size(), c.palabra ? 1u : 0u);
        if (!c.palabra)
            continue;
        EXPECT_EQ(r[0].texto, c.palabra->texto);
        EXPECT_EQ(r[0].caja, c.palabra->caja);
        EXPECT_EQ(r[0].linea, c.palabra->linea);
        EXPECT_EQ(r[0].confianza, c.palabra->confianza);
    }
    // The first line is the header whatever it holds; no header at all gives nothing.
    EXPECT_EQ(ocr::leer_tsv("5\t1\t1\t1\t1\t1\t0\t0\t5\t5\t50\tA\n").size(), 0u);
    EXPECT_EQ(ocr::leer_tsv("").size(), 0u);
    // The last row has no line break after it and must still be read.
    EXPECT_EQ(ocr::leer_tsv(CABECERA_TSV + fila(1, 1, 1, 0, 0, 1, 1, 90, "a") + "\n" +
                            fila(1, 1, 1, 0, 0, 1, 1, 90, "b"))
                  .size(),
              2u);
}

// Fixes the exact text of a layer. The font size is 0.95 of the box height and the baseline sits a
// fifth of the height above the bottom: a box from 100 to 120 gives size 19 and y 104. A height of
// zero is taken as 1, hence 0.95 and 100.2.
TEST(Ocr, FlujoDeLaCapa) {
    // Stands in for the font's metrics: each byte is half the size wide, so the expected numbers
    // can be worked out by hand.
    auto medir = [](const std::string &t, float tamano) {
        return static_cast<float>(t.size()) * tamano * 0.5f;
    };
    // Tz stretches each word to its box: 60 / 28.5 gives 210.526 %. It stays between 10 and 400:
    // "de" would need 10 / 0.95, over 1000 %, and gets 400, while "x" with no width gets 10. "abc"
    // carries a space because "de" follows on the same line; that space is not part of the
    // measured width. "de" ends its line and has none.
    std::vector<ocr::Palabra> palabras = {
        {"abc", {10, 100, 70, 120}, {1, 1, 1}, 90}, // 60 wide, 3 × 19 × 0.5 = 28.5 measured
        {"de", {80, 100, 90, 100}, {1, 1, 1}, 90},  // zero height: size 0.95
        {"jab\u00f3n", {0, 0, 1000, 2}, {1, 1, 2}, 90},
        {"x", {0, 0, 0, 100}, {1, 1, 3}, 90},
    };
    auto s = ocr::flujo_capa({0, 1, -1, 0, 612, 0}, palabras, medir);
    EXPECT_EQ(s, "q 0 1 -1 0 612 0 cm\nBT\n3 Tr\n"
                 "/PluHelv 19 Tf 210.526 Tz 1 0 0 1 10 104 Tm (abc ) Tj\n"
                 "/PluHelv 0.95 Tf 400 Tz 1 0 0 1 80 100.2 Tm (de) Tj\n"
                 "/PluHelv 1.9 Tf 400 Tz 1 0 0 1 0 0.4 Tm (jab\\363n) Tj\n"
                 "/PluHelv 95 Tf 10 Tz 1 0 0 1 0 20 Tm (x) Tj\n"
                 "ET\nQ\n");
}

TEST(Ocr, IdiomasDisponibles) {
    prueba::CarpetaTemporal t;
    // Only names that end in .traineddata with something before it are languages. osd is left out
    // too, as it detects orientation and script and reads no language.
    for (auto n : {"spa.traineddata", "eng.traineddata", "osd.traineddata", "notas.txt",
                   ".traineddata", "spa.traineddata.bak"})
        escribir_texto(t / n, "");
    // A folder with a model's name is listed as well: the name decides, not the kind of entry.
    std::filesystem::create_directories(t / "cat.traineddata");
    {
        Variable v("PLUMARA_TESSDATA", t.ruta().string());
        EXPECT_EQ(ocr::tessdata(), t.ruta());
        auto l = ocr::idiomas_disponibles();
        // Compared as sets because the order is not part of the check; the size below rules out
        // duplicates.
        EXPECT_EQ(std::set<std::string>(l.begin(), l.end()),
                  (std::set<std::string>{"spa", "eng", "cat"}));
        EXPECT_EQ(l.size(), 3u);
    }
    {
        // A folder that does not exist gives an empty list, not an error.
        Variable v("PLUMARA_TESSDATA", (t / "no-existe").string());
        EXPECT_TRUE(ocr::idiomas_disponibles().empty());
    }
}

TEST(Ocr, IdiomasQueFaltanYOpcionesNoValidas) {
    Simulado s;
    auto pdf = prueba::pdf_de_prueba({.texto = false});
    auto disponibles = ocr::idiomas_disponibles();
    // The message names the models in the order idiomas_disponibles returns them, so the text is
    // built from that call and not written by hand.
    std::string lista = disponibles.at(0) + ", " + disponibles.at(1);
    // One bad part spoils the whole request: an empty piece on either side of "+", a model not
    // installed, osd, or a different case.
    for (std::string idiomas : {"", "spa+", "+spa", "fra", "spa+osd", "Spa"}) {
        SCOPED_TRACE(idiomas);
        auto o = opciones();
        o.idiomas = idiomas;
        EXPECT_EQ(error_de([&] { ocr::reconocer_documento(pdfium(), pdf, o); }),
                  "faltan modelos de idioma: pedidos " + idiomas + ", disponibles " + lista);
    }
    // NaN needs a case of its own, since every ordered comparison with it is false and a plain
    // "ppp <= 0" would let it through.
    for (float ppp : {0.0f, -300.0f, NAN, INFINITY}) {
        SCOPED_TRACE(ppp);
        auto o = opciones();
        o.ppp = ppp;
        EXPECT_EQ(error_de([&] { ocr::reconocer_documento(pdfium(), pdf, o); }),
                  "la resolución de análisis no es válida");
    }
    // The index 1 is reported as page 2, as people count them. Page 0 is valid, yet the bad one
    // makes the whole call fail.
    EXPECT_EQ(error_de([&] {
                  ocr::reconocer_documento(pdfium(), pdf, opciones({{0, 1}}));
              }),
              "la página 2 no existe");
    EXPECT_EQ(s.temporales(), 0u);
}

TEST(Ocr, ArgumentosDeTesseractYArchivoDeLaImagen) {
    Simulado s;
    auto pdf = prueba::pdf_de_prueba({.texto = false});
    // The resolution reaches Tesseract as a whole number with the fraction cut off, not rounded:
    // 150.7 becomes 150 and 0.5 becomes 0.
    for (auto [ppp, dpi] : {std::pair{300.0f, "300"}, {150.7f, "150"}, {0.5f, "0"}}) {
        SCOPED_TRACE(ppp);
        auto o = opciones();
        o.idiomas = "spa+eng";
        o.ppp = ppp;
        ocr::reconocer_documento(pdfium(), pdf, o);
        auto a = s.argumentos();
        ASSERT_EQ(a.size(), 14u);
        // The picture's name changes from run to run, so only its folder, prefix and extension are
        // checked; the other 13 arguments must match exactly and in order.
        EXPECT_TRUE(a[0].starts_with(s.temporal().string() + "/plumara-ocr-"));
        EXPECT_TRUE(a[0].ends_with(".png"));
        EXPECT_EQ(
            std::vector<std::string>(a.begin() + 1, a.end()),
            (std::vector<std::string>{"stdout", "-l", "spa+eng", "--psm", "3", "--dpi", dpi,
                                      "--tessdata-dir", s.modelos().string(), "-c",
                                      "tessedit_create_txt=0", "-c", "tessedit_create_tsv=1"}));
        // Only the owner may read or write the picture, which shows the content of the page.
        EXPECT_EQ(s.modo(), "600\n");
        EXPECT_EQ(s.temporales(), 0u);
    }
}

TEST(Ocr, FallosDeTesseractNoDejanLaImagen) {
    Simulado s;
    auto pdf = prueba::pdf_de_prueba({.texto = false});
    // One MiB is far more than a pipe holds by default. The error output has to be drained while
    // Tesseract runs, or it would block on writing and never end.
    std::string mega(1 << 20, 'x');
    struct Caso {
        int estado;
        std::string errores, mensaje;
    };
    // The message carries the last line of the error output, without its line ending, be it \\n or
    // \\r\\n. Bytes that are not valid UTF-8 become U+FFFD, and an empty output leaves nothing
    // after the colon.
    const Caso casos[] = {
        {1, "aviso\nError: sin memoria\n", "Tesseract ha fallado: Error: sin memoria"},
        {2, "", "Tesseract ha fallado: "},
        {1, mega + "\nfinal\r\n", "Tesseract ha fallado: final"},
        {1, "mal \xff\n", "Tesseract ha fallado: mal \uFFFD"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.mensaje);
        // The answer holds a good word, so the failure comes from the exit status alone: rows from
        // a failed run are not used.
        s.respuesta({fila(1, 1, 1, 0, 0, 10, 10, 90, "Hola")}, c.estado, c.errores);
        EXPECT_EQ(error_de([&] { ocr::reconocer_documento(pdfium(), pdf, opciones()); }),
                  c.mensaje);
        EXPECT_EQ(s.temporales(), 0u);
    }
    {
        Variable v("PLUMARA_TESSERACT", "/no/existe/tesseract");
        EXPECT_EQ(error_de([&] { ocr::reconocer_documento(pdfium(), pdf, opciones()); }),
                  "no se pudo ejecutar Tesseract: No such file or directory");
        EXPECT_EQ(s.temporales(), 0u);
    }
    // PATH holds a relative entry and an empty one, which by convention means the current folder,
    // and neither leads to a program. The expected message depends on there being no Tesseract at
    // this fixed path, hence the condition.
    if (!std::filesystem::exists("/usr/local/bin/tesseract")) {
        Variable v("PLUMARA_TESSERACT", std::nullopt);
        Variable p("PATH", "relativa:");
        EXPECT_EQ(error_de([&] { ocr::reconocer_documento(pdfium(), pdf, opciones()); }),
                  "no se encuentra Tesseract: instala el componente de OCR de Plumara");
        EXPECT_EQ(s.temporales(), 0u);
    }
}

// Follows one document through several runs, each starting from an earlier result, so the order of
// the blocks matters.
TEST(Ocr, PaginasConTextoYPalabrasDudosas) {
    Simulado s;
    // 20 and 21 non-blank characters; white space does not count.
    auto pdf = prueba::pdf_con_textos({"ABCDE FGHIJ KLMNO PQRST", "ABCDE FGHIJ KLMNO PQRSTU", ""});
    // At 300 ppp a pixel is 0.24 point.
    s.respuesta({fila(1, 1, 1, 300, 300, 600, 100, 59.9, "primera"),
                 fila(1, 1, 1, 1000, 300, 300, 100, 60, "segunda"),
                 fila(1, 1, 2, 300, 500, 300, 100, 100, "tercera")});

    auto r = ocr::reconocer_documento(pdfium(), pdf, opciones());
    EXPECT_EQ(r.procesadas, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(r.omitidas, (std::vector<uint32_t>{1}));
    // Three words on each of the two recognised pages; the omitted one adds nothing.
    EXPECT_EQ(r.palabras, 6u);
    EXPECT_NEAR(r.confianza_media, (59.9 + 60 + 100) / 3, 1e-4);
    ASSERT_EQ(r.dudosas.size(), 2u);
    EXPECT_EQ(r.dudosas[0].pagina, 0u);
    EXPECT_EQ(r.dudosas[1].pagina, 2u);
    EXPECT_EQ(r.dudosas[0].palabra.texto, "primera");
    // Pixels become points and y turns upwards: x runs from 300 × 0.24 = 72 to 900 × 0.24 = 216,
    // and y from 792 - 400 × 0.24 = 696 to 792 - 300 × 0.24 = 720.
    const std::array<float, 4> caja{72, 792 - 96, 216, 792 - 72};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(r.dudosas[0].palabra.caja[i], caja[i], 1e-3);
    EXPECT_EQ(prueba::qpdf_check(r.bytes), 0);
    EXPECT_EQ(capas_ocr(r.bytes, 0), 1u);
    EXPECT_EQ(capas_ocr(r.bytes, 1), 0u);
    auto texto = prueba::texto_de_pagina(r.bytes, 3);
    EXPECT_EQ(prueba::palabras(texto), (std::vector<std::string>{"primera", "segunda", "tercera"}))
        << texto;

    // Forced, every page is recognised again and keeps one layer; the recognised page, with 21
    // characters, counts as one with text now.
    auto f = ocr::reconocer_documento(pdfium(), r.bytes, opciones(std::nullopt, true));
    EXPECT_EQ(f.procesadas, (std::vector<uint32_t>{0, 1, 2}));
    for (size_t p = 0; p < 3; ++p)
        EXPECT_EQ(capas_ocr(f.bytes, p), 1u);
    auto otra = ocr::reconocer_documento(pdfium(), f.bytes, opciones());
    EXPECT_EQ(otra.procesadas, (std::vector<uint32_t>{}));
    EXPECT_EQ(otra.omitidas, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(otra.palabras, 0u);
    // With no words the mean is 0, not the NaN that dividing zero by zero would give.
    EXPECT_EQ(otra.confianza_media, 0);

    // An empty list recognises nothing and still saves.
    auto nada = ocr::reconocer_documento(pdfium(), f.bytes, opciones(std::vector<uint32_t>{}));
    EXPECT_TRUE(nada.procesadas.empty() && nada.omitidas.empty() && nada.palabras == 0);
    EXPECT_EQ(prueba::qpdf_check(nada.bytes), 0);

    // No word found: the page is processed and loses its older layer.
    s.respuesta({});
    // Forced, because page 2 already has text and would otherwise be omitted. Page 0 is not in the
    // list and keeps its layer.
    auto vacia = ocr::reconocer_documento(pdfium(), f.bytes, opciones({{2}}, true));
    EXPECT_EQ(vacia.procesadas, (std::vector<uint32_t>{2}));
    EXPECT_EQ(vacia.palabras, 0u);
    EXPECT_EQ(capas_ocr(vacia.bytes, 2), 0u);
    EXPECT_EQ(capas_ocr(vacia.bytes, 0), 1u);
    EXPECT_EQ(prueba::texto_de_pagina(vacia.bytes, 3), "");
    EXPECT_EQ(s.temporales(), 0u);
}

// Pages go to one Tesseract each, never more at once than asked, each with one OpenMP thread;
// every page is reported as it starts and ends, and the report keeps the list's order.
TEST(Ocr, PaginasEnParaleloConSuAvance) {
    Simulado s;
    // Each simulated Tesseract takes a while, so that several are alive together; instant ones
    // might never overlap.
    s.esperar(0.3);
    auto pdf = prueba::pdf_con_textos({"", "", "ABCDE FGHIJ KLMNO PQRSTU", "", "", ""});
    ocr::Control c;
    c.paralelos = 3;
    std::vector<ocr::Avance> avances;
    int en_vuelo = 0, maximo = 0, esperas = 0;
    // Runs without a lock, so it relies on the reports arriving one at a time. A page adds one
    // when it starts and takes one away when it ends; an omitted page never starts a Tesseract and
    // changes nothing.
    c.avance = [&](const ocr::Avance &a) {
        avances.push_back(a);
        en_vuelo += a.estado == ocr::EstadoPagina::Reconociendo ? 1
                    : a.estado == ocr::EstadoPagina::Reconocida ? -1
                                                                : 0;
        maximo = std::max(maximo, en_vuelo);
    };
    c.en_espera = [&] { ++esperas; };
    auto r = ocr::reconocer_documento(pdfium(), pdf, opciones(), c);
    EXPECT_EQ(r.procesadas, (std::vector<uint32_t>{0, 1, 3, 4, 5}));
    EXPECT_EQ(r.omitidas, (std::vector<uint32_t>{2}));
    EXPECT_EQ(s.hilos(), "1\n");
    // Six pages but five processes: the page with 21 characters is omitted before any is launched.
    EXPECT_EQ(s.procesos().size(), 5u);
    EXPECT_LE(maximo, 3);
    // Two at once already proves the overlap, without asking a slow machine to reach all three.
    EXPECT_GE(maximo, 2);
    EXPECT_GT(esperas, 0);
    EXPECT_EQ(s.temporales(), 0u);

    // Reports of different pages may interleave, so the states are grouped by page before their
    // order is checked. The count of finished pages must never go back, and it includes the
    // omitted one to reach 6.
    std::map<uint32_t, std::vector<ocr::EstadoPagina>> por_pagina;
    uint32_t hechas = 0;
    for (auto &a : avances) {
        por_pagina[a.pagina].push_back(a.estado);
        EXPECT_EQ(a.total, 6u);
        EXPECT_GE(a.hechas, hechas);
        hechas = a.hechas;
    }
    EXPECT_EQ(hechas, 6u);
    using E = ocr::EstadoPagina;
    for (uint32_t p : {0u, 1u, 3u, 4u, 5u})
        EXPECT_EQ(por_pagina[p], (std::vector<E>{E::Reconociendo, E::Reconocida})) << p;
    EXPECT_EQ(por_pagina[2], (std::vector<E>{E::Omitida}));
}

// Cancelled while its Tesseracts run: they are killed and reaped, no further page starts, no
// picture is left and nothing comes back but the cancellation.
TEST(Ocr, CancelarMataLosTesseractEnCurso) {
    Simulado s;
    // Far longer than the test needs, so the processes can only be gone by then if they were
    // killed.
    s.esperar(60);
    auto pdf = prueba::pdf_con_textos({"", "", "", ""});
    ocr::Control c;
    c.paralelos = 2;
    // Asks to cancel once both allowed processes have started, never before, so there is something
    // to kill. With two more pages waiting, a count of 2 afterwards shows that none was launched
    // later.
    c.cancelado = [&] { return s.procesos().size() >= 2; };
    EXPECT_EQ(error_de([&] { ocr::reconocer_documento(pdfium(), pdf, opciones(), c); }),
              ocr::RECONOCIMIENTO_CANCELADO);
    auto pids = s.procesos();
    EXPECT_EQ(pids.size(), 2u);
    // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
    // has waited for still exists as a zombie, so ESRCH proves that it was reaped too.
    for (pid_t p : pids)
        EXPECT_TRUE(::kill(p, 0) == -1 && errno == ESRCH) << p;
    EXPECT_EQ(s.temporales(), 0u);
}

TEST(Ocr, QuitarCapas) {
    // A page with two OCR layers written by hand around its own single content stream.
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 2}), [](QPDF &q) {
        auto pagina = q.getAllPages().at(0);
        auto propio = pagina.getKey("/Contents");
        std::vector<QPDFObjectHandle> lista;
        for (int i = 0; i < 2; ++i)
            lista.push_back(q.getObject(
                capas::nuevo_flujo(q, "OCR", "BT /F1 12 Tf 3 Tr 72 72 Td (oculto) Tj ET")));
        // Puts the page's own stream between the two layers, so that removal has to work on both
        // sides of it and keep the middle.
        lista.insert(lista.begin() + 1, propio);
        pagina.replaceKey("/Contents", QPDFObjectHandle::newArray(lista));
    });
    // Makes sure that the layers are recognised as such and that their text can be extracted;
    // without this, finding nothing after the removal would prove nothing.
    ASSERT_EQ(capas_ocr(pdf, 0), 2u);
    ASSERT_NE(prueba::texto_de_pagina(pdf, 1).find("oculto"), std::string::npos);
    auto sin = ocr::quitar(pdf);
    EXPECT_EQ(prueba::qpdf_check(sin), 0);
    EXPECT_EQ(prueba::texto_de_pagina(sin, 1), "P1");
    EXPECT_EQ(prueba::texto_de_pagina(sin, 2), "P2");
    // The key that marks a layer must be gone from the saved bytes too, not just from the page's
    // list of contents.
    EXPECT_EQ(prueba::como_texto(sin).find("/PlumaraCapa"), std::string::npos);

    // A single stream reference becomes a one-element array.
    auto doc = cargar_para_modificar(sin);
    auto p = doc.qpdf().getAllPages().at(1);
    // This page never had a layer, so its one stream must survive the change of form.
    ocr::quitar_capa(doc.qpdf(), p.getObjGen());
    EXPECT_TRUE(p.getKey("/Contents").isArray());
    EXPECT_EQ(p.getKey("/Contents").getArrayNItems(), 1);

    // The document asks for the password "u" to open and quitar is given none, so it must end in
    // an error; the wording is left open.
    auto cifrado = prueba::con_qpdf(pdf, {"--encrypt", "u", "o", "256", "--"});
    EXPECT_NE(error_de([&] { ocr::quitar(cifrado); }), "");
}

} // namespace prueba_ocr
