// What the checks of guardia.h cost: opening every file of the corpus and drawing its first three
// pages (at the scale of the page-image scheme), with the checks on and off, side by side. The
// target: at most 10 % more time with them on, for opening and for page images.

#include "motor/guardia.h"
#include "motor/exportar.h"
#include "soporte.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace plumara_core;

namespace {

// Runs the same open and draw work with the guard switched off and on through an environment
// variable, and adds up the best time per file for each setting. A file enters the totals only
// after it has opened once under both settings, so the two sums cover the same files. The exit
// status is 0 only when both ratios meet the target.
constexpr int RONDAS = 3;
constexpr double ESCALA = 1.5;

// The switch is process-wide and stays as last set, so it must be called before each piece of work
// that depends on it.
void con_guardia(bool si) {
    if (si)
        unsetenv("PLUMARA_SIN_GUARDIA");
    else
        setenv("PLUMARA_SIN_GUARDIA", "1", 1);
}

int abrir(const Pdfium &api, const std::vector<uint8_t> &datos) {
    auto doc = DocumentoPdfium::abrir(api, std::make_shared<const std::vector<uint8_t>>(datos));
    return doc.paginas();
}

// Opens the document afresh, so its time includes opening as well as drawing. Documents with fewer
// than three pages draw what they have.
void imagenes(const Pdfium &api, const std::vector<uint8_t> &datos) {
    auto doc = DocumentoPdfium::abrir(api, std::make_shared<const std::vector<uint8_t>>(datos));
    int n = std::min(doc.paginas(), 3);
    for (int i = 0; i < n; ++i) {
        try {
            auto p = cargar_pagina(doc, i);
            // Points times the scale, truncated: a page 612 points wide gives 918 pixels. The
            // lower bound of 1 keeps tiny pages from asking for an empty bitmap.
            int ancho = std::max(1, static_cast<int>(api.FPDF_GetPageWidthF(p.get()) * ESCALA));
            int alto = std::max(1, static_cast<int>(api.FPDF_GetPageHeightF(p.get()) * ESCALA));
            exportar::renderizar(p, ancho, alto);
        } catch (const std::exception &) {
            // A page that cannot be drawn costs what it cost to find out.
        }
    }
}

} // namespace

int main() {
    const Pdfium &api = pdfium();
    double abrir_con = 0, abrir_sin = 0, imagen_con = 0, imagen_sin = 0;
    int archivos = 0, rechazados = 0;
    struct Extra {
        double diferencia, base;
        std::string nombre;
        // Orders by extra milliseconds, not by ratio, so small files with a large ratio do not
        // crowd the final list.
        bool operator<(const Extra &o) const { return diferencia < o.diferencia; }
    };
    std::vector<Extra> extra;
    for (const auto &ruta : prueba::corpus_completo()) {
        auto datos = prueba::leer(ruta);
        // Files over 8 MiB are left out and appear in no count.
        if (datos.size() > (8 << 20))
            continue;
        try {
            con_guardia(false);
            abrir(api, datos);
        } catch (const std::exception &) {
            // A file that fails even without the guard says nothing about its cost, so it is
            // skipped uncounted.
            continue;
        }
        try {
            con_guardia(true);
            abrir(api, datos);
        } catch (const std::exception &) {
            ++rechazados;
            continue;
        }
        ++archivos;
        double diferencia = 0, base = 0;
        for (bool si : {false, true}) {
            con_guardia(si);
            double a = prueba::mejor_tiempo(RONDAS, [&] { abrir(api, datos); });
            double i = prueba::mejor_tiempo(RONDAS, [&] { imagenes(api, datos); });
            (si ? abrir_con : abrir_sin) += a;
            (si ? imagen_con : imagen_sin) += i;
            // Ends as time with the guard minus time without: 40 ms off and 43 ms on give -40 + 43
            // = 3 ms, with a base of 40 ms.
            diferencia += si ? i : -i;
            if (!si)
                base = i;
        }
        extra.push_back({diferencia, base, ruta.filename().string()});
    }
    std::printf(
        "%d archivos del corpus (%d que solo se abren sin la guardia), mejor de %d rondas\n",
        archivos, rechazados, RONDAS);
    std::printf("%-26s %12s %12s %8s\n", "", "sin guardia", "con guardia", "razón");
    std::printf("%-26s %9.1f ms %9.1f ms %8.3f\n", "abrir", abrir_sin * 1e3, abrir_con * 1e3,
                abrir_con / abrir_sin);
    std::printf("%-26s %9.1f ms %9.1f ms %8.3f\n", "abrir + 3 páginas a x1,5", imagen_sin * 1e3,
                imagen_con * 1e3, imagen_con / imagen_sin);
    // Sorting through reverse iterators puts the largest difference first.
    std::sort(extra.rbegin(), extra.rend());
    std::printf("los archivos donde la guardia cuesta más (páginas):\n");
    for (size_t i = 0; i < std::min<size_t>(5, extra.size()); ++i)
        std::printf("  %+8.1f ms sobre %8.1f ms  %s\n", extra[i].diferencia * 1e3,
                    extra[i].base * 1e3, extra[i].nombre.c_str());
    bool bien = abrir_con <= 1.10 * abrir_sin && imagen_con <= 1.10 * imagen_sin;
    std::printf("objetivo: razón ≤ 1,10 en ambas: %s\n", bien ? "cumplido" : "NO cumplido");
    return bien ? 0 : 1;
}
