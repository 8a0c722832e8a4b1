// The paragraph listing of every page of a generated 300-page text document, through the headless
// command driver, against `pdftotext -bbox-layout` on the same file. Prints the best of several
// runs of each and the ratio (target: at most 1.5). The runs of the two alternate, so that a
// change in the machine's load falls on both.

#include "soporte.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace {

constexpr int PAGINAS = 300;
constexpr int RONDAS = 5;

std::string pagina(int n) {
    std::string t;
    for (int l = 0; l < 40; ++l)
        t += "Página " + std::to_string(n + 1) + ", línea " + std::to_string(l + 1) +
             ": el texto de prueba ocupa casi todo el ancho de la caja de la página.\n";
    return t;
}

} // namespace

int main() {
    std::vector<std::string> textos;
    for (int i = 0; i < PAGINAS; ++i)
        textos.push_back(pagina(i));
    prueba::CarpetaTemporal t;
    const auto ruta = (t / "texto.pdf").string();
    prueba::escribir(ruta, prueba::pdf_con_textos(textos));

    prueba::Proceso ordenes({PLUMARA_ORDENES});
    auto pedir = [&](const nlohmann::json &orden) {
        auto r = ordenes.pedir(orden.dump());
        if (!r || r->find("\"ok\"") == std::string::npos) {
            std::fprintf(stderr, "la orden falló: %s\n", r ? r->c_str() : "(sin respuesta)");
            std::exit(1);
        }
        return *r;
    };
    auto abierto =
        nlohmann::json::parse(pedir({{"orden", "abrir_pdf"}, {"args", {{"ruta", ruta}}}}));
    auto id = abierto["ok"]["id"];

    double nuestro = 1e300, suyo = 1e300;
    for (int r = 0; r < RONDAS; ++r) {
        nuestro =
            std::min(nuestro, prueba::mejor_tiempo(1, [&] {
                         for (int i = 0; i < PAGINAS; ++i)
                             pedir({{"orden", "parrafos"}, {"args", {{"id", id}, {"pagina", i}}}});
                     }));
        suyo = std::min(suyo, prueba::mejor_tiempo(1, [&] {
                            auto s = prueba::ejecutar({"pdftotext", "-bbox-layout", ruta, "-"});
                            if (s.estado != 0)
                                std::exit(1);
                        }));
    }
    double carga[3] = {0, 0, 0};
    getloadavg(carga, 3);
    std::printf("%d páginas, mejor de %d rondas alternas (carga media %.2f %.2f %.2f)\n", PAGINAS,
                RONDAS, carga[0], carga[1], carga[2]);
    std::printf("parrafos %9.1fms  pdftotext -bbox-layout %9.1fms  razón %5.2fx\n", nuestro * 1e3,
                suyo * 1e3, nuestro / suyo);
    std::printf("%s\n", nuestro / suyo <= 1.5 ? "dentro del objetivo (<= 1.5x)"
                                              : "FUERA del objetivo (<= 1.5x)");
    return 0;
}
