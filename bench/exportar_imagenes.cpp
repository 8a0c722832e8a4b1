// Page images exported as the `exportar_imagenes` command writes them: 20 text-heavy pages at
// 150 ppp to PNG against `mutool draw -r 150` and `pdftoppm -png -r 150` (median of 5 each, same
// run, with the bytes written); then 1,000 and 2,000 pages at 36 ppp, whose times must grow
// linearly. Targets: ≤ 1.0× mutool, ≤ 0.3× pdftoppm, 2,000 pages ≤ 2.2× 1,000 pages.

#include "motor_hilo.h"
#include "ordenes/exportar.h"
#include "soporte.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using namespace plumara_app_lib;

namespace {

constexpr int RONDAS = 5;

double mediana(int rondas, const std::function<void()> &f) {
    std::vector<double> t;
    for (int i = 0; i < rondas; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Pages full of small text, as a report or a paper would be.
std::vector<std::string> textos(int paginas) {
    const std::string frase = "El informe anual recoge los resultados de cada trimestre y las "
                              "cifras de la plantilla, con notas al pie. ";
    std::vector<std::string> r;
    for (int p = 0; p < paginas; ++p) {
        std::string t;
        for (int linea = 0; linea < 60; ++linea) {
            std::string l = std::to_string(p + 1) + "." + std::to_string(linea + 1) + " " + frase;
            t += l.substr(0, 95) + "\n";
        }
        r.push_back(t);
    }
    return r;
}

uintmax_t bytes_en(const fs::path &carpeta) {
    uintmax_t total = 0;
    for (const auto &e : fs::directory_iterator(carpeta))
        total += e.file_size();
    return total;
}

void limpiar(const fs::path &carpeta) {
    fs::remove_all(carpeta);
    fs::create_directories(carpeta);
}

void programa(const std::vector<std::string> &argumentos) {
    auto s = prueba::ejecutar(argumentos);
    if (s.estado != 0) {
        std::fprintf(stderr, "%s falló: %s\n", argumentos[0].c_str(), s.errores.c_str());
        std::exit(1);
    }
}

} // namespace

int main() {
    motor_hilo::Motor m(plumara_core::pdfium());
    prueba::CarpetaTemporal t;
    const fs::path salida = t / "salida";
    const std::string veinte = (t / "veinte.pdf").string();
    prueba::escribir(veinte, prueba::pdf_con_textos(textos(20)));
    const uint32_t id = m.registrar(prueba::leer(veinte), fs::path(veinte), "veinte.pdf");

    bool bien = true;
    uintmax_t nuestros = 0, suyos_mutool = 0, suyos_pdftoppm = 0;
    double a = mediana(RONDAS, [&] {
        limpiar(salida);
        exportar_ordenes::exportar_imagenes(
            m, id, salida, plumara_core::exportar::FormatoImagen::Png, 150, std::nullopt);
        nuestros = bytes_en(salida);
    });
    double b = mediana(RONDAS, [&] {
        limpiar(salida);
        programa(
            {"mutool", "draw", "-q", "-r", "150", "-o", (salida / "p%d.png").string(), veinte});
        suyos_mutool = bytes_en(salida);
    });
    double c = mediana(RONDAS, [&] {
        limpiar(salida);
        programa({"pdftoppm", "-png", "-r", "150", veinte, (salida / "p").string()});
        suyos_pdftoppm = bytes_en(salida);
    });
    std::printf("20 páginas a 150 ppp, PNG (mediana de %d)\n", RONDAS);
    std::printf("plumara  %8.1f ms %8.1f KiB\n", a * 1e3, nuestros / 1024.0);
    std::printf("mutool   %8.1f ms %8.1f KiB  razón %.2f (objetivo ≤ 1,0)\n", b * 1e3,
                suyos_mutool / 1024.0, a / b);
    std::printf("pdftoppm %8.1f ms %8.1f KiB  razón %.2f (objetivo ≤ 0,3)\n", c * 1e3,
                suyos_pdftoppm / 1024.0, a / c);
    bien = bien && a / b <= 1.0 && a / c <= 0.3;

    // Linear in the page count: one open document, each page written before the next.
    const auto largo = prueba::pdf_de_prueba({.paginas = 2000});
    const uint32_t dos_mil = m.registrar(largo, std::nullopt, "largo.pdf");
    std::vector<uint32_t> mil(1000);
    for (uint32_t i = 0; i < 1000; ++i)
        mil[i] = i;
    // Each run writes into a folder of its own: creating files just after removing a thousand
    // others costs the file system more per file, which is not the export's time.
    double t1000 = mediana(1, [&] {
        limpiar(t / "mil");
        exportar_ordenes::exportar_imagenes(m, dos_mil, t / "mil",
                                            plumara_core::exportar::FormatoImagen::Png, 36, mil);
    });
    double t2000 = mediana(1, [&] {
        limpiar(t / "dos_mil");
        exportar_ordenes::exportar_imagenes(m, dos_mil, t / "dos_mil",
                                            plumara_core::exportar::FormatoImagen::Png, 36,
                                            std::nullopt);
    });
    std::printf("36 ppp: 1000 páginas %.0f ms, 2000 páginas %.0f ms, razón %.2f (objetivo ≤ 2,2)\n",
                t1000 * 1e3, t2000 * 1e3, t2000 / t1000);
    bien = bien && t2000 / t1000 <= 2.2;
    std::printf("%s\n", bien ? "dentro del objetivo" : "FUERA del objetivo");
    return bien ? 0 : 1;
}
