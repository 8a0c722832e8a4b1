/*
 * Picks an image decoder by the first bytes of the data, and holds the pixel operations and checks
 * that work on decoded images. decodificar asks reconocer for the format and hands the data and
 * the pixel cap to the matching decoder. The rule shared here is that a buffer holds exactly ancho
 * × alto × n bytes; convertir and recortar check it before they compute offsets from those sizes.
 */
#include "motor/codec.h"

#include "motor/codec_interno.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace plumara_core::codec {

namespace {

bool empieza(std::span<const uint8_t> d, std::string_view firma, size_t desde = 0) {
    return d.size() >= desde + firma.size() &&
           std::memcmp(d.data() + desde, firma.data(), firma.size()) == 0;
}

} // namespace

std::optional<Formato> reconocer(std::span<const uint8_t> d) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the literal's full length, so the zero byte in signatures such as
    // `II*\0` is compared too; a plain C string would end before it.
    if (empieza(d, "\x89PNG\r\n\x1a\n"sv))
        return Formato::Png;
    if (empieza(d, "\xff\xd8\xff"sv))
        return Formato::Jpeg;
    // Classic and BigTIFF, both byte orders.
    if (empieza(d, "II*\0"sv) || empieza(d, "MM\0*"sv) || empieza(d, "II+\0"sv) ||
        empieza(d, "MM\0+"sv))
        return Formato::Tiff;
    if (empieza(d, "GIF87a"sv) || empieza(d, "GIF89a"sv))
        return Formato::Gif;
    // Bytes 4 to 7 hold the RIFF size. Other RIFF files, such as WAV, fail the second test.
    if (empieza(d, "RIFF"sv) && empieza(d, "WEBP"sv, 8))
        return Formato::Webp;
    // Two letters are a weak signature, so there must also be room for the 14-byte file header and
    // the smallest image header, 12 bytes.
    if (empieza(d, "BM"sv) && d.size() >= 26)
        return Formato::Bmp;
    return std::nullopt;
}

const char *nombre(Formato f) {
    switch (f) {
    case Formato::Png:
        return "PNG";
    case Formato::Jpeg:
        return "JPEG";
    case Formato::Tiff:
        return "TIFF";
    case Formato::Gif:
        return "GIF";
    case Formato::Bmp:
        return "BMP";
    case Formato::Webp:
        return "WebP";
    }
    return "?";
}

// Widened before multiplying, as 70000 × 70000 already passes 32 bits. A size of 0 with an empty
// buffer counts as coherent.
bool Imagen::coherente() const {
    return pixeles.size() == static_cast<uint64_t>(ancho) * alto * n();
}

// With a maximum of 100,000,000 and a width of 30,000 the quotient is 3333: a height of 3333
// passes and 3334 throws. A width or height of 0 passes.
void comprobar_tamano(uint64_t ancho, uint64_t alto, uint64_t maximo) {
    // ancho × alto > maximo, without overflow.
    if (ancho != 0 && alto > maximo / ancho) {
        std::string limite = maximo % 1'000'000 == 0
                                 ? formatear("{} millones de píxeles", maximo / 1'000'000)
                                 : formatear("{} píxeles", maximo);
        throw Error(formatear("la imagen es demasiado grande ({} × {} píxeles; el máximo es {})",
                              ancho, alto, limite));
    }
}

Imagen decodificar(std::span<const uint8_t> datos, uint64_t max_pixeles) {
    auto formato = reconocer(datos);
    if (!formato)
        throw Error("formato de imagen no reconocido");
    switch (*formato) {
    case Formato::Png:
        return detalle::decodificar_png(datos, max_pixeles);
    case Formato::Jpeg:
        return detalle::decodificar_jpeg(datos, max_pixeles);
    case Formato::Tiff:
        return detalle::decodificar_tiff(datos, max_pixeles);
    case Formato::Gif:
        return detalle::decodificar_gif(datos, max_pixeles);
    case Formato::Bmp:
        return detalle::decodificar_bmp(datos, max_pixeles);
    case Formato::Webp:
        return detalle::decodificar_webp(datos, max_pixeles);
    }
    throw Error("formato de imagen no reconocido");
}

namespace {

// The weights add up to 1000, and 500 rounds to nearest: pure red gives (299 × 255 + 500) / 1000 =
// 76. Equal channels come out unchanged.
uint8_t luma(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}

} // namespace

