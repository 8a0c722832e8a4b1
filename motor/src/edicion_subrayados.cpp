// Underlines: PDF has none, only thin filled paths drawn under the glyphs.

#include "motor/edicion.h"

#include <algorithm>
#include <cmath>

namespace plumara_core::edicion {

// Works in two passes: it collects the paths placed like an underline below some line, then marks
// the runs those paths cover. Each rule keeps its PDFium object index and its box as left, bottom,
// right, top.
std::vector<Regla> subrayados_de(const Pdfium &api, FPDF_PAGE pagina, std::vector<Linea> &lineas) {
    std::vector<Regla> reglas;
    int n = std::max(0, api.FPDFPage_CountObjects(pagina));
    for (int i = 0; i < n; ++i) {
        FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina, i);
        if (!o || api.FPDFPageObj_GetType(o) != pdfium_cte::FPDF_PAGEOBJ_PATH)
            continue;
        float izq = 0, abajo = 0, der = 0, arriba = 0;
        if (!api.FPDFPageObj_GetBounds(o, &izq, &abajo, &der, &arriba))
            continue;
        float alto = arriba - abajo, ancho = der - izq;
        for (const auto &l : lineas) {
            float b = l.base, s = l.tam;
            // For a line of size 10 with its baseline at 100, the path's top must lie between 96
            // and 99.8, its height be at most 1.5, its width at least 3, and it may stick out 5 on
            // either side.
            if (b - 0.4f * s <= arriba && arriba <= b - 0.02f * s &&
                alto <= std::fmax(0.15f * s, 1.5f) && izq >= l.izquierda - 0.5f * s &&
                der <= l.derecha + 0.5f * s && ancho >= 0.3f * s) {
                reglas.push_back({static_cast<uint32_t>(i), {izq, abajo, der, arriba}});
                // One matching line is enough; going on could list the same path twice when lines
                // are close.
                break;
            }
        }
    }
    for (auto &l : lineas)
        for (auto &t : l.tramos) {
            // Blank runs and runs without width keep whatever mark they had.
            if (t.blanco || !(t.derecha > t.x))
                continue;
            float cubierto = 0;
            for (const auto &r : reglas) {
                float arriba = r.caja[3];
                if (arriba < t.base - 0.4f * t.tam || arriba > t.base)
                    continue;
                // Overlaps are added up, so an underline drawn in several pieces still counts. A
                // run 40 wide needs 20 covered.
                cubierto +=
                    std::fmax(0.0f, std::fmin(r.caja[2], t.derecha) - std::fmax(r.caja[0], t.x));
            }
            t.subrayado = (t.derecha - t.x) * 0.5f <= cubierto;
        }
    return reglas;
}

// Joins neighbouring strokes into one rectangle, so an underline across several runs has no seams.
std::vector<RectanguloSubrayado> rayas_a_rectangulos(std::span<const Raya> rayas,
                                                     std::span<const TramoRico> tramos) {
    struct Unida {
        float x0, x1, base, tam;
        std::array<uint8_t, 4> color;
    };
    std::vector<Unida> unidas;
    for (const auto &r : rayas) {
        if (r.tramo >= tramos.size())
            continue;
        const auto &e = tramos[r.tramo].estilo;
        if (!unidas.empty()) {
            auto &u = unidas.back();
            // Only the last joined stroke is compared, so strokes join only when they arrive one
            // after the other along the line.
            if (std::fabs(u.base - r.base) < 0.01f && u.color == e.color &&
                std::fabs(r.x0 - u.x1) <= 0.6f) {
                u.x1 = std::fmax(u.x1, r.x1);
                u.tam = std::fmax(u.tam, e.tam);
                continue;
            }
        }
        unidas.push_back({r.x0, r.x1, r.base, e.tam, e.color});
    }
    std::vector<RectanguloSubrayado> r;
    for (const auto &u : unidas) {
        if (u.x1 - u.x0 <= 0.1f)
            continue;
        // At size 12 and baseline 100 the thickness is 0.6 and the centre 98.56, giving a box from
        // 98.26 to 98.86. That top lies inside the window `subrayados_de` accepts, so the
        // underline is recognised when read again. Below size 10 the thickness stays at 0.5.
        float grosor = std::fmax(0.05f * u.tam, 0.5f);
        float y = u.base - 0.12f * u.tam;
        r.push_back({{u.x0, y - grosor / 2, u.x1, y + grosor / 2}, u.color});
    }
    return r;
}

} // namespace plumara_core::edicion
