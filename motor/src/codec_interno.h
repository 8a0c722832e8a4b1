#pragma once

// Pieces of the codec module shared by its per-format files.

#include "motor/codec.h"

#include <string>

namespace plumara_core::codec::detalle {

Imagen decodificar_png(std::span<const uint8_t> datos, uint64_t max_pixeles);
Imagen decodificar_jpeg(std::span<const uint8_t> datos, uint64_t max_pixeles);
Imagen decodificar_tiff(std::span<const uint8_t> datos, uint64_t max_pixeles);
Imagen decodificar_gif(std::span<const uint8_t> datos, uint64_t max_pixeles);
Imagen decodificar_bmp(std::span<const uint8_t> datos, uint64_t max_pixeles);
Imagen decodificar_webp(std::span<const uint8_t> datos, uint64_t max_pixeles);

// An empty image of that size, its buffer allocated (after the size check).
Imagen nueva(uint32_t ancho, uint32_t alto, Canales canales, uint64_t max_pixeles);

// Refuses an image whose buffer does not match its size, or that has no pixels.
void comprobar_para_codificar(const Imagen &imagen);

// Rgba to Rgb when every alpha is 255.
void quitar_alfa_opaco(Imagen &imagen);

// A library's message, which is English, kept as the inner layer under a Spanish one.
Error error_de(const char *formato, const std::string &mensaje);

} // namespace plumara_core::codec::detalle
