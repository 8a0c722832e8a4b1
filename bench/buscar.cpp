// Search as the user waits for it: the whole `buscar` command (through the real dispatcher and
// engine, its JSON answer included) on a 1,000-page book, against `pdftotext book - | grep -c
// word` on the same file, side by side. Three cases: a word on every page, a word on none (both
// the first search of the open document) and the same search repeated. Targets: the first search
// at most 0.7x the pipeline, the repeated one at most 0.1x, and as many hits as grep finds.
// The book is the first argument, or freeculture.pdf from the corpus made 1,000 pages long.

#include "soporte.h"

#include "motor/json.h"

#include <cstdio>

using plumara_core::Json;

namespace {

constexpr int RONDAS = 3;

size_t lineas(const std::string &s) {
    size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

Json pedir(prueba::Proceso &p, const std::string &orden, Json args) {
    auto r = p.pedir(Json{{"orden", orden}, {"args", std::move(args)}}.dump());
    if (!r) {
        std::fprintf(stderr, "plumara-ordenes terminó antes de tiempo\n");
        std::exit(1);
    }
    auto j = Json::parse(*r);
    if (!j.contains("ok")) {
        std::fprintf(stderr, "%s: %s\n", orden.c_str(), r->c_str());
        std::exit(1);
    }
    return j["ok"];
}

} // namespace

int main(int argc, char **argv) {
    prueba::CarpetaTemporal t;
    std::filesystem::path libro;
    if (argc > 1) {
        libro = argv[1];
    } else {
        std::filesystem::path fuente;
        for (const auto &p : prueba::corpus_completo())
            if (p.filename() == "freeculture.pdf")
                fuente = p;
        if (fuente.empty()) {
            std::fprintf(stderr, "no hay libro: pásalo como argumento\n");
            return 1;
        }
        libro = t / "mil.pdf";
        auto s = prueba::ejecutar({"qpdf", "--empty", "--pages", fuente.string(), fuente.string(),
                                   fuente.string(), "1-296", "--", libro.string()});
        if (s.estado != 0 && s.estado != 3) {
            std::fprintf(stderr, "qpdf falló: %s\n", s.errores.c_str());
            return 1;
        }
    }

    prueba::Proceso ordenes({PLUMARA_ORDENES});
    // Opened as the window opens it: its first page is shown (and read for selection) before the
    // user can search.
    auto abrir = [&] {
        auto info = pedir(ordenes, "abrir_pdf", {{"ruta", libro.string()}});
        pedir(ordenes, "texto_pagina", {{"id", info["id"]}, {"pagina", 0}});
        return info;
    };
    const size_t paginas = abrir()["paginas"].size();
    std::printf("%s, %zu páginas, mejor de %d rondas\n", libro.filename().c_str(), paginas, RONDAS);
    std::printf("%-10s %-9s %8s %8s %10s %10s %7s %9s\n", "palabra", "búsqueda", "plumara", "grep",
                "plumara", "tubería", "razón", "objetivo");
    bool bien = true;
    // "qxd" stands in each page's printer's line of this book; the other word in none.
    for (const char *palabra : {"qxd", "zqxjwvk"}) {
        size_t suyas = 0;
        double tuberia = prueba::mejor_tiempo(RONDAS, [&] {
            auto texto = prueba::ejecutar({"pdftotext", libro.string(), "-"});
            prueba::ejecutar({"grep", "-c", "-i", palabra}, texto.salida);
        });
        {
            auto texto = prueba::ejecutar({"pdftotext", libro.string(), "-"});
            suyas = lineas(prueba::ejecutar({"grep", "-o", "-i", palabra}, texto.salida).salida);
        }
        const Json args_base = {{"consulta", palabra}, {"mayusculas", false}};
        size_t nuestras = 0;
        uint32_t id = 0;
        // Each round opens the book again: its first search reads a version never searched.
        double primera = 0;
        for (int r = 0; r < RONDAS; ++r) {
            id = abrir()["id"];
            Json args = args_base;
            args["id"] = id;
            double s =
                prueba::mejor_tiempo(1, [&] { nuestras = pedir(ordenes, "buscar", args).size(); });
            primera = r == 0 ? s : std::min(primera, s);
        }
        Json args = args_base;
        args["id"] = id;
        size_t otra = 0;
        double repetida =
            prueba::mejor_tiempo(RONDAS, [&] { otra = pedir(ordenes, "buscar", args).size(); });
        for (auto [nombre, tiempo, hits, objetivo] :
             {std::tuple{"primera", primera, nuestras, 0.7}, {"repetida", repetida, otra, 0.1}}) {
            const double razon = tiempo / tuberia;
            std::printf("%-10s %-9s %8zu %8zu %8.1fms %8.1fms %6.2fx %8s%.1fx\n", palabra, nombre,
                        hits, suyas, tiempo * 1e3, tuberia * 1e3, razon, "≤ ", objetivo);
            bien = bien && hits == suyas && razon <= objetivo;
        }
    }
    std::printf("%s\n", bien ? "dentro del objetivo" : "FUERA del objetivo");
    return bien ? 0 : 1;
}
