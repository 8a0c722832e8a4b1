/*
 * Decodes a still WebP from memory: the header settles size and channels before any pixel is
 * allocated, and the pixels then go straight into the image's own buffer.
 */
#include "motor/codec.h"

#include "motor/codec_interno.h"

#include <webp/decode.h>

namespace plumara_core::codec::detalle {

Imagen decodificar_webp(std::span<const uint8_t> datos, uint64_t max_pixeles) {
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(datos.data(), datos.size(), &f) != VP8_STATUS_OK)
        throw error_de("WebP", "cabecera ilegible");
    if (f.has_animation)
        throw Error("los WebP animados no se pueden leer");
    if (f.width <= 0 || f.height <= 0)
        throw error_de("WebP", "la imagen no tiene tamaño");
    Imagen im = nueva(f.width, f.height, f.has_alpha ? Canales::Rgba : Canales::Rgb, max_pixeles);
    const int paso = static_cast<int>(im.paso());
    // libwebp's Into functions write rows `paso` bytes apart into the caller's buffer, so both its
    // size and the stride are passed. They return null on damaged data or a buffer too small.
    uint8_t *r = f.has_alpha ? WebPDecodeRGBAInto(datos.data(), datos.size(), im.pixeles.data(),
                                                  im.pixeles.size(), paso)
                             : WebPDecodeRGBInto(datos.data(), datos.size(), im.pixeles.data(),
                                                 im.pixeles.size(), paso);
    if (!r)
        throw error_de("WebP", "los datos de la imagen están dañados o incompletos");
    quitar_alfa_opaco(im);
    return im;
}

} // namespace plumara_core::codec::detalle
