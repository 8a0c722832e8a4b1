// Splitting a generated 1,000-page PDF every 10 pages into files, as the `dividir` command does
// (parts built, each written beside its name and renamed, the folder flushed once), against
// `qpdf --split-pages=10`.
// Prints the best of several runs of each and the ratio (target: at most 2).

#include "motor/archivos.h"
#include "motor/paginas.h"
#include "soporte.h"

#include <cstdio>
#include <filesystem>

using namespace plumara_core;
namespace fs = std::filesystem;

int main() {
    constexpr int PAGINAS = 1000, RONDAS = 5;
    const Pdfium &api = pdfium();
    auto pdf = prueba::pdf_de_prueba({.paginas = PAGINAS});
    prueba::CarpetaTemporal t;
    const auto entrada = t / "entrada.pdf";
    prueba::escribir(entrada, pdf);
    fs::create_directory(t / "nuestro");
    fs::create_directory(t / "qpdf");

    double nuestro = prueba::mejor_tiempo(RONDAS, [&] {
        auto partes = paginas::dividir_cada(api, pdf, 10);
        for (size_t k = 0; k < partes.size(); ++k) {
            auto ruta = t / "nuestro" / ("entrada_parte" + std::to_string(k + 1) + ".pdf");
            archivos::escribir_por_temporal(ruta, archivos::temporal_de(ruta, "pdf.plumara-tmp"),
                                            partes[k], false);
        }
        archivos::sincronizar_carpeta(t / "nuestro" / "entrada_parte1.pdf");
    });
    double suyo = prueba::mejor_tiempo(RONDAS, [&] {
        auto s = prueba::ejecutar(
            {"qpdf", "--split-pages=10", entrada.string(), (t / "qpdf" / "parte-%d.pdf").string()});
        if (s.estado != 0 && s.estado != 3) {
            std::fprintf(stderr, "qpdf falló: %s\n", s.errores.c_str());
            std::exit(1);
        }
    });
    const double razon = nuestro / suyo;
    std::printf("dividir %d páginas cada 10, mejor de %d rondas\n", PAGINAS, RONDAS);
    std::printf("plumara %9.1fms  qpdf %9.1fms  razón %5.2fx  %s\n", nuestro * 1e3, suyo * 1e3,
                razon, razon <= 2 ? "dentro del objetivo (<= 2x)" : "FUERA del objetivo (<= 2x)");
    return 0;
}
