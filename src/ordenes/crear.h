#pragma once

// New documents made from nothing: one blank page, or one page per image file.

#include "despachador.h"
#include "estado.h"
#include "info_documento.h"
#include "motor/pdfium.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib::crear_ordenes {

// Images are placed at 150 pixels per inch, and no page side passes this many points.
inline constexpr float LADO_MAXIMO = 1190;
// The largest image file read whole.
inline constexpr uint64_t TAMANO_MAXIMO_IMAGEN = uint64_t{256} << 20;

struct Tamano {
    float ancho = 0, alto = 0;
};

// The page, in points, of an image of `ancho` × `alto` pixels: 72 / 150 points a pixel, scaled
// down, keeping the aspect ratio, so that the longer side is at most LADO_MAXIMO.
Tamano tamano_de_imagen(uint32_t ancho, uint32_t alto);

// "Sin título.pdf"'s counterpart for images: the stem of the one path plus ".pdf", or
// "Imágenes.pdf" for two or more.
std::string nombre_de_imagenes(const std::vector<std::string> &rutas);

// A PDF of one blank page of `ancho` × `alto` points (snapped to a standard paper size).
std::vector<uint8_t> en_blanco(const plumara_core::Pdfium &api, float ancho, float alto);

// A PDF with one page per image file, in order, each image covering its page. The format follows
// the extension; the first file that cannot be read or decoded fails with "no se pudo leer la
// imagen {ruta}: {causa}".
std::vector<uint8_t> desde_imagenes(const plumara_core::Pdfium &api,
                                    const std::vector<std::string> &rutas);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::crear_ordenes
