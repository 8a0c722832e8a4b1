// Printing to the real CUPS queue PlumaraPDF (cups-pdf), which the test fixture `cups` adds as
// root (tests/herramientas/cola_cups.sh) and names in PLUMARA_COLA_CUPS. Without it these tests
// skip: the stand-ins of imprimir_test.cpp cover the tools' parsing and arguments.

#include "soporte.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

namespace prueba_imprimir_cola {

using namespace plumara_app_lib;
using prueba::Abierto;
using prueba::error;
using prueba::ok;
namespace fs = std::filesystem;

namespace {

const char *COLA = "PlumaraPDF";

// The fixture's notes: "lista=1" once the queue is there.
bool hay_cola() {
    // The variable holds the path of the notes file, not the notes; when it is unset or the file
    // cannot be opened, there is no queue.
    const char *v = std::getenv("PLUMARA_COLA_CUPS");
    if (!v)
        return false;
    std::ifstream f(v);
    for (std::string l; std::getline(f, l);)
        if (l == "lista=1")
            return true;
    return false;
}

// cups-pdf writes each job into the PDF folder of the submitting user's home.
fs::path carpeta_salida() {
    const char *casa = std::getenv("HOME");
    return fs::path(casa ? casa : "/root") / "PDF";
}

std::set<fs::path> archivos(const fs::path &carpeta) {
    std::set<fs::path> r;
    std::error_code ec;
    // With an error_code, a folder that does not exist yet, as before the first job, gives an
    // empty set instead of an exception.
    for (auto &e : fs::directory_iterator(carpeta, ec))
        r.insert(e.path());
    return r;
}

// The file the queue made after `antes` was noted, once it is whole (pdfinfo reads it).
std::optional<fs::path> nuevo_archivo(const std::set<fs::path> &antes) {
    // 300 rounds with pauses of 200 ms wait about a minute, plus the time pdfinfo takes. A
    // half-written file that pdfinfo rejects is tried again in the next round.
    for (int i = 0; i < 300; ++i) {
        for (auto &p : archivos(carpeta_salida()))
            if (!antes.count(p) && prueba::ejecutar({"pdfinfo", p.string()}).estado == 0)
                return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

// A complete record of options; a key in cambios replaces the whole value, so por_hoja has to be
// given as a full pair.
Json opciones(Json cambios) {
    Json o = {
        {"paginas", nullptr},        {"subconjunto", "todas"}, {"orden_inverso", false},
        {"modo", "ajustar"},         {"por_hoja", {1, 1}},     {"poster", 2},
        {"papel", {595.28, 841.89}}, {"orientacion", "auto"},  {"contenido", "documento_marcas"}};
    o.update(cambios);
    return o;
}

} // namespace

TEST(ImprimirCola, ListaYCapacidades) {
    if (!hay_cola())
        GTEST_SKIP() << "sin la cola PlumaraPDF (hace falta root y el fixture cups): se usan los "
                        "sustitutos de las herramientas de CUPS";
    prueba::Ordenes o;
    auto lista = ok(o("impresoras"));
    Json esperada = {{"nombre", COLA}, {"predeterminada", true}, {"estado", "lista"}};
    ASSERT_TRUE(lista.is_array());
    // The system may have other printers, so the test looks for this entry instead of comparing
    // the whole list.
    EXPECT_NE(std::find(lista.begin(), lista.end(), esperada), lista.end()) << lista.dump();
    EXPECT_EQ(ok(o("capacidades_impresora", {{"nombre", COLA}})), Json({{"doble_cara", false},
                                                                        {"color", false},
                                                                        {"bandejas", Json::array()},
                                                                        {"propiedades", false}}));

    ASSERT_EQ(prueba::ejecutar({"cupsdisable", COLA}).estado, 0);
    auto detenida = ok(o("impresoras"));
    // Enabled again before anything is checked, because the printing test needs the queue running.
    prueba::ejecutar({"cupsenable", COLA});
    Json parada = {{"nombre", COLA}, {"predeterminada", true}, {"estado", "detenida"}};
    EXPECT_NE(std::find(detenida.begin(), detenida.end(), parada), detenida.end())
        << detenida.dump();
}

// Composes two pages onto one sheet, sends it through lp and reads back the PDF that the queue
// wrote.
TEST(ImprimirCola, ImprimeLasHojasCompuestas) {
    if (!hay_cola())
        GTEST_SKIP() << "sin la cola PlumaraPDF (hace falta root y el fixture cups): se usan los "
                        "sustitutos de las herramientas de CUPS";
    Abierto a(prueba::pdf_de_prueba({.paginas = 5}));
    // Page indexes start at 0, so {1, 2} are the pages marked P2 and P3; {2, 1} puts them side by
    // side on one sheet.
    auto hojas = ok(a.o(
        "componer_impresion",
        {{"id", a.id},
         {"opciones", opciones({{"paginas", {1, 2}}, {"modo", "varias"}, {"por_hoja", {2, 1}}})}}));
    ASSERT_TRUE(hojas.is_object());
    // Noted before sending, because the job's output is recognised as the file that was not there
    // before.
    auto antes = archivos(carpeta_salida());
    auto trabajo = ok(a.o("enviar_impresion", {{"id", hojas["id"]},
                                               {"envio",
                                                {{"impresora", COLA},
                                                 {"copias", 1},
                                                 {"intercalar", true},
                                                 {"caras", "una"},
                                                 {"sin_escala", false},
                                                 {"titulo", "plumara prueba cola"}}}}));
    ASSERT_TRUE(trabajo.is_string());
    // A job id is the queue name, a dash and a number, such as PlumaraPDF-12.
    EXPECT_TRUE(std::regex_match(trabajo.get<std::string>(), std::regex("PlumaraPDF-[0-9]+")))
        << trabajo;
    auto salida = nuevo_archivo(antes);
    // Has to stop the test here: the lines below dereference salida.
    ASSERT_TRUE(salida) << "la cola no escribió el trabajo en " << carpeta_salida();
    // Two pages at two per sheet make a single printed page.
    EXPECT_EQ(prueba::pdfinfo(*salida)["Pages"], "1");
    // -layout keeps the physical placement, so P2 coming before P3 on the same row means that P2
    // is on the left.
    auto texto = prueba::ejecutar({"pdftotext", "-layout", salida->string(), "-"}).salida;
    auto p2 = texto.find("P2"), p3 = texto.find("P3");
    EXPECT_NE(p2, std::string::npos) << texto;
    EXPECT_NE(p3, std::string::npos) << texto;
    EXPECT_LT(p2, p3) << texto;
    // Takes the test's own job out of the user's folder, which would otherwise gain a file on each
    // run.
    fs::remove(*salida);

    // A printer the system does not have: lp's own refusal.
    auto r = a.o("enviar_impresion", {{"id", hojas["id"]},
                                      {"envio",
                                       {{"impresora", "NoExiste"},
                                        {"copias", 1},
                                        {"intercalar", true},
                                        {"caras", "una"},
                                        {"sin_escala", false},
                                        {"titulo", "x"}}}});
    // rfind from position 0 is a prefix test; the text after the colon comes from lp and is not
    // compared.
    EXPECT_EQ(error(r).rfind("la impresora rechazó el trabajo: ", 0), 0u) << r.dump();
}

} // namespace prueba_imprimir_cola
