// Cost of redaction against the number of pages: a document in an embedded font (Noto Sans, made
// by PDFium) whose every page holds a few lines and the word "Confidencial" once; the word is
// searched, marked and applied on every page, for 100 and 200 pages. Target: each step at 200
// pages takes at most 2.2 times its time at 100. qpdf rewriting the same files is timed beside
// it, as the cost of merely reading and writing them.
//
// censura_paginas

#include "motor/censura.h"
#include "motor/pdfium.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"
#include "soporte.h"

#include <cstdio>
#include <string>

namespace censura = plumara_core::censura;
using namespace plumara_core;

namespace {

std::vector<uint8_t> documento(const Pdfium &api, int paginas) {
    auto doc = DocumentoPdfium::nuevo(api);
    auto ttf = prueba::leer("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf");
    FPDF_FONT fuente = api.FPDFText_LoadFont(doc.get(), ttf.data(), uint32_t(ttf.size()), 2, 0);
    if (!fuente)
        throw Error("PDFium no pudo cargar la fuente");
    for (int i = 0; i < paginas; ++i) {
        FPDF_PAGE p = api.FPDFPage_New(doc.get(), i, 612, 792);
        for (int l = 0; l < 6; ++l) {
            std::string linea =
                l == 3 ? "Este informe es Confidencial, página " + std::to_string(i + 1)
                       : "Texto corriente de la línea " + std::to_string(l + 1) +
                             " con palabras sin importancia";
            FPDF_PAGEOBJECT o = api.FPDFPageObj_CreateTextObj(doc.get(), fuente, 12);
            auto u16 = unicode::utf8_a_utf16(linea);
            api.FPDFText_SetText(o, reinterpret_cast<FPDF_WIDESTRING>(u16.c_str()));
            api.FPDFPageObj_Transform(o, 1, 0, 0, 1, 72, 700 - 20 * l);
            api.FPDFPage_InsertObject(p, o);
        }
        api.FPDFPage_GenerateContent(p);
        api.FPDF_ClosePage(p);
    }
    auto r = doc.guardar();
    api.FPDFFont_Close(fuente);
    return r;
}

} // namespace

int main() {
    const auto &api = pdfium();
    struct Tiempos {
        double buscar, marcar, aplicar, qpdf;
    };
    Tiempos t[2]{};
    const int paginas[2] = {100, 200};
    for (int k = 0; k < 2; ++k) {
        auto pdf = documento(api, paginas[k]);
        std::vector<censura::Zona> zonas;
        t[k].buscar = prueba::mejor_tiempo(3, [&] {
            zonas = censura::buscar(api, pdf, std::string("Confidencial"), {}, false, true);
        });
        if (zonas.size() != size_t(paginas[k])) {
            std::printf("se esperaban %d zonas y hay %zu\n", paginas[k], zonas.size());
            return 1;
        }
        std::vector<uint8_t> marcado;
        t[k].marcar = prueba::mejor_tiempo(3, [&] {
            marcado = censura::marcar(pdf, zonas, {{0, 0, 0}, std::nullopt, 9}, "");
        });
        censura::Aplicada r;
        t[k].aplicar = prueba::mejor_tiempo(3, [&] { r = censura::aplicar(api, marcado); });
        prueba::CarpetaTemporal c;
        prueba::escribir(c / "m.pdf", marcado);
        t[k].qpdf = prueba::mejor_tiempo(3, [&] {
            prueba::ejecutar({"qpdf", (c / "m.pdf").string(), (c / "q.pdf").string()});
        });
        std::printf("%d páginas: buscar %.3f s, marcar %.3f s, aplicar %.3f s (glifos %llu, "
                    "enteros %llu); qpdf leer y escribir %.3f s\n",
                    paginas[k], t[k].buscar, t[k].marcar, t[k].aplicar,
                    (unsigned long long)r.informe.glifos_eliminados,
                    (unsigned long long)r.informe.operadores_eliminados_enteros, t[k].qpdf);
    }
    bool bien = true;
    auto razon = [&](const char *paso, double a, double b) {
        double x = b / a;
        std::printf("%s: 200/100 = %.2f %s\n", paso, x, x <= 2.2 ? "(bien)" : "(MAL: más de 2,2)");
        bien = bien && x <= 2.2;
    };
    razon("buscar", t[0].buscar, t[1].buscar);
    razon("marcar", t[0].marcar, t[1].marcar);
    razon("aplicar", t[0].aplicar, t[1].aplicar);
    std::printf("qpdf: 200/100 = %.2f\n", t[1].qpdf / t[0].qpdf);
    return bien ? 0 : 1;
}
