/*
 * Decodes uncompressed and bit-field BMP data into RGB or RGBA pixels. decodificar_bmp reads the
 * header, lets comprobar refuse what the later steps cannot handle, and checks the size and the
 * available data before it allocates; then it reads any palette and converts row by row. The order
 * matters: the row length and bit shifts need a checked depth and width, and the palette reads
 * need a checked start of the pixel data.
 */
#include "motor/codec.h"

#include "motor/codec_interno.h"

#include <array>
#include <bit>

namespace plumara_core::codec::detalle {

namespace {

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// Little-endian reads by byte offset. A read past the end gives 0, so a missing header field looks
// like a zero one.
struct Lector {
    std::span<const uint8_t> d;
    uint32_t u16(size_t p) const { return p + 2 <= d.size() ? d[p] | d[p + 1] << 8 : 0; }
    uint32_t u32(size_t p) const {
        return p + 4 <= d.size() ? static_cast<uint32_t>(d[p] | d[p + 1] << 8 | d[p + 2] << 16) |
                                       static_cast<uint32_t>(d[p + 3]) << 24
                                 : 0;
    }
};

// One colour channel packed under a bit mask, scaled to 8 bits.
struct Campo {
    uint32_t mascara = 0;
    int desplazamiento = 0;
    uint32_t maximo = 0;

