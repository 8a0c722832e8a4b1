/*
 * Reads and writes JPEG in memory through libjpeg, turning its jump-based errors into exceptions.
 * Each step that calls the library sets its own return point and reports failure as false; the
 * caller, outside the jump, then throws with the message kept in the reader or writer object.
 * Decoding goes through headers, size check, start and rows in that order, and CMYK files take an
 * extra conversion to Rgb. Encoding checks the image, drops alpha if there is one, and compresses
 * into a buffer that libjpeg allocates.
 */
#include "motor/codec.h"

#include "motor/codec_interno.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <jerror.h>

namespace plumara_core::codec {

namespace {

// A progressive JPEG may hold any number of scans, each costing a pass over the whole image.
constexpr int MAX_PASADAS = 500;

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// setjmp of the step that was running. Each step below is a function without C++ objects, so
// the jump unwinds nothing.
struct ErrorJpeg {
    // Must stay the first member: the callbacks receive a pointer to base and cast it to the whole
    // struct.
    jpeg_error_mgr base;
    jmp_buf salto;
    char mensaje[JMSG_LENGTH_MAX];
};

// The message is formatted before the jump, into storage owned by the reader or writer, so it is
// still there when the caller builds the exception.
void salir_jpeg(j_common_ptr c) {
    auto *e = reinterpret_cast<ErrorJpeg *>(c->err);
    (*c->err->format_message)(c, e->mensaje);
    std::longjmp(e->salto, 1);
}

// Warnings are dropped, except the end of data in the middle of the image: a truncated file would
// otherwise come out padded with grey.
void mensaje_jpeg(j_common_ptr c, int nivel) {
    // libjpeg passes level -1 for corrupt-data warnings, and 0 or more for trace messages.
    if (nivel < 0 && c->err->msg_code == JWRN_JPEG_EOF)
        salir_jpeg(c);
}

// libjpeg calls this while it works through the data, so a file with too many scans is abandoned
// on reaching scan 501 rather than after reading them all.
void progreso_jpeg(j_common_ptr c) {
    auto *d = reinterpret_cast<j_decompress_ptr>(c);
    if (c->is_decompressor && d->input_scan_number > MAX_PASADAS) {
        auto *e = reinterpret_cast<ErrorJpeg *>(c->err);
        std::snprintf(e->mensaje, sizeof e->mensaje, "más de %d pasadas progresivas", MAX_PASADAS);
        std::longjmp(e->salto, 1);
    }
}

// Keeps the decoder and its error state together at a fixed address. info points into error and
// progreso, so a copy would point into the original; that is why copying is deleted.
struct LectorJpeg {
    jpeg_decompress_struct info;
    ErrorJpeg error;
    jpeg_progress_mgr progreso;
    bool creado = false;

