#pragma once

// Page images: the bitmap size of a page at a scale and the page drawn as PNG.

#include "motor/exportar.h"
#include "motor/pdfium.h"

#include <cstdint>
#include <vector>

namespace plumara_app_lib::comandos {

// The zlib level of page images: fast, since the page is drawn again whenever it changes.
inline constexpr int NIVEL_PNG_PAGINA = 1;
// The image holds about this many pixels at most, whatever the scale.
inline constexpr double PIXELES_IMAGEN_PAGINA = 40'000'000;

// The bitmap size of a page of `ancho` × `alto` points at `escala` (image pixels per point): the
// scale is taken as 1 when it is not finite, clamped to 0.05…12, lowered to the pixel budget;
// each side is rounded half away from zero and at least 1 pixel.
struct TamanoImagen {
    int ancho = 1, alto = 1;
};
TamanoImagen tamano_imagen_pagina(double ancho, double alto, float escala);

// The page drawn as PNG (an opaque page as RGB, or grey when it is grey); without `suave` text is
// not anti-aliased; with `pasos` it is drawn in steps.
std::vector<uint8_t> render_pagina_png_con(const plumara_core::PaginaPdfium &pagina, float escala,
                                           bool suave,
                                           const plumara_core::exportar::Pasos *pasos = nullptr);

} // namespace plumara_app_lib::comandos
