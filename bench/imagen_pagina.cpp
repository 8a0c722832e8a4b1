// Page images as the plumara: scheme makes them: 20 text-heavy pages at scale 1.5 to PNG, against
// `pdftoppm -png -r 108` (the same 1.5 pixels per point) on the same file. Prints the best of
// several runs of each and the ratio (target: at most 0.3).

#include "ordenes/documento.h"
#include "soporte.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

using namespace plumara_core;

namespace {

constexpr int PAGINAS = 20;
constexpr int RONDAS = 3;
constexpr float ESCALA = 1.5f;

// Pages full of small text, as a report or a paper would be.
std::vector<std::string> textos() {
    const std::string frase = "El informe anual recoge los resultados de cada trimestre y las "
                              "cifras de la plantilla, con notas al pie. ";
    std::vector<std::string> paginas;
    for (int p = 0; p < PAGINAS; ++p) {
        std::string t;
        for (int linea = 0; linea < 60; ++linea) {
            std::string l = std::to_string(p + 1) + "." + std::to_string(linea + 1) + " " + frase;
            t += l.substr(0, 95) + "\n";
        }
        paginas.push_back(t);
    }
    return paginas;
}

} // namespace

int main() {
    const Pdfium &api = pdfium();
    auto pdf = prueba::pdf_con_textos(textos());
    prueba::CarpetaTemporal t;
    const std::string entrada = (t / "entrada.pdf").string();
    prueba::escribir(entrada, pdf);
    auto bytes = std::make_shared<const std::vector<uint8_t>>(pdf);
    auto doc = DocumentoPdfium::abrir(api, bytes);

    size_t total = 0;
    double nuestro = prueba::mejor_tiempo(RONDAS, [&] {
        total = 0;
        for (int i = 0; i < PAGINAS; ++i) {
            auto pagina = cargar_pagina(doc, i);
            total += plumara_app_lib::comandos::render_pagina_png_con(pagina, ESCALA, true).size();
        }
    });
    double suyo = prueba::mejor_tiempo(RONDAS, [&] {
        auto s = prueba::ejecutar({"pdftoppm", "-png", "-r", "108", entrada, (t / "p").string()});
        if (s.estado != 0) {
            std::fprintf(stderr, "pdftoppm falló: %s\n", s.errores.c_str());
            std::exit(1);
        }
    });
    const double razon = nuestro / suyo;
    std::printf("%d páginas a escala %.1f, mejor de %d rondas (PNG %.1f KiB por página)\n", PAGINAS,
                ESCALA, RONDAS, total / 1024.0 / PAGINAS);
    std::printf("plumara %8.1f ms\npdftoppm %7.1f ms\nrazón %10.2f (objetivo ≤ 0,3)\n",
                nuestro * 1e3, suyo * 1e3, razon);
    return razon <= 0.3 ? 0 : 1;
}
