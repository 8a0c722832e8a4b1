#include "motor/codec.h"

#include "motor/codec_interno.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace plumara_core::codec {

namespace detalle {

Imagen decodificar_png(std::span<const uint8_t> datos, uint64_t max_pixeles) {
    // The simplified API reports failures in image.message instead of jumping.
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, datos.data(), datos.size())) {
        std::string m = png.message;
        png_image_free(&png);
        throw error_de("PNG", m);
    }
    Canales canales = (png.format & PNG_FORMAT_FLAG_ALPHA)   ? Canales::Rgba
                      : (png.format & PNG_FORMAT_FLAG_COLOR) ? Canales::Rgb
                                                             : Canales::Gris;
    Imagen im;
    try {
        im = nueva(png.width, png.height, canales, max_pixeles);
    } catch (...) {
        png_image_free(&png);
        throw;
    }
    png.format = canales == Canales::Rgba  ? PNG_FORMAT_RGBA
                 : canales == Canales::Rgb ? PNG_FORMAT_RGB
                                           : PNG_FORMAT_GRAY;
    if (!png_image_finish_read(&png, nullptr, im.pixeles.data(), static_cast<png_int_32>(im.paso()),
                               nullptr)) {
        std::string m = png.message;
        png_image_free(&png);
        throw error_de("PNG", m);
    }
    png_image_free(&png);
    return im;
}

} // namespace detalle

namespace {

// State that libpng's callbacks reach through the io and error pointers. Only plain data is
// touched between setjmp and a jump back to it.
struct EscritorPng {
    std::vector<uint8_t> *salida = nullptr;
    char mensaje[200] = {};
};

void error_png(png_structp png, png_const_charp mensaje) {
    auto *e = static_cast<EscritorPng *>(png_get_error_ptr(png));
    std::snprintf(e->mensaje, sizeof e->mensaje, "%s", mensaje ? mensaje : "");
    png_longjmp(png, 1);
}

void aviso_png(png_structp, png_const_charp) {}

void escribir_png(png_structp png, png_bytep datos, png_size_t n) {
    auto *e = static_cast<EscritorPng *>(png_get_io_ptr(png));
    try {
        e->salida->insert(e->salida->end(), datos, datos + n);
    } catch (...) {
        png_error(png, "sin memoria");
    }
}

void vaciar_png(png_structp) {}

// How the rows of an RGBA page reach the file.
enum class Reduccion { Ninguna, Rgb, Gris };

struct Ajustes {
    int nivel = 6;
    Reduccion reduccion = Reduccion::Ninguna;
    int filtros = -1;        // libpng's filter set, or -1 for its default
    uint8_t *fila = nullptr; // room for one reduced row
};

// Every libpng call that may jump lives here, in a function without C++ objects to unwind.
bool escribir(png_structp png, png_infop info, const Imagen &im, const Ajustes &a) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    int tipo = im.canales == Canales::Rgba  ? PNG_COLOR_TYPE_RGBA
               : im.canales == Canales::Rgb ? PNG_COLOR_TYPE_RGB
                                            : PNG_COLOR_TYPE_GRAY;
    if (a.reduccion == Reduccion::Rgb)
        tipo = PNG_COLOR_TYPE_RGB;
    else if (a.reduccion == Reduccion::Gris)
        tipo = PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, im.ancho, im.alto, 8, tipo, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, a.nivel);
    if (a.nivel == 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    else if (a.filtros >= 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, a.filtros);
    png_write_info(png, info);
    // RGBA rows written as RGB: libpng drops the fourth byte of each pixel.
    if (a.reduccion == Reduccion::Rgb)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    const uint8_t *fila = im.pixeles.data();
    for (uint32_t y = 0; y < im.alto; ++y, fila += im.paso()) {
        if (a.reduccion == Reduccion::Gris) {
            for (uint32_t x = 0; x < im.ancho; ++x)
                a.fila[x] = fila[4 * x];
            png_write_row(png, a.fila);
        } else {
            png_write_row(png, const_cast<png_bytep>(fila));
        }
    }
    png_write_end(png, info);
    return true;
}

std::vector<uint8_t> codificar_con(const Imagen &im, Ajustes a) {
    detalle::comprobar_para_codificar(im);
    if (im.ancho > PNG_UINT_31_MAX || im.alto > PNG_UINT_31_MAX)
        throw Error("la imagen es demasiado grande para PNG");
    std::vector<uint8_t> salida;
    std::vector<uint8_t> fila;
    if (a.reduccion == Reduccion::Gris) {
        fila.resize(im.ancho);
        a.fila = fila.data();
    }
    EscritorPng e;
    e.salida = &salida;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, error_png, aviso_png);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw Error("no hay memoria para codificar el PNG");
    }
    png_set_write_fn(png, &e, escribir_png, vaciar_png);
    a.nivel = std::clamp(a.nivel, 0, 9);
    bool bien = escribir(png, info, im, a);
    png_destroy_write_struct(&png, &info);
    if (!bien)
        throw Error(e.mensaje).contexto("no se pudo codificar el PNG");
    return salida;
}

// How far an RGBA image can be reduced without changing a pixel.
Reduccion reduccion_de(const Imagen &im) {
    if (im.canales != Canales::Rgba)
        return Reduccion::Ninguna;
    bool gris = true;
    const uint8_t *p = im.pixeles.data();
    const size_t n = static_cast<size_t>(im.ancho) * im.alto;
    for (size_t i = 0; i < n; ++i, p += 4) {
        if (p[3] != 255)
            return Reduccion::Ninguna;
        gris = gris && p[0] == p[1] && p[1] == p[2];
    }
    return gris ? Reduccion::Gris : Reduccion::Rgb;
}

} // namespace

std::vector<uint8_t> codificar_png(const Imagen &im, int nivel) {
    Ajustes a;
    a.nivel = nivel;
    return codificar_con(im, a);
}

std::vector<uint8_t> codificar_png_pagina(const Imagen &im, int nivel) {
    Ajustes a;
    a.nivel = nivel;
    a.reduccion = reduccion_de(im);
    // Rows of a drawn page are mostly flat runs of paper and ink: unfiltered, they deflate about
    // as small as with libpng's adaptive filters, in half the time.
    a.filtros = PNG_FILTER_NONE;
    return codificar_con(im, a);
}

} // namespace plumara_core::codec
