// Page operations on a generated 1,000-page PDF against the qpdf program doing the same.
// Prints the best of several runs of each and the ratio (target: at most 1.5).

#include "motor/paginas.h"
#include "soporte.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace plumara_core;

namespace {

// Pairs each page operation with the qpdf command that gives the same pages, in a table of
// closures that one loop times and prints row by row. The engine works on bytes in memory, while
// qpdf reads the input file and writes an output file on every round. One row over 1.5 changes the
// final verdict, but not the exit status.
constexpr int PAGINAS = 1000;
constexpr int RONDAS = 5;

void qpdf(const std::vector<std::string> &argumentos) {
    auto s = prueba::ejecutar(argumentos);
    // qpdf exits with 3 when it finished with warnings; the output was still written, so that
    // counts as done.
    if (s.estado != 0 && s.estado != 3) {
        std::fprintf(stderr, "qpdf falló: %s\n", s.errores.c_str());
        std::exit(1);
    }
}

} // namespace

int main() {
    const Pdfium &api = pdfium();
    auto pdf = prueba::pdf_de_prueba({.paginas = PAGINAS});
    prueba::CarpetaTemporal t;
    const auto entrada = (t / "entrada.pdf").string(), salida = (t / "salida.pdf").string();
    prueba::escribir(entrada, pdf);

    std::vector<uint32_t> todas(PAGINAS), mitad;
    for (uint32_t i = 0; i < PAGINAS; ++i) {
        todas[i] = i;
        // Odd indices from 0 are the even page numbers: 1, 3 … 999 are pages 2, 4 … 1000. Removing
        // these 500 leaves what qpdf's "1-z:odd" selects, pages 1, 3 … 999.
        if (i % 2)
            mitad.push_back(i);
    }
    const std::vector<std::vector<uint8_t>> dos = {pdf, pdf};

    // The closures hold references to the locals of main, so the table must not outlive them.
    struct Medida {
        const char *nombre;
        std::function<void()> nuestro, suyo;
    };
    const Medida medidas[] = {
        {"girar todas", [&] { paginas::girar(pdf, todas, 90); },
         [&] {
             qpdf({"qpdf", entrada, "--rotate=+90", salida});
         }},
        {"eliminar la mitad", [&] { paginas::eliminar(pdf, mitad); },
         [&] {
             qpdf({"qpdf", entrada, "--pages", entrada, "1-z:odd", "--", salida});
         }},
        {"combinar dos copias", [&] { paginas::combinar(api, dos); },
         [&] {
             qpdf({"qpdf", "--empty", "--pages", entrada, entrada, "--", salida});
         }},
    };

    std::printf("%d páginas, mejor de %d rondas\n", PAGINAS, RONDAS);
    std::printf("%-22s %10s %10s %8s\n", "operación", "plumara", "qpdf", "razón");
    bool bien = true;
    for (const auto &m : medidas) {
        double a = prueba::mejor_tiempo(RONDAS, m.nuestro);
        double b = prueba::mejor_tiempo(RONDAS, m.suyo);
        std::printf("%-22s %9.1fms %9.1fms %7.2fx\n", m.nombre, a * 1e3, b * 1e3, a / b);
        bien = bien && a / b <= 1.5;
    }
    std::printf("%s\n", bien ? "dentro del objetivo (<= 1.5x)" : "FUERA del objetivo (<= 1.5x)");
    return 0;
}
