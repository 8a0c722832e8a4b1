// Comparison of generated 200-page pairs with one word changed per page, in one run:
// - text only, beside `pdftotext` of both files plus `git diff --no-index --patience` over their
//   words one per line (target: at most 1.5 times);
// - with the visual half, beside the same plus `pdftoppm -r 72 -gray` of both files (target: at
//   most 1.5 times);
// and, printed only: the annotated copies of a pair with 500 changes, and two unrelated 100-page
// documents.

#include "motor/comparar.h"
#include "soporte.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace plumara_core;

namespace {

constexpr int RONDAS = 2;

// Lines of about seven words; `cambio` replaces one word of line 11 on every page, or of five
// lines with `cambios_por_pagina` 5.
std::string pagina(int p, bool cambio, int cambios_por_pagina = 1) {
    std::string t;
    for (int l = 0; l < 24; ++l) {
        std::string verbo = "describe";
        if (cambio && (cambios_por_pagina == 1 ? l == 10 : l % 5 == 2))
            verbo = "resume";
        t += "Línea " + std::to_string(l + 1) + " " + verbo + " la parte " + std::to_string(p + 1) +
             " del informe anual\n";
    }
    return t;
}

std::string ajena(int p) {
    static const char *voces[] = {"lorem",      "ipsum", "dolor", "sit", "amet",    "consectetur",
                                  "adipiscing", "elit",  "sed",   "do",  "eiusmod", "tempor"};
    std::string t;
    unsigned semilla = static_cast<unsigned>(p) * 2654435761u;
    for (int l = 0; l < 24; ++l) {
        for (int w = 0; w < 7; ++w) {
            semilla = semilla * 1103515245u + 12345u;
            t += voces[(semilla >> 16) % 12];
            t += w < 6 ? " " : "\n";
        }
    }
    return t;
}

prueba::Bytes documento(int paginas, const std::function<std::string(int)> &texto) {
    std::vector<std::string> textos;
    for (int i = 0; i < paginas; ++i)
        textos.push_back(texto(i));
    return prueba::pdf_con_textos(textos);
}

void correr(const std::vector<std::string> &argumentos) {
    auto s = prueba::ejecutar(argumentos);
    // git diff answers 1 when the files differ.
    if (s.estado != 0 && !(argumentos[0] == "git" && s.estado == 1)) {
        std::fprintf(stderr, "%s falló (%d): %s\n", argumentos[0].c_str(), s.estado,
                     s.errores.c_str());
        std::exit(1);
    }
}

// pdftotext of both files, their words one per line, and git's patience diff of the two lists.
void referencia_texto(const prueba::CarpetaTemporal &t) {
    for (const char *n : {"a", "b"}) {
        const std::string pdf = (t / (std::string(n) + ".pdf")).string();
        const std::string txt = (t / (std::string(n) + ".txt")).string();
        correr({"pdftotext", "-enc", "UTF-8", pdf, txt});
        std::ifstream entrada(txt);
        std::ofstream salida(t / (std::string(n) + ".palabras"));
        for (std::string w; entrada >> w;)
            salida << w << '\n';
    }
    correr({"git", "diff", "--no-index", "--patience", "--no-color", (t / "a.palabras").string(),
            (t / "b.palabras").string()});
}

void referencia_visual(const prueba::CarpetaTemporal &t) {
    referencia_texto(t);
    for (const char *n : {"a", "b"})
        correr({"pdftoppm", "-r", "72", "-gray", (t / (std::string(n) + ".pdf")).string(),
                (t / (std::string("img-") + n)).string()});
}

} // namespace

int main() {
    const auto &api = pdfium();
    prueba::CarpetaTemporal t;
    const auto a = documento(200, [](int p) { return pagina(p, false); });
    const auto b = documento(200, [](int p) { return pagina(p, true); });
    prueba::escribir(t / "a.pdf", a);
    prueba::escribir(t / "b.pdf", b);

    comparar::Resultado r;
    const double texto =
        prueba::mejor_tiempo(RONDAS, [&] { r = comparar::comparar(api, a, b, true); });
    const double ref_texto = prueba::mejor_tiempo(RONDAS, [&] { referencia_texto(t); });
    std::printf("200 páginas, solo texto: Plumara %.3f s (%u sustituciones), referencia %.3f s, "
                "razón %.2f (objetivo ≤ 1,5)\n",
                texto, r.sustituidos, ref_texto, texto / ref_texto);

    const double completo =
        prueba::mejor_tiempo(RONDAS, [&] { r = comparar::comparar(api, a, b, false); });
    const double ref_completo = prueba::mejor_tiempo(RONDAS, [&] { referencia_visual(t); });
    std::printf("200 páginas, completa: Plumara %.3f s (%u visuales), referencia %.3f s, "
                "razón %.2f (objetivo ≤ 1,5)\n",
                completo, r.visuales, ref_completo, completo / ref_completo);

    // 500 changes: five per page over 100 pages.
    const auto c = documento(100, [](int p) { return pagina(p, false, 5); });
    const auto d = documento(100, [](int p) { return pagina(p, true, 5); });
    const auto rc = comparar::comparar(api, c, d, true);
    const double copias =
        prueba::mejor_tiempo(RONDAS, [&] { comparar::informe_anotado(api, c, d, rc); });
    std::printf("copias anotadas con %zu cambios: %.3f s\n", rc.cambios.size(), copias);

    const auto e = documento(100, [](int p) { return pagina(p, false); });
    const auto f = documento(100, ajena);
    comparar::Resultado ru;
    const double ajenos =
        prueba::mejor_tiempo(1, [&] { ru = comparar::comparar(api, e, f, true); });
    std::printf("dos documentos sin relación de 100 páginas, solo texto: %.3f s (%zu cambios)\n",
                ajenos, ru.cambios.size());
    return 0;
}
