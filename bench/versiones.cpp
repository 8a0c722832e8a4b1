// What one change costs, through the real dispatcher and engine thread, side by side in one run:
// - 1,000 notes added one by one to a 100-page file: the last 100 against the first 100 (target:
//   at most 1.5×); `mutool run` adding the same 1,000 notes in one script is shown for reference;
// - rotating one page of a 5,000-page file against `qpdf --rotate` of the same page of the same
//   file (target: at most 0.1×), best of 5, near the start and near the end; and the slowest of
//   250 rotations one after another, which pass the point where updates are consolidated (the
//   same target).

#include "despachador.h"
#include "soporte.h"
#include "soporte/en_proceso.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace plumara_app_lib;

namespace {

class Aplicacion {
public:
    Json orden(const std::string &nombre, Json args) {
        Respuesta r;
        if (!app_.invocar(nombre, std::move(args), r) || !r.ok) {
            std::fprintf(stderr, "%s falló: %s\n", nombre.c_str(), r.cuerpo.c_str());
            std::exit(1);
        }
        return Json::parse(r.cuerpo);
    }

private:
    prueba::EnProceso app_;
};

double segundos(const std::function<void()> &f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void programa(const std::vector<std::string> &argumentos) {
    auto s = prueba::ejecutar(argumentos);
    if (s.estado != 0 && s.estado != 3) {
        std::fprintf(stderr, "%s falló: %s\n", argumentos[0].c_str(), s.errores.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    // "girar" or "notas" runs that part alone.
    const std::string solo = argc > 1 ? argv[1] : "";
    constexpr int NOTAS = 1000, TRAMO = 100, GIROS = 250;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    prueba::CarpetaTemporal t;
    const std::string cien = (t / "cien.pdf").string(), cinco_mil = (t / "cinco_mil.pdf").string(),
                      salida = (t / "salida.pdf").string(), guion = (t / "notas.js").string();
    prueba::escribir(cien, prueba::pdf_de_prueba({.paginas = 100}));
    {
        // Pages of running text, as a long report has them.
        std::vector<std::string> textos;
        for (int p = 0; p < 5000; ++p) {
            std::string texto;
            for (int l = 0; l < 40; ++l)
                texto += "Pagina " + std::to_string(p + 1) + ", renglon " + std::to_string(l + 1) +
                         ": el informe sigue con su texto corrido hasta el margen derecho.\n";
            textos.push_back(std::move(texto));
        }
        prueba::escribir(cinco_mil, prueba::pdf_con_textos(textos));
    }
    Aplicacion a;
    bool bien = true;

    if (solo != "girar") {
        auto id = a.orden("abrir_pdf", {{"ruta", cien}, {"contrasena", nullptr}}).at("id");
        std::vector<double> tiempos;
        for (int i = 0; i < NOTAS; ++i) {
            Json nota = {{"pagina", i % 100},
                         {"tipo", "Nota"},
                         {"caja", {20 + i / 100 * 50, 700, 40 + i / 100 * 50, 720}},
                         {"geometria", "Rectangulo"},
                         {"contenido", "nota " + std::to_string(i)},
                         {"autor", "Ana"}};
            tiempos.push_back(segundos([&] {
                a.orden("agregar_anotacion", {{"id", id}, {"nueva", nota}});
            }));
        }
        double primeras = 0, ultimas = 0;
        for (int i = 0; i < TRAMO; ++i) {
            primeras += tiempos[i];
            ultimas += tiempos[NOTAS - TRAMO + i];
        }
        std::string js =
            "var doc = new PDFDocument(scriptArgs[0]);\n"
            "for (var i = 0; i < 1000; ++i) {\n"
            "  var p = doc.loadPage(i % 100);\n"
            "  var a = p.createAnnotation('Text');\n"
            "  a.setRect([20 + Math.floor(i / 100) * 50, 72, 40 + Math.floor(i / 100) * 50, 92]);\n"
            "  a.setContents('nota ' + i); a.setAuthor('Ana'); a.update();\n"
            "}\n"
            "doc.save(scriptArgs[1]);\n";
        prueba::escribir(guion, std::vector<uint8_t>(js.begin(), js.end()));
        double mutool = segundos([&] { programa({"mutool", "run", guion, cien, salida}); });
        std::printf(
            "1000 notas una a una en 100 páginas: primeras 100 %.1f ms por nota, últimas 100 "
            "%.1f ms por nota, razón %.2f (objetivo ≤ 1,5); la más lenta %.1f ms; en total %.1f s, "
            "mutool run con las 1000 en un guion %.2f s\n",
            primeras / TRAMO * 1e3, ultimas / TRAMO * 1e3, ultimas / primeras,
            *std::max_element(tiempos.begin(), tiempos.end()) * 1e3,
            [&] {
                double s = 0;
                for (double x : tiempos)
                    s += x;
                return s;
            }(),
            mutool);
        bien = bien && ultimas / primeras <= 1.5;
    }
    if (solo != "notas") {

        auto grande = a.orden("abrir_pdf", {{"ruta", cinco_mil}, {"contrasena", nullptr}}).at("id");
        double referencia = 1e9;
        // A page near the start and one near the end: finding the page must not read those
        // before it.
        for (int base : {0, 4995}) {
            double nuestro = 1e9, suyo = 1e9;
            for (int i = base; i < base + 5; ++i) {
                nuestro = std::min(nuestro, segundos([&] {
                                       a.orden("girar_paginas",
                                               {{"id", grande}, {"paginas", {i}}, {"grados", 90}});
                                   }));
                const std::string giro = "--rotate=+90:" + std::to_string(i + 1);
                suyo = std::min(suyo, segundos([&] {
                                    programa({"qpdf", giro, cinco_mil, salida});
                                }));
            }
            std::printf("girar la página %d de 5000: plumara %.1f ms, qpdf --rotate %.1f ms, razón "
                        "%.3f (objetivo ≤ 0,1)\n",
                        base + 1, nuestro * 1e3, suyo * 1e3, nuestro / suyo);
            bien = bien && nuestro / suyo <= 0.1;
            referencia = std::min(referencia, suyo);
        }
        // The user waits for every change, also the one that falls where the updates pile up.
        double peor = 0;
        for (int i = 0; i < GIROS; ++i)
            peor = std::max(peor, segundos([&] {
                                a.orden("girar_paginas",
                                        {{"id", grande}, {"paginas", {i % 5000}}, {"grados", 90}});
                            }));
        std::printf("%d giros seguidos en 5000 páginas: el más lento %.1f ms, razón %.3f frente a "
                    "qpdf --rotate (objetivo ≤ 0,1)\n",
                    GIROS, peor * 1e3, peor / referencia);
        bien = bien && peor / referencia <= 0.1;
        // Undo and redo move between versions already made: they cost no more than a change.
        double viaje = 0;
        for (const char *orden : {"deshacer", "deshacer", "rehacer", "rehacer"})
            viaje = std::max(viaje, segundos([&] { a.orden(orden, {{"id", grande}}); }));
        std::printf("deshacer y rehacer en 5000 páginas: el más lento %.1f ms, razón %.3f frente a "
                    "qpdf --rotate (objetivo ≤ 0,1)\n",
                    viaje * 1e3, viaje / referencia);
        bien = bien && viaje / referencia <= 0.1;
    }
    std::printf("%s\n", bien ? "dentro del objetivo" : "FUERA del objetivo");
    return bien ? 0 : 1;
}
