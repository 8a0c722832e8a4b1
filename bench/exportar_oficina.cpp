// DOCX export of generated 1- and 50-page documents through the headless command driver, beside
// `soffice --headless --infilter=writer_pdf_import --convert-to docx` on the same files. The
// per-page time of each is (t50 − t1) ÷ 49; prints both and their ratio (target: at most 0.3).

#include "soporte.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace {

constexpr int RONDAS = 3;

// Takes a zero-based index but prints it from one: pagina(0) starts with "Capítulo 1" and
// continues with 40 numbered lines, so pages differ only in the heading.
std::string pagina(int n) {
    std::string t = "Capítulo " + std::to_string(n + 1) + "\n";
    for (int l = 0; l < 40; ++l)
        t += "Línea " + std::to_string(l + 1) +
             " del informe con texto corrido que ocupa casi todo el ancho de la página.\n";
    return t;
}

} // namespace

int main() {
    prueba::CarpetaTemporal t;
    std::string rutas[2];
    // The divisor 49 used twice below is 50 − 1, so changing either count means changing both
    // divisions.
    int paginas[2] = {1, 50};
    for (int k = 0; k < 2; ++k) {
        std::vector<std::string> textos;
        for (int i = 0; i < paginas[k]; ++i)
            textos.push_back(pagina(i));
        rutas[k] = (t / ("doc" + std::to_string(paginas[k]) + ".pdf")).string();
        prueba::escribir(rutas[k], prueba::pdf_con_textos(textos));
    }

    // One process serves both documents: the id returned by abrir_pdf is used by later orders sent
    // to it, and its start-up stays out of the timings.
    prueba::Proceso ordenes({PLUMARA_ORDENES});
    auto pedir = [&](const nlohmann::json &orden) {
        auto r = ordenes.pedir(orden.dump());
        // A missing reply or one without an "ok" key ends the benchmark with status 1, so a failed
        // export never enters a timing.
        if (!r || r->find("\"ok\"") == std::string::npos) {
            std::fprintf(stderr, "la orden falló: %s\n", r ? r->c_str() : "(sin respuesta)");
            std::exit(1);
        }
        return nlohmann::json::parse(*r);
    };
    double nuestro[2];
    for (int k = 0; k < 2; ++k) {
        // Opening happens before the timed block, so only the export order is measured here.
        auto id = pedir({{"orden", "abrir_pdf"}, {"args", {{"ruta", rutas[k]}}}})["ok"]["id"];
        auto salida = (t / ("n" + std::to_string(k) + ".docx")).string();
        nuestro[k] = prueba::mejor_tiempo(RONDAS, [&] {
            pedir({{"orden", "exportar_oficina"},
                   {"args",
                    {{"id", id},
                     {"formato", "docx"},
                     {"ruta", salida},
                     {"paginas", nullptr},
                     {"imagenes", true}}}});
        });
    }
    // Subtracting the one-page time cancels the fixed cost of an export: 0.10 s and 0.59 s would
    // give 0.49 / 49 = 0.01 s per page.
    double por_pagina = (nuestro[1] - nuestro[0]) / 49;
    std::printf("Plumara: 1 página %.3f s, 50 páginas %.3f s, %.4f s por página\n", nuestro[0],
                nuestro[1], por_pagina);

    if (prueba::ejecutar({"soffice", "--version"}).estado != 0) {
        std::printf("LibreOffice (soffice) no está instalado: no hay referencia\n");
        return 0;
    }
    double suyo[2];
    for (int k = 0; k < 2; ++k) {
        // A profile inside the temporary folder keeps these runs apart from the user's own
        // LibreOffice settings and any instance using them.
        std::string perfil = "-env:UserInstallation=file://" + (t / "perfil").string();
        suyo[k] = prueba::mejor_tiempo(RONDAS, [&] {
            prueba::ejecutar({"soffice", perfil, "--headless", "--infilter=writer_pdf_import",
                              "--convert-to", "docx", "--outdir", (t / "lo").string(), rutas[k]});
        });
    }
    // Each soffice run also pays for start-up and loading the PDF; the subtraction removes the
    // part that does not grow with pages.
    double su_pagina = (suyo[1] - suyo[0]) / 49;
    std::printf("LibreOffice: 1 página %.3f s, 50 páginas %.3f s, %.4f s por página\n", suyo[0],
                suyo[1], su_pagina);
    // A zero or negative per-page time prints 0.0 instead of dividing by it.
    std::printf("proporción %.3f (objetivo ≤ 0,3)\n", su_pagina > 0 ? por_pagina / su_pagina : 0.0);
}