    LectorJpeg() {
        std::memset(&info, 0, sizeof info);
        info.err = jpeg_std_error(&error.base);
        error.base.error_exit = salir_jpeg;
        error.base.emit_message = mensaje_jpeg;
        error.mensaje[0] = 0;
        progreso.progress_monitor = progreso_jpeg;
    }
    ~LectorJpeg() {
        if (creado)
            jpeg_destroy_decompress(&info);
    }
    LectorJpeg(const LectorJpeg &) = delete;
    LectorJpeg &operator=(const LectorJpeg &) = delete;
};

// setjmp returns 0 when called directly and 1 when salir_jpeg jumps back, so the first branch is
// the failure path. datos must outlive the reader, because jpeg_mem_src keeps a pointer to the
// bytes.
bool leer_cabeceras(LectorJpeg &l, std::span<const uint8_t> datos) {
    if (setjmp(l.error.salto))
        return false;
    jpeg_create_decompress(&l.info);
    // Set only once creation has succeeded, so that the destructor does not destroy a decoder that
    // was never made.
    l.creado = true;
    // jpeg_create_decompress clears the struct except for a few fields such as err, so the
    // progress monitor has to be attached after it.
    l.info.progress = &l.progreso;
    jpeg_mem_src(&l.info, datos.data(), static_cast<unsigned long>(datos.size()));
    jpeg_read_header(&l.info, TRUE);
    return true;
}

// Must follow leer_cabeceras, which fills jpeg_color_space, and the output space must be chosen
// before jpeg_start_decompress. libjpeg turns YCCK into CMYK but not into RGB, so both four-ink
// kinds come out as CMYK and are converted later.
bool empezar(LectorJpeg &l) {
    if (setjmp(l.error.salto))
        return false;
    switch (l.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        l.info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        l.info.out_color_space = JCS_CMYK;
        break;
    default:
        l.info.out_color_space = JCS_RGB;
    }
    jpeg_start_decompress(&l.info);
    return true;
}

// destino needs room for output_height rows of paso bytes. jpeg_read_scanlines advances
// output_scanline itself, which moves both the loop and the row pointer.
bool leer_filas(LectorJpeg &l, uint8_t *destino, size_t paso) {
    if (setjmp(l.error.salto))
        return false;
    while (l.info.output_scanline < l.info.output_height) {
        JSAMPROW fila = destino + l.info.output_scanline * paso;
        jpeg_read_scanlines(&l.info, &fila, 1);
    }
    jpeg_finish_decompress(&l.info);
    return true;
}

Error error_jpeg(const LectorJpeg &l) {
    return detalle::error_de("JPEG", l.error.mensaje);
}

// Tells how the file stores its colour, not what decoding yields: YCbCr counts as Rgb, and YCCK as
// Cmyk.
ColorJpeg color_de(const jpeg_decompress_struct &i) {
    switch (i.jpeg_color_space) {
    case JCS_GRAYSCALE:
        return ColorJpeg::Gris;
    case JCS_CMYK:
    case JCS_YCCK:
        return ColorJpeg::Cmyk;
    default:
        return ColorJpeg::Rgb;
    }
}

// Adobe's CMYK JPEGs store inverted inks: 255 means no ink.
void cmyk_a_rgb(Imagen &im, const std::vector<uint8_t> &cmyk, bool invertido) {
    const size_t total = static_cast<size_t>(im.ancho) * im.alto;
    for (size_t i = 0; i < total; ++i) {
        const uint8_t *s = &cmyk[i * 4];
        // k and v hold light rather than ink, whichever way the file stores it, so 255 means none
        // of that ink.
        unsigned k = invertido ? s[3] : 255u - s[3];
        for (int c = 0; c < 3; ++c) {
            unsigned v = invertido ? s[c] : 255u - s[c];
            // Multiplies the two fractions of light, rounding to nearest: v = 200 and k = 128 give
            // 25727 / 255, which is 100.
            im.pixeles[i * 3 + c] = static_cast<uint8_t>((v * k + 127u) / 255u);
        }
    }
}

} // namespace

// Decodes no pixels, so the cost does not grow with the picture, and no size limit is applied
// here.
CabeceraJpeg leer_cabecera_jpeg(std::span<const uint8_t> datos) {
    LectorJpeg l;
    if (!leer_cabeceras(l, datos))
        throw error_jpeg(l);
    CabeceraJpeg c;
    c.ancho = l.info.image_width;
    c.alto = l.info.image_height;
    c.componentes = l.info.num_components;
    c.color = color_de(l.info);
    c.progresivo = l.info.progressive_mode;
    return c;
}

namespace detalle {

Imagen decodificar_jpeg(std::span<const uint8_t> datos, uint64_t max_pixeles) {
    LectorJpeg l;
    if (!leer_cabeceras(l, datos))
        throw error_jpeg(l);
    // Checked before start_decompress, which allocates whole-image buffers for progressive files.
    comprobar_tamano(l.info.image_width, l.info.image_height, max_pixeles);
    if (!empezar(l))
        throw error_jpeg(l);
    const bool cmyk = l.info.out_color_space == JCS_CMYK;
    Imagen im =
        nueva(l.info.output_width, l.info.output_height,
              cmyk || l.info.output_components == 3 ? Canales::Rgb : Canales::Gris, max_pixeles);
    // libjpeg writes output_components bytes per pixel into buffers sized by the expected count,
    // so a mismatch would overrun a row or leave it partly filled.
    if (l.info.output_components != (cmyk ? 4 : static_cast<int>(im.n())))
        throw error_de("JPEG", "número de componentes inesperado");
    if (!cmyk) {
        if (!leer_filas(l, im.pixeles.data(), im.paso()))
            throw error_jpeg(l);
        return im;
    }
    // Four inks per pixel do not fit in the three-byte Rgb image, so they are read into a buffer
    // of their own.
    std::vector<uint8_t> tintas(static_cast<size_t>(im.ancho) * im.alto * 4);
    if (!leer_filas(l, tintas.data(), static_cast<size_t>(im.ancho) * 4))
        throw error_jpeg(l);
    cmyk_a_rgb(im, tintas, l.info.saw_Adobe_marker);
    return im;
}

} // namespace detalle

namespace {

// Pairs the compressor with the output that jpeg_mem_dest manages. memoria and tamano describe the
// finished file once jpeg_finish_compress has run.
struct EscritorJpeg {
    jpeg_compress_struct info;
    ErrorJpeg error;
    unsigned char *memoria = nullptr;
    unsigned long tamano = 0;
    bool creado = false;

