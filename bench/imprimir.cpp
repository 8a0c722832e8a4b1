// Print composition of a generated 300-page PDF: "ajustar" on A4 beside
// `pdftocairo -pdf -paper A4 -expand` in the same run (target: ratio at most 1), and the times of
// "folleto" and "poster" at 6 × 6 pieces per page.

#include "ordenes/imprimir.h"
#include "soporte.h"

#include <cstdio>
#include <cstdlib>

using namespace plumara_app_lib;

namespace {

// Compares page composition against an external program on one generated PDF. The engine takes it
// from memory and the program reads it from a temporary folder, so the file is written before the
// first round. Both sides of the ratio end by writing a PDF to disk; the booklet and poster rounds
// only compose. A ratio over 1 shows in the printed verdict and leaves the exit status at 0.
imprimir_ordenes::OpcionesImpresion opciones(const std::string &modo) {
    imprimir_ordenes::OpcionesImpresion o;
    o.subconjunto = "todas";
    o.modo = modo;
    // A4 in points: 210 / 25.4 × 72 = 595.28 and 297 / 25.4 × 72 = 841.89.
    o.papel = {595.28f, 841.89f};
    o.orientacion = "auto";
    o.contenido = "documento_marcas";
    o.poster = 6;
    return o;
}

} // namespace

int main() {
    constexpr int PAGINAS = 300, RONDAS = 3;
    const auto &api = plumara_core::pdfium();
    auto pdf = prueba::pdf_de_prueba({.paginas = PAGINAS});
    prueba::CarpetaTemporal t;
    const auto entrada = t / "entrada.pdf";
    prueba::escribir(entrada, pdf);

    double nuestro = prueba::mejor_tiempo(RONDAS, [&] {
        auto r = imprimir_ordenes::componer(api, pdf, opciones("ajustar"));
        // Written inside the timed round because pdftocairo's time also includes writing its
        // result.
        prueba::escribir(t / "ajustado.pdf", r);
    });
    double suyo = prueba::mejor_tiempo(RONDAS, [&] {
        auto s = prueba::ejecutar({"pdftocairo", "-pdf", "-paper", "A4", "-expand",
                                   entrada.string(), (t / "cairo.pdf").string()});
        if (s.estado != 0) {
            std::fprintf(stderr, "pdftocairo falló: %s\n", s.errores.c_str());
            std::exit(1);
        }
    });
    double folleto = prueba::mejor_tiempo(
        RONDAS, [&] { imprimir_ordenes::componer(api, pdf, opciones("folleto")); });
    auto primeras = opciones("poster");
    double poster =
        prueba::mejor_tiempo(RONDAS, [&] { imprimir_ordenes::componer(api, pdf, primeras); });

    const double razon = nuestro / suyo;
    std::printf("componer %d páginas en A4, mejor de %d rondas\n", PAGINAS, RONDAS);
    std::printf("ajustar %9.1fms  pdftocairo %9.1fms  razón %5.2fx  %s\n", nuestro * 1e3,
                suyo * 1e3, razon,
                razon <= 1 ? "dentro del objetivo (<= 1x)" : "FUERA del objetivo (<= 1x)");
    std::printf("folleto %9.1fms\n", folleto * 1e3);
    // The sheet count is worked out, not read from the result: 6 × 6 = 36 sheets a page, so 300 ×
    // 36 = 10800. The 36 must follow `o.poster`.
    std::printf("poster 6 %8.1fms  (%d hojas)\n", poster * 1e3, PAGINAS * 36);
    return 0;
}
