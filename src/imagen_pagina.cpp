/*
 * Turns a page and a scale into PNG bytes: the page size is read from PDFium and checked, the
 * bitmap size is worked out within the pixel budget, then the page is rendered and encoded.
 */
#include "imagen_pagina.h"

#include "motor/codec.h"
#include "motor/exportar.h"
#include "motor/numeros.h"

#include <algorithm>
#include <cmath>

namespace plumara_app_lib::comandos {

using plumara_core::Error;

TamanoImagen tamano_imagen_pagina(double ancho, double alto, float escala) {
    double s = std::isfinite(escala) ? static_cast<double>(escala) : 1.0;
    s = std::clamp(s, 0.05, 12.0);
    const double pixeles = s * s * ancho * alto;
    // Pixels grow with the square of the scale, hence the root: 612 × 792 at 12 would be about
    // 69.8 million, so the scale drops to about 9.08, giving 5560 × 7195.
    if (pixeles > PIXELES_IMAGEN_PAGINA)
        s *= std::sqrt(PIXELES_IMAGEN_PAGINA / pixeles);
    return {std::max(1, plumara_core::redondear<int>(ancho * s)),
            std::max(1, plumara_core::redondear<int>(alto * s))};
}

std::vector<uint8_t> render_pagina_png_con(const plumara_core::PaginaPdfium &pagina, float escala,
                                           bool suave, const plumara_core::exportar::Pasos *pasos) {
    const plumara_core::Pdfium &api = *pagina.get_deleter().api;
    const double ancho = api.FPDF_GetPageWidthF(pagina.get());
    const double alto = api.FPDF_GetPageHeightF(pagina.get());
    // NaN passes both comparisons with zero, so finiteness is tested separately.
    if (!std::isfinite(ancho) || !std::isfinite(alto) || ancho < 0 || alto < 0)
        throw Error("la página no tiene un tamaño válido");
    const TamanoImagen t = tamano_imagen_pagina(ancho, alto, escala);
    int opciones = pdfium_cte::FPDF_ANNOT;
    if (!suave)
        opciones |= pdfium_cte::FPDF_RENDER_NO_SMOOTHTEXT;
    // renderizar also holds every bitmap under the engine's page cap.
    auto imagen = plumara_core::exportar::renderizar(pagina, t.ancho, t.alto, opciones, pasos);
    return plumara_core::codec::codificar_png_pagina(imagen, NIVEL_PNG_PAGINA);
}

} // namespace plumara_app_lib::comandos
