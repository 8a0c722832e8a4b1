// One `editar_parrafo` on page 1 of a generated 100-page document of pango-view paragraphs, through
// the headless command driver (each round edits the result of the one before), against `qpdf in.pdf
// out.pdf` on the same file. Prints the best of several runs of each and the ratio (target: at most
// 8).

#include "contenido_prueba.h"
#include "soporte.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace {

constexpr int PAGINAS = 100;
constexpr int RONDAS = 5;

// A page of pango-view paragraphs, copied `PAGINAS` times by qpdf.
prueba::Bytes documento(const prueba::CarpetaTemporal &t) {
    std::string texto;
    for (int i = 0; i < 12; ++i)
        texto += "Párrafo " + std::to_string(i + 1) +
                 ": el texto de prueba ocupa casi todo el ancho de la caja de la página y sigue "
                 "en una segunda línea.\n\n";
    prueba::escribir(t / "uno.pdf", prueba::pdf_pango(texto, {"--width=450"}));
    std::vector<std::string> args = {"qpdf", "--empty", "--pages"};
    for (int i = 0; i < PAGINAS; ++i)
        args.push_back((t / "uno.pdf").string());
    args.insert(args.end(), {"--", (t / "todo.pdf").string()});
    if (prueba::ejecutar(args).estado != 0)
        std::exit(1);
    return prueba::leer(t / "todo.pdf");
}

} // namespace

int main() {
    prueba::CarpetaTemporal t;
    const auto ruta = (t / "texto.pdf").string();
    const auto salida = (t / "salida.pdf").string();
    prueba::escribir(ruta, documento(t));

    prueba::Proceso ordenes({PLUMARA_ORDENES});
    auto pedir = [&](const nlohmann::json &orden) {
        auto r = ordenes.pedir(orden.dump());
        if (!r || r->find("\"ok\"") == std::string::npos) {
            std::fprintf(stderr, "la orden falló: %s\n", r ? r->c_str() : "(sin respuesta)");
            std::exit(1);
        }
        return nlohmann::json::parse(*r)["ok"];
    };
    auto id = pedir({{"orden", "abrir_pdf"}, {"args", {{"ruta", ruta}}}})["id"];
    auto parrafo = pedir({{"orden", "parrafos"}, {"args", {{"id", id}, {"pagina", 0}}}})[0];
    std::string texto = parrafo["texto"];
    auto p = texto.find("texto");
    if (p != std::string::npos)
        texto.replace(p, 5, "otxet");

    double nuestro = prueba::mejor_tiempo(RONDAS, [&] {
        pedir({{"orden", "editar_parrafo"},
               {"args", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"texto", texto}}}});
    });
    double suyo = prueba::mejor_tiempo(RONDAS, [&] {
        auto s = prueba::ejecutar({"qpdf", ruta, salida});
        if (s.estado != 0)
            std::exit(1);
    });
    std::printf("%d páginas, mejor de %d rondas\n", PAGINAS, RONDAS);
    std::printf("editar_parrafo %9.1fms  qpdf %9.1fms  razón %5.2fx\n", nuestro * 1e3, suyo * 1e3,
                nuestro / suyo);
    return 0;
}