    // The mask 0x7c00 gives a shift of 10 and a maximum of 31. An empty mask keeps maximo at 0, so
    // leer must return its fallback before dividing.
    explicit Campo(uint32_t m = 0) : mascara(m) {
        if (m) {
            desplazamiento = std::countr_zero(m);
            maximo = m >> desplazamiento;
        }
    }
    uint8_t leer(uint32_t pixel, uint8_t si_no_hay) const {
        if (!mascara)
            return si_no_hay;
        // 64 bits hold v × 255 even for a full 32-bit mask. Adding half the maximum rounds to
        // nearest: 16 of 31 becomes (4080 + 15) / 31 = 132.
        uint64_t v = (pixel & mascara) >> desplazamiento;
        return static_cast<uint8_t>((v * 255 + maximo / 2) / maximo);
    }
};

struct Cabecera {
    // 64 bits, so that even the lowest 32-bit height can be negated.
    int64_t ancho = 0, alto = 0; // alto < 0: rows stored top to bottom
    uint32_t bits = 0, compresion = BI_RGB, colores = 0;
    size_t inicio_paleta = 0, tam_entrada = 4;
    Campo r, g, b, a;
};

Cabecera leer_cabecera(const Lector &l) {
    Cabecera c;
    const uint32_t tam = l.u32(14);
    // Asks for 26 bytes with the 12-byte header and 54 with the longer ones, enough for the fixed
    // fields read below.
    if (l.d.size() < 14 + std::min<uint64_t>(tam, 40))
        throw error_de("BMP", "faltan datos de la cabecera");
    if (tam == 12) {
        c.ancho = l.u16(18);
        c.alto = l.u16(20);
        c.bits = l.u16(24);
        c.tam_entrada = 3;
    } else if (tam >= 40) {
        c.ancho = static_cast<int32_t>(l.u32(18));
        c.alto = static_cast<int32_t>(l.u32(22));
        c.bits = l.u16(28);
        c.compresion = l.u32(30);
        c.colores = l.u32(46);
    } else {
        throw error_de("BMP", formatear("cabecera de {} bytes no reconocida", tam));
    }
    c.inicio_paleta = 14 + static_cast<size_t>(tam);
    if (c.compresion == BI_BITFIELDS || c.compresion == BI_ALPHABITFIELDS) {
        // Version 3 headers carry the masks after them; later versions inside.
        size_t m = tam >= 52 && tam != 64 ? 54 : c.inicio_paleta;
        // With a 40-byte header the masks follow it at 14 + 40 = 54; headers from 52 bytes hold
        // them inside at that same offset. The 64-byte header is the exception, with masks after
        // it at 78.
        c.r = Campo(l.u32(m)), c.g = Campo(l.u32(m + 4)), c.b = Campo(l.u32(m + 8));
        bool con_alfa = c.compresion == BI_ALPHABITFIELDS || (tam >= 56 && tam != 64);
        if (con_alfa)
            c.a = Campo(l.u32(m + 12));
        if (m == c.inicio_paleta)
            c.inicio_paleta += c.compresion == BI_ALPHABITFIELDS ? 16 : 12;
    } else if (c.bits == 16) {
        // Default layouts for files without masks: 5 bits per channel, or 8 for 32-bit pixels. The
        // alpha mask stays empty, so the spare bits are ignored.
        c.r = Campo(0x7c00), c.g = Campo(0x03e0), c.b = Campo(0x001f);
    } else if (c.bits == 32) {
        c.r = Campo(0xff0000), c.g = Campo(0xff00), c.b = Campo(0xff);
    }
    return c;
}

// Bit fields need 16 or 32 bits and three colour masks, while the alpha mask may be empty. A
// positive width and a listed depth also keep the row length above 0, which decodificar_bmp
// divides by.
void comprobar(const Cabecera &c) {
    if (c.compresion == BI_RLE8 || c.compresion == BI_RLE4)
        throw Error("los BMP comprimidos con RLE no se pueden leer");
    const bool campos = c.compresion == BI_BITFIELDS || c.compresion == BI_ALPHABITFIELDS;
    if (c.compresion != BI_RGB && !campos)
        throw error_de("BMP", formatear("compresión {} no compatible", c.compresion));
    const bool valido = campos ? (c.bits == 16 || c.bits == 32)
                               : (c.bits == 1 || c.bits == 2 || c.bits == 4 || c.bits == 8 ||
                                  c.bits == 16 || c.bits == 24 || c.bits == 32);
    if (!valido)
        throw error_de("BMP", formatear("{} bits por píxel no compatibles", c.bits));
    if (campos && (!c.r.mascara || !c.g.mascara || !c.b.mascara))
        throw error_de("BMP", "máscaras de color vacías");
    if (c.ancho <= 0 || c.alto == 0)
        throw error_de("BMP", "la imagen no tiene tamaño");
}

} // namespace

Imagen decodificar_bmp(std::span<const uint8_t> datos, uint64_t max_pixeles) {
    Lector l{datos};
    Cabecera c = leer_cabecera(l);
    comprobar(c);
    const uint64_t ancho = static_cast<uint64_t>(c.ancho);
    const uint64_t alto = static_cast<uint64_t>(c.alto < 0 ? -c.alto : c.alto);
    comprobar_tamano(ancho, alto, max_pixeles);
    // Rows are padded to 4 bytes: 5 pixels of 24 bits take (120 + 31) / 32 × 4 = 16 bytes.
    const uint64_t paso = (ancho * c.bits + 31) / 32 * 4;
    const uint64_t inicio = l.u32(10);
    // Counts the whole rows that fit, padding included, without a product that could overflow.
    if (inicio > datos.size() || (datos.size() - inicio) / paso < alto)
        throw error_de("BMP", "faltan datos de píxeles");

    std::vector<std::array<uint8_t, 3>> paleta;
    if (c.bits <= 8) {
        // A colour count of 0 means the full 2^bits. The count is then cut to what fits before the
        // pixel data: from 54 to 1078 there is room for 1024 / 4 = 256 entries.
        uint64_t n = c.colores ? std::min<uint64_t>(c.colores, 256) : 1u << c.bits;
        uint64_t cabe = inicio > c.inicio_paleta ? (inicio - c.inicio_paleta) / c.tam_entrada : 0;
        n = std::min(n, cabe);
        if (n == 0)
            throw error_de("BMP", "falta la paleta de colores");
        for (uint64_t i = 0; i < n; ++i) {
            size_t p = c.inicio_paleta + i * c.tam_entrada;
            paleta.push_back({datos[p + 2], datos[p + 1], datos[p]});
        }
    }

    const bool alfa = c.a.mascara != 0;
    Imagen im = nueva(static_cast<uint32_t>(ancho), static_cast<uint32_t>(alto),
                      alfa ? Canales::Rgba : Canales::Rgb, max_pixeles);
    for (uint64_t y = 0; y < alto; ++y) {
        // With 3 rows stored bottom to top, output row 0 comes from stored row 2.
        const uint8_t *fila = datos.data() + inicio + (c.alto < 0 ? y : alto - 1 - y) * paso;
        uint8_t *t = im.pixeles.data() + y * im.paso();
        for (uint64_t x = 0; x < ancho; ++x, t += im.n()) {
            if (c.bits <= 8) {
                uint64_t bit = x * c.bits;
                // The leftmost pixel sits in the high bits: at 4 bits, x = 1 gives a shift of 8 -
                // 4 - 4 = 0, the low half. These depths divide 8, so no pixel crosses a byte.
                unsigned indice = (fila[bit / 8] >> (8 - c.bits - bit % 8)) & ((1u << c.bits) - 1);
                // An index past a short palette takes colour 0, which exists because an empty
                // palette was refused.
                const auto &color = paleta[indice < paleta.size() ? indice : 0];
                t[0] = color[0], t[1] = color[1], t[2] = color[2];
            } else if (c.bits == 24) {
                const uint8_t *s = fila + x * 3;
                t[0] = s[2], t[1] = s[1], t[2] = s[0];
            } else {
                const uint8_t *s = fila + x * (c.bits / 8);
                uint32_t v = c.bits == 16 ? s[0] | s[1] << 8 : l.u32(s - datos.data());
                t[0] = c.r.leer(v, 0), t[1] = c.g.leer(v, 0), t[2] = c.b.leer(v, 0);
                if (alfa)
                    t[3] = c.a.leer(v, 255);
            }
        }
    }
    // Many writers leave the alpha bits at zero: such an image is opaque, not invisible.
    bool sin_alfa = alfa;
    // Ends at the first non-zero alpha; one such pixel is enough for the stored alpha to count.
    for (size_t i = 3; sin_alfa && i < im.pixeles.size(); i += 4)
        sin_alfa = im.pixeles[i] == 0;
    if (sin_alfa)
        return convertir(std::move(im), Canales::Rgb);
    quitar_alfa_opaco(im);
    return im;
}

} // namespace plumara_core::codec::detalle
