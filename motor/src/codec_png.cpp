#include "codec.h"

#include "codec_interno.h"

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

// Every libpng call that may jump lives here, in a function without C++ objects to unwind.
bool escribir(png_structp png, png_infop info, const Imagen &im, int nivel) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    int tipo = im.canales == Canales::Rgba  ? PNG_COLOR_TYPE_RGBA
               : im.canales == Canales::Rgb ? PNG_COLOR_TYPE_RGB
                                            : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, im.ancho, im.alto, 8, tipo, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, nivel);
    if (nivel == 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    const uint8_t *fila = im.pixeles.data();
    for (uint32_t y = 0; y < im.alto; ++y, fila += im.paso())
        png_write_row(png, const_cast<png_bytep>(fila));
    png_write_end(png, info);
    return true;
}

} // namespace

std::vector<uint8_t> codificar_png(const Imagen &im, int nivel) {
    detalle::comprobar_para_codificar(im);
    if (im.ancho > PNG_UINT_31_MAX || im.alto > PNG_UINT_31_MAX)
        throw Error("la imagen es demasiado grande para PNG");
    std::vector<uint8_t> salida;
    EscritorPng e;
    e.salida = &salida;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, error_png, aviso_png);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw Error("no hay memoria para codificar el PNG");
    }
    png_set_write_fn(png, &e, escribir_png, vaciar_png);
    bool bien = escribir(png, info, im, std::clamp(nivel, 0, 9));
    png_destroy_write_struct(&png, &info);
    if (!bien)
        throw Error(e.mensaje).contexto("no se pudo codificar el PNG");
    return salida;
}

} // namespace plumara_core::codec
