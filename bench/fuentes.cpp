// Fonts: a 300-glyph subset of Noto Sans Regular against `hb-subset --retain-gids`, and building
// the installed-font catalogue over the own folder and the system's against `fc-scan` over the
// same folders. Prints the best of several runs of each and the ratio (target: at most 1).
// The outside programs include their start-up, as a user of them would pay it.

#include "motor/fuentes.h"
#include "motor/subconjunto.h"
#include "soporte.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace plumara_core;
namespace fs = std::filesystem;

namespace {

constexpr int RONDAS = 5;

void correr(const std::vector<std::string> &argumentos) {
    auto s = prueba::ejecutar(argumentos);
    if (s.estado != 0) {
        std::fprintf(stderr, "%s falló: %s\n", argumentos[0].c_str(), s.errores.c_str());
        std::exit(1);
    }
}

void informar(const char *nombre, double nuestro, double suyo) {
    std::printf("%-24s %8.2f ms  %8.2f ms  %5.2f×\n", nombre, nuestro * 1e3, suyo * 1e3,
                nuestro / suyo);
}

} // namespace

int main() {
    const fs::path noto = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
    auto datos = prueba::leer(noto);
    std::set<uint16_t> glifos;
    std::string lista;
    for (uint16_t g = 1; glifos.size() < 300; g += 7) {
        glifos.insert(g);
        lista += (lista.empty() ? "" : ",") + std::to_string(g);
    }
    prueba::CarpetaTemporal t;
    std::printf("%-24s %11s  %11s  %6s\n", "", "Plumara", "otro", "razón");
    double nuestro = prueba::mejor_tiempo(RONDAS, [&] {
        auto sub = subconjunto::subconjunto_truetype(datos, 0, glifos);
        prueba::escribir(t / "nuestro.ttf", sub);
    });
    double suyo = prueba::mejor_tiempo(RONDAS, [&] {
        correr({"hb-subset", "--retain-gids", "--gids=" + lista,
                "--output-file=" + (t / "suyo.ttf").string(), noto.string()});
    });
    informar("subconjunto 300 glifos", nuestro, suyo);

    // The catalogue is built once per process: the describing step is timed over the same files.
    std::vector<fs::path> archivos;
    fuentes::recorrer(fuentes::carpeta_propia(), archivos, 0);
    for (const auto &c : fuentes::carpetas_sistema())
        fuentes::recorrer(c, archivos, 0);
    nuestro = prueba::mejor_tiempo(RONDAS, [&] {
        std::vector<fs::path> a;
        fuentes::recorrer(fuentes::carpeta_propia(), a, 0);
        for (const auto &c : fuentes::carpetas_sistema())
            fuentes::recorrer(c, a, 0);
        size_t caras = 0;
        for (const auto &f : a)
            caras += fuentes::describir(f, false).size();
        if (caras == 0)
            std::exit(1);
    });
    std::vector<std::string> fc = {"fc-scan", "--format", "%{family}\n"};
    for (const auto &f : archivos)
        fc.push_back(f.string());
    suyo = prueba::mejor_tiempo(RONDAS, [&] { correr(fc); });
    informar("catálogo", nuestro, suyo);
}
