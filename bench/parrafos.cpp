// The paragraph listing of every page of a generated 300-page text document, through the headless
// command driver, against `pdftotext -bbox-layout` on the same file. Prints the best of several
// runs of each and the ratio (target: at most 1.5).

#include "soporte.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace {

constexpr int PAGINAS = 300;
constexpr int RONDAS = 3;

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
    auto abierto = nlohmann::json::parse(
        pedir({{"orden", "abrir_pdf"}, {"args", {{"ruta", ruta}}}}));
    auto id = abierto["ok"]["id"];

    double nuestro = prueba::mejor_tiempo(RONDAS, [&] {
        for (int i = 0; i < PAGINAS; ++i)
            pedir({{"orden", "parrafos"}, {"args", {{"id", id}, {"pagina", i}}}});
    });
    double suyo = prueba::mejor_tiempo(RONDAS, [&] {
        auto s = prueba::ejecutar({"pdftotext", "-bbox-layout", ruta, "-"});
        if (s.estado != 0)
            std::exit(1);
    });
    std::printf("%d páginas, mejor de %d rondas\n", PAGINAS, RONDAS);
    std::printf("parrafos %9.1fms  pdftotext -bbox-layout %9.1fms  razón %5.2fx\n", nuestro * 1e3,
                suyo * 1e3, nuestro / suyo);
    std::printf("%s\n", nuestro / suyo <= 1.5 ? "dentro del objetivo (<= 1.5x)"
                                              : "FUERA del objetivo (<= 1.5x)");
    return 0;
}