Imagen convertir(Imagen im, Canales canales) {
    if (!im.coherente())
        throw Error("la imagen no es coherente con su tamaño");
    if (im.canales == canales)
        return im;
    const size_t total = static_cast<size_t>(im.ancho) * im.alto;
    const size_t de = im.n(), a = static_cast<size_t>(canales);
    auto &p = im.pixeles;
    if (a < de) {
        // Shrinking works in place, front to back.
        for (size_t i = 0; i < total; ++i) {
            // The target never starts after the source, so writing pixel i cannot touch a pixel
            // still to be read.
            const uint8_t *s = &p[i * de];
            uint8_t *t = &p[i * a];
            if (a == 1) {
                t[0] = luma(s[0], s[1], s[2]);
            } else {
                t[0] = s[0], t[1] = s[1], t[2] = s[2];
            }
        }
        p.resize(total * a);
        p.shrink_to_fit();
    } else {
        // Growing works in place too, back to front.
        p.resize(total * a);
        for (size_t i = total; i-- > 0;) {
            const uint8_t *s = &p[i * de];
            uint8_t *t = &p[i * a];
            // Copied out before writing because source and target overlap: from RGB to RGBA, pixel
            // 1 is read from bytes 3 to 5 and written to bytes 4 to 7.
            uint8_t r = s[0], g = de == 1 ? s[0] : s[1], b = de == 1 ? s[0] : s[2];
            t[0] = r, t[1] = g, t[2] = b;
            if (a == 4)
                t[3] = 255;
        }
    }
    im.canales = canales;
    return im;
}

Imagen recortar(const Imagen &im, uint32_t x, uint32_t y, uint32_t ancho, uint32_t alto) {
    if (!im.coherente())
        throw Error("la imagen no es coherente con su tamaño");
    if (ancho == 0 || alto == 0)
        throw Error("el recorte está vacío");
    // Added in 64 bits: x = 4294967295 with a width of 2 would otherwise wrap to 1 and pass.
    if (static_cast<uint64_t>(x) + ancho > im.ancho || static_cast<uint64_t>(y) + alto > im.alto)
        throw Error(formatear("el recorte {} × {} en ({}, {}) se sale de la imagen de {} × {}",
                              ancho, alto, x, y, im.ancho, im.alto));
    Imagen r;
    r.ancho = ancho;
    r.alto = alto;
    r.canales = im.canales;
    r.pixeles.resize(r.paso() * alto);
    for (uint32_t f = 0; f < alto; ++f) {
        // For an RGB image 100 pixels wide and a crop at (10, 2), the first row starts at byte 2 ×
        // 300 + 30 = 630.
        const uint8_t *s =
            im.pixeles.data() + (static_cast<size_t>(y) + f) * im.paso() + x * im.n();
        std::copy(s, s + r.paso(), r.pixeles.data() + f * r.paso());
    }
    return r;
}

namespace detalle {

// The cap must come before the allocation. The new pixels are all zero.
Imagen nueva(uint32_t ancho, uint32_t alto, Canales canales, uint64_t max_pixeles) {
    comprobar_tamano(ancho, alto, max_pixeles);
    Imagen im;
    im.ancho = ancho;
    im.alto = alto;
    im.canales = canales;
    im.pixeles.resize(im.paso() * alto);
    return im;
}

// Size 0 needs its own test, since coherente accepts it with an empty buffer.
void comprobar_para_codificar(const Imagen &im) {
    if (im.ancho == 0 || im.alto == 0)
        throw Error("la imagen no tiene píxeles");
    if (!im.coherente())
        throw Error("la imagen no es coherente con su tamaño");
}

// The first alpha other than 255 ends the scan and leaves the image as it is.
void quitar_alfa_opaco(Imagen &im) {
    if (im.canales != Canales::Rgba)
        return;
    for (size_t i = 3; i < im.pixeles.size(); i += 4)
        if (im.pixeles[i] != 255)
            return;
    im = convertir(std::move(im), Canales::Rgb);
}

// Returns the error instead of throwing it, so callers write `throw error_de(...)`.
Error error_de(const char *formato, const std::string &mensaje) {
    Error e(mensaje.empty() ? std::string("error desconocido") : mensaje);
    e.contexto(formatear("el archivo {} está dañado o incompleto", formato));
    return e;
}

} // namespace detalle

} // namespace plumara_core::codec
