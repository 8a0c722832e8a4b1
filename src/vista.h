#pragma once

// The mapping between a page's PDF coordinates and the view coordinates of the interface.

#include "motor/pdfium.h"

#include <array>

namespace plumara_app_lib::comandos {

struct Punto {
    float x = 0, y = 0;
};

// View coordinates: points from the top-left corner of the page as displayed (its rotation and
// visible box applied), y downwards, at 16 device pixels per point.
struct Vista {
    static constexpr float ESCALA = 16;
    Punto punto(const plumara_core::Pdfium &api, FPDF_PAGE p, double x, double y) const;
    Punto inversa(const plumara_core::Pdfium &api, FPDF_PAGE p, double x, double y) const;
};

// Page-to-view affine map: origin first, then the x axis and the y axis per point.
struct Afin {
    std::array<float, 6> m{};
    static Afin de(const plumara_core::Pdfium &api, FPDF_PAGE p);
    Punto aplicar(double px, double py) const;
    // As records carry it under "afin": [a, b, c, d, e, f], the origin last.
    std::array<float, 6> como_afin() const;
};

} // namespace plumara_app_lib::comandos
