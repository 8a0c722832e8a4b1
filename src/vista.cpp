/*
 * Converts between PDF page coordinates and the interface's view coordinates with PDFium's own
 * device mapping, which accounts for rotation and the visible box. Vista converts single points
 * through a virtual canvas of 16 pixels per point; Afin samples Vista at three points to get a
 * matrix that can be applied without PDFium.
 */
#include "vista.h"

#include "motor/numeros.h"

namespace plumara_app_lib::comandos {

using plumara_core::Pdfium;
using plumara_core::redondear;

namespace {
struct Lienzo {
    int ancho, alto;
};
Lienzo lienzo(const Pdfium &api, FPDF_PAGE p) {
    return {redondear<int>(api.FPDF_GetPageWidthF(p) * Vista::ESCALA),
            redondear<int>(api.FPDF_GetPageHeightF(p) * Vista::ESCALA)};
}
} // namespace

Punto Vista::punto(const Pdfium &api, FPDF_PAGE p, double x, double y) const {
    auto l = lienzo(api, p);
    int dx = 0, dy = 0;
    // PDFium answers in whole pixels, so results are multiples of 1/16 point: pixel 168 is 10.5.
    // If the call fails, the fallback below flips y by the page height and ignores rotation.
    if (api.FPDF_PageToDevice(p, 0, 0, l.ancho, l.alto, 0, x, y, &dx, &dy))
        return {static_cast<float>(dx) * 0.0625f, static_cast<float>(dy) * 0.0625f};
    return {static_cast<float>(x), static_cast<float>(api.FPDF_GetPageHeightF(p) - y)};
}

Punto Vista::inversa(const Pdfium &api, FPDF_PAGE p, double x, double y) const {
    auto l = lienzo(api, p);
    double px = 0, py = 0;
    if (api.FPDF_DeviceToPage(p, 0, 0, l.ancho, l.alto, 0, redondear<int>(x * ESCALA),
                              redondear<int>(y * ESCALA), &px, &py))
        return {static_cast<float>(px), static_cast<float>(py)};
    return {static_cast<float>(x), static_cast<float>(api.FPDF_GetPageHeightF(p) - y)};
}

Afin Afin::de(const Pdfium &api, FPDF_PAGE p) {
    Vista v;
    auto o = v.punto(api, p, 0, 0);
    // Sampling 1000 points away spreads the 1/16-point rounding over 1000. For an unrotated page
    // 842 points high with its origin at 0, `o` is (0, 842) and `b` is (0, -158), so the y axis is
    // (0, -1).
    auto a = v.punto(api, p, 1000, 0);
    auto b = v.punto(api, p, 0, 1000);
    return {
        {o.x, o.y, (a.x - o.x) / 1000, (a.y - o.y) / 1000, (b.x - o.x) / 1000, (b.y - o.y) / 1000}};
}

Punto Afin::aplicar(double px, double py) const {
    return {static_cast<float>(m[0] + px * m[2] + py * m[4]),
            static_cast<float>(m[1] + px * m[3] + py * m[5])};
}

std::array<float, 6> Afin::como_afin() const {
    return {m[2], m[3], m[4], m[5], m[0], m[1]};
}

} // namespace plumara_app_lib::comandos
