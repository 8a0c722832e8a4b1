#pragma once

// Image files to pixels and back, on the system libraries (libpng, libjpeg-turbo, libtiff, giflib,
// libwebp; BMP is read here). Every decoder recognises its input by content, checks the size it
// announces against a pixel cap before allocating, and fails with an Error on damaged or truncated
// data: nothing is written to standard error.

#include "motor/error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plumara_core::codec {

enum class Formato { Png, Jpeg, Tiff, Gif, Bmp, Webp };

// The format whose signature the bytes begin with, or nothing.
std::optional<Formato> reconocer(std::span<const uint8_t> datos);
// "PNG", "JPEG", …, for messages.
const char *nombre(Formato f);

// 8 bits per channel; the value is the number of channels.
enum class Canales : uint8_t { Gris = 1, Rgb = 3, Rgba = 4 };

// Rows top to bottom without padding, each pixel's channels together (R G B A order).
// RGBA is straight (not premultiplied) alpha.
struct Imagen {
    uint32_t ancho = 0;
    uint32_t alto = 0;
    Canales canales = Canales::Rgb;
    std::vector<uint8_t> pixeles;

    size_t n() const { return static_cast<size_t>(canales); }
    size_t paso() const { return static_cast<size_t>(ancho) * n(); }
    // The buffer holds exactly ancho × alto × n bytes.
    bool coherente() const;
};

// Images announcing more pixels than this are refused before any pixel buffer is allocated.
constexpr uint64_t MAX_PIXELES = 100'000'000;

// Throws "la imagen es demasiado grande (…)" when ancho × alto exceeds `maximo`.
void comprobar_tamano(uint64_t ancho, uint64_t alto, uint64_t maximo = MAX_PIXELES);

// Decodes any recognised format: grey images come out Gris, colour images Rgb, and images with an
// alpha channel or transparency Rgba; 16-bit samples are reduced to 8 bits, palettes expanded,
// CMYK converted to RGB. Only the first image of a multi-image file (GIF, TIFF) is read.
// Unrecognised bytes fail with "formato de imagen no reconocido".
Imagen decodificar(std::span<const uint8_t> datos, uint64_t max_pixeles = MAX_PIXELES);

// CCITT fax data as a PDF's /CCITTFaxDecode filter describes it: `k` < 0 two-dimensional
// (group 4), 0 one-dimensional, > 0 mixed (group 3); rows padded to whole bytes when `alineado`;
// `negro_es_1` as /BlackIs1.
struct Fax {
    uint32_t ancho = 0;
    uint32_t alto = 0;
    int k = 0;
    bool negro_es_1 = false;
    bool alineado = false;
    bool fin_de_linea = false; // /EndOfLine: rows start with end-of-line codes
};
// The picture as a grey image, black 0 and white 255. Fails on data libtiff reads only with
// warnings (a damaged row) as on its errors, and on mixed codes without end-of-line codes.
Imagen decodificar_fax(std::span<const uint8_t> datos, const Fax &fax);

// What the JPEG headers say, read without decoding the image data.
enum class ColorJpeg { Gris, Rgb, Cmyk };
struct CabeceraJpeg {
    uint32_t ancho = 0;
    uint32_t alto = 0;
    int componentes = 0; // 1, 3 or 4
    ColorJpeg color = ColorJpeg::Rgb;
    bool progresivo = false;
};
CabeceraJpeg leer_cabecera_jpeg(std::span<const uint8_t> datos);

// The same image with other channels: grey from colour by luma (0.299 R + 0.587 G + 0.114 B),
// alpha dropped without compositing, alpha 255 where there was none.
Imagen convertir(Imagen imagen, Canales canales);

// The rectangle of `ancho` × `alto` pixels whose top-left pixel is (x, y); it must lie inside the
// image and not be empty.
Imagen recortar(const Imagen &imagen, uint32_t x, uint32_t y, uint32_t ancho, uint32_t alto);

// Separable resampling to `ancho` × `alto` (each at least 1): Lanczos with a radius of 3 lobes or
// the linear (triangle) filter, widened by the reduction factor when shrinking, so every source
// pixel counts. The channels stay as they are.
enum class Filtro { Lanczos3, Triangulo };
Imagen redimensionar(const Imagen &imagen, uint32_t ancho, uint32_t alto, Filtro filtro);

// zlib level 0 (stored) to 9 (smallest); other values are clamped.
std::vector<uint8_t> codificar_png(const Imagen &imagen, int nivel = 6);
// A drawn page as PNG, the same pixels in fewer bytes: an RGBA image whose alpha is opaque
// everywhere is written as RGB, or as grey when every pixel is grey; any other image as it is.
// Filters and zlib strategy are those that suit rendered pages; `nivel` as above.
std::vector<uint8_t> codificar_png_pagina(const Imagen &imagen, int nivel);
// Baseline JPEG, grey or RGB (RGBA loses its alpha); quality clamped to 1…100.
std::vector<uint8_t> codificar_jpeg(const Imagen &imagen, int calidad);
// LZW-compressed TIFF with the image's own channels (RGBA with unassociated alpha).
std::vector<uint8_t> codificar_tiff(const Imagen &imagen);

} // namespace plumara_core::codec