    EscritorJpeg() {
        std::memset(&info, 0, sizeof info);
        info.err = jpeg_std_error(&error.base);
        error.base.error_exit = salir_jpeg;
        error.base.emit_message = [](j_common_ptr, int) {};
        error.mensaje[0] = 0;
    }
    ~EscritorJpeg() {
        if (creado)
            jpeg_destroy_compress(&info);
        std::free(memoria);
    }
    EscritorJpeg(const EscritorJpeg &) = delete;
    EscritorJpeg &operator=(const EscritorJpeg &) = delete;
};

// The order of the settings matters: jpeg_set_defaults picks its values from in_color_space, and
// would overwrite a quality or coding option set before it.
bool comprimir(EscritorJpeg &e, const uint8_t *pixeles, size_t paso, uint32_t ancho, uint32_t alto,
               int componentes, int calidad) {
    if (setjmp(e.error.salto))
        return false;
    jpeg_create_compress(&e.info);
    e.creado = true;
    jpeg_mem_dest(&e.info, &e.memoria, &e.tamano);
    e.info.image_width = ancho;
    e.info.image_height = alto;
    e.info.input_components = componentes;
    e.info.in_color_space = componentes == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&e.info);
    jpeg_set_quality(&e.info, calidad, TRUE);
    // Huffman tables made for this image: the same pixels in a few per cent fewer bytes.
    e.info.optimize_coding = TRUE;
    jpeg_start_compress(&e.info, TRUE);
    while (e.info.next_scanline < e.info.image_height) {
        // libjpeg's row type is not const, though the compressor only reads the samples.
        JSAMPROW fila = const_cast<JSAMPROW>(pixeles + e.info.next_scanline * paso);
        jpeg_write_scanlines(&e.info, &fila, 1);
    }
    jpeg_finish_compress(&e.info);
    return true;
}

} // namespace

std::vector<uint8_t> codificar_jpeg(const Imagen &im, int calidad) {
    detalle::comprobar_para_codificar(im);
    if (im.ancho > JPEG_MAX_DIMENSION || im.alto > JPEG_MAX_DIMENSION)
        throw Error(
            formatear("la imagen es demasiado grande para JPEG (máximo {} píxeles por lado)",
                      JPEG_MAX_DIMENSION));
    // JPEG has no alpha channel. The converted image is Rgb, so the call recurses just once.
    if (im.canales == Canales::Rgba)
        return codificar_jpeg(convertir(im, Canales::Rgb), calidad);
    EscritorJpeg e;
    if (!comprimir(e, im.pixeles.data(), im.paso(), im.ancho, im.alto, static_cast<int>(im.n()),
                   std::clamp(calidad, 1, 100)))
        throw Error(e.error.mensaje).contexto("no se pudo codificar el JPEG");
    return std::vector<uint8_t>(e.memoria, e.memoria + e.tamano);
}

} // namespace plumara_core::codec
