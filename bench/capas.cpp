// Page layers on a generated 1,000-page PDF against the qpdf program stamping a one-page PDF on
// every page. Prints the best of several runs of each and the ratio (target: at most 2.5).

#include "motor/capas.h"
#include "soporte.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace plumara_core;

namespace {

constexpr int PAGINAS = 1000;
constexpr int RONDAS = 3;
constexpr double OBJETIVO = 2.5;

// Runs one stamping command and exits on a real failure, so no ratio is computed from a broken
// run; status 3 is only qpdf's warnings.
void qpdf(const std::vector<std::string> &argumentos) {
    auto s = prueba::ejecutar(argumentos);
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
    const auto entrada = (t / "entrada.pdf").string(), sello = (t / "sello.pdf").string(),
               salida = (t / "salida.pdf").string();
    prueba::escribir(entrada, pdf);
    prueba::escribir(sello, prueba::pdf_con_textos({"BORRADOR"}));

    capas::MarcaAgua marca;
    marca.texto = "BORRADOR";
    marca.color = {0.5f, 0.5f, 0.5f};
    marca.opacidad = 0.25f;
    marca.rotacion = 45;
    capas::EncabezadoPie filas;
    // Only the middle string has text. It carries the <<n>> and <<N>> marks, whereas the qpdf
    // command it is compared with puts the same stamp on each page.
    filas.abajo = {"", "Página <<n>> de <<N>>", ""};
    filas.margenes = {34, 34, 51, 51};

    struct Medida {
        const char *nombre;
        std::function<void()> nuestro, suyo;
    };
    // Our side works on the bytes in memory and drops the result; qpdf's time also covers starting
    // a process, reading both files and writing the output.
    const Medida medidas[] = {
        {"marca de agua", [&] { capas::marca_agua(api, pdf, marca); },
         [&] {
             // --repeat=1 reuses the stamp's page 1 once its pages run out; without it only the
             // first page of the document would be stamped. Overlay draws over the page content,
             // and the underlay in the next case draws beneath it.
             qpdf({"qpdf", entrada, "--overlay", sello, "--repeat=1", "--", salida});
         }},
        {"pie con <<n>>", [&] { capas::encabezado_pie(api, pdf, filas); },
         [&] {
             qpdf({"qpdf", entrada, "--underlay", sello, "--repeat=1", "--", salida});
         }},
    };

    std::printf("%d páginas, mejor de %d rondas\n", PAGINAS, RONDAS);
    std::printf("%-16s %10s %10s %8s\n", "operación", "plumara", "qpdf", "razón");
    bool bien = true;
    for (const auto &m : medidas) {
        double a = prueba::mejor_tiempo(RONDAS, m.nuestro);
        double b = prueba::mejor_tiempo(RONDAS, m.suyo);
        std::printf("%-16s %9.1fms %9.1fms %7.2fx\n", m.nombre, a * 1e3, b * 1e3, a / b);
        // One miss is enough for the final verdict: ratios of 2.40 and 2.60 print FUERA even
        // though the first is within 2.5. The exit status is 0 either way.
        bien = bien && a / b <= OBJETIVO;
    }
    std::printf("%s (<= %.1fx)\n", bien ? "dentro del objetivo" : "FUERA del objetivo", OBJETIVO);
    return 0;
}
