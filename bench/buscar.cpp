// Search over a long book against `pdftotext file - | grep -o -i word | wc -l`: the number of hits
// (target: within 0.5 %) and the time (target: at most 0.7x the pipeline's). The book is the
// first argument, or freeculture.pdf from the corpus.

#include "comandos.h"
#include "motor_hilo.h"
#include "soporte.h"

#include <cmath>
#include <cstdio>

using namespace plumara_app_lib;

namespace {

constexpr int RONDAS = 3;

// Words that stay below the search's cap of 2,000 hits in the book.
const char *const PALABRAS[] = {"culture", "copyright", "property", "internet", "lawyers"};

size_t lineas(const std::string &s) {
    size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

} // namespace

int main(int argc, char **argv) {
    std::filesystem::path libro;
    if (argc > 1) {
        libro = argv[1];
    } else {
        for (const auto &p : prueba::corpus_completo())
            if (p.filename() == "freeculture.pdf")
                libro = p;
    }
    if (libro.empty()) {
        std::fprintf(stderr, "no hay libro: pásalo como argumento\n");
        return 1;
    }

    motor_hilo::Motor m(plumara_core::pdfium());
    auto id = m.registrar(prueba::leer(libro), std::nullopt, libro.filename().string());

    std::printf("%s, mejor de %d rondas\n", libro.filename().c_str(), RONDAS);
    std::printf("%-10s %8s %8s %8s %10s %10s %7s\n", "palabra", "plumara", "grep", "dif.",
                "plumara", "pdftotext", "razón");
    bool bien = true;
    for (const char *palabra : PALABRAS) {
        size_t nuestras = 0, suyas = 0;
        double a = prueba::mejor_tiempo(
            RONDAS, [&] { nuestras = comandos::buscar(m, id, palabra, false).size(); });
        double b = prueba::mejor_tiempo(RONDAS, [&] {
            auto texto = prueba::ejecutar({"pdftotext", libro.string(), "-"});
            suyas = lineas(prueba::ejecutar({"grep", "-o", "-i", palabra}, texto.salida).salida);
        });
        double dif = suyas ? 100.0 * std::fabs(double(nuestras) - double(suyas)) / double(suyas)
                           : (nuestras ? 100.0 : 0.0);
        std::printf("%-10s %8zu %8zu %7.2f%% %9.1fms %9.1fms %6.2fx\n", palabra, nuestras, suyas,
                    dif, a * 1e3, b * 1e3, a / b);
        bien = bien && dif <= 0.5 && a / b <= 0.7;
    }
    std::printf("%s\n", bien ? "dentro del objetivo (<= 0.5 %, <= 0.7x)"
                             : "FUERA del objetivo (<= 0.5 %, <= 0.7x)");
    return 0;
}
