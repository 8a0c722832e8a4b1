/*
 * Checks the image codec against independent programs and libraries, so that an error shared by
 * its own encoder and decoder does not go unnoticed. Source pictures come from patron;
 * por_archivos passes them through command-line tools such as cwebp, cjpeg and djpeg, while
 * giflib, libjpeg, libpng and a hand-written BMP builder make the files those tools do not.
 * muestras gives one valid file per format, and the recognition, truncation, damage and size-limit
 * tests all start from it. Lossless paths are compared exactly and lossy ones within a tolerance.
 * The external tools have to be runnable for the tests to pass.
 */
#include "motor/codec.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace prueba_codec {

using prueba::error_de;

using namespace plumara_core;
using codec::Canales;
using codec::Formato;
using codec::Imagen;
using prueba::Bytes;

namespace {

// A smooth picture (so JPEG keeps it well) with some detail, in any channel layout.
Imagen patron(uint32_t ancho, uint32_t alto, Canales canales) {
    // Red grows from left to right and green from top to bottom, both ending at exactly 255. The
    // max with 1 avoids dividing by zero when a side is one pixel long. Blue wraps round once x +
    // y reaches 128, which gives large pictures sharp diagonal edges.
    Imagen im;
    im.ancho = ancho;
    im.alto = alto;
    im.canales = canales;
    for (uint32_t y = 0; y < alto; ++y)
        for (uint32_t x = 0; x < ancho; ++x) {
            uint8_t r = static_cast<uint8_t>(x * 255 / std::max(1u, ancho - 1));
            uint8_t g = static_cast<uint8_t>(y * 255 / std::max(1u, alto - 1));
            uint8_t b = static_cast<uint8_t>((x + y) * 2);
            if (canales == Canales::Gris) {
                im.pixeles.push_back(static_cast<uint8_t>((r + g) / 2));
                continue;
            }
            im.pixeles.insert(im.pixeles.end(), {r, g, b});
            // Alpha alternates between 128 and 255 in blocks of 4 × 4 pixels. It is never 0, so
            // the colour of each pixel remains meaningful after a round trip.
            if (canales == Canales::Rgba)
                im.pixeles.push_back((x / 4 + y / 4) % 2 ? 255 : 128);
        }
    return im;
}

// Mean absolute difference per channel value, for lossy formats. A size mismatch is reported as a
// failure, but the common part is still compared, so the loop does not read past the shorter
// buffer. An empty first buffer gives 0.
double error_medio(const Bytes &a, const Bytes &b) {
    EXPECT_EQ(a.size(), b.size());
    double s = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        s += std::abs(int(a[i]) - int(b[i]));
    return a.empty() ? 0 : s / a.size();
}

// The largest single difference; unlike the mean, it exposes one wrong pixel in an otherwise good
// picture.
int diferencia_maxima(const Bytes &a, const Bytes &b) {
    EXPECT_EQ(a.size(), b.size());
    int m = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

prueba::Pnm como_pnm(const Imagen &im) {
    return {im.ancho, im.alto, static_cast<int>(im.n()), im.pixeles};
}

// Runs a netpbm-style converter `programa args… entrada salida`-free: the caller builds argv.
Bytes por_archivos(const std::vector<std::string> &inicio, const Bytes &entrada,
                   const std::string &ext_entrada, const std::vector<std::string> &fin = {},
                   const std::string &ext_salida = "") {
    prueba::CarpetaTemporal t;
    auto e = t / ("entrada." + ext_entrada);
    auto s = t / ("salida." + ext_salida);
    prueba::escribir(e, entrada);
    // The command line is built as `inicio`, input file, `fin`, output file. For cwebp that gives
    // "cwebp -quiet -lossless entrada.pam -o salida.webp". Without an output extension no output
    // path is passed, and what the program prints to standard output is the result, as with djpeg,
    // cjpeg and tiffinfo.
    std::vector<std::string> args = inicio;
    args.push_back(e.string());
    args.insert(args.end(), fin.begin(), fin.end());
    if (!ext_salida.empty())
        args.push_back(s.string());
    auto r = prueba::ejecutar(args);
    EXPECT_EQ(r.estado, 0) << r.errores;
    if (ext_salida.empty())
        return Bytes(r.salida.begin(), r.salida.end());
    return prueba::leer(s);
}

// A JPEG written with libjpeg directly, for colour models our encoder does not produce.
Bytes jpeg_cmyk(uint32_t ancho, uint32_t alto, const uint8_t tinta[4]) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    // libjpeg's standard error handler ends the process on a fatal error, so there is no failure
    // path to deal with here.
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    // A null pointer and size 0 make libjpeg allocate the buffer itself. It may move while it
    // grows, so both variables hold their final values only after jpeg_finish_compress, and the
    // caller has to free the memory.
    unsigned char *memoria = nullptr;
    unsigned long tamano = 0;
    jpeg_mem_dest(&c, &memoria, &tamano);
    c.image_width = ancho;
    c.image_height = alto;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    // The defaults are derived from in_color_space, so that must be set first. For CMYK they keep
    // four components and write the Adobe marker.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    // One row is enough: the picture is a single colour, and the same buffer is handed over until
    // next_scanline, which the library advances, reaches the height.
    std::vector<uint8_t> fila(ancho * 4);
    for (uint32_t x = 0; x < ancho; ++x)
        std::memcpy(&fila[x * 4], tinta, 4);
    while (c.next_scanline < alto) {
        JSAMPROW f = fila.data();
        jpeg_write_scanlines(&c, &f, 1);
    }
    jpeg_finish_compress(&c);
    Bytes r(memoria, memoria + tamano);
    jpeg_destroy_compress(&c);
    free(memoria);
    return r;
}

// Output callback for giflib. UserData is the byte vector given to EGifOpen, and the full count
// must be returned, because giflib takes a shorter one as a write error.
int escribir_gif(GifFileType *g, const GifByteType *d, int n) {
    auto *b = static_cast<Bytes *>(g->UserData);
    b->insert(b->end(), d, d + n);
    return n;
}

// A 4-colour GIF of `ancho` × `alto` whose pixel (x, y) has index (x + 2y) % 4; index 3 is
// transparent when `transparente`. The frame may sit inside a larger screen.
Bytes gif_de_prueba(int ancho, int alto, bool entrelazado, bool transparente, int margen = 0) {
    Bytes salida;
    int error = 0;
    GifFileType *g = EGifOpen(&salida, escribir_gif, &error);
    GifColorType colores[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    ColorMapObject *paleta = GifMakeMapObject(4, colores);
    // Selects GIF89a, the version that has the graphics control extension used for transparency.
    EGifSetGifVersion(g, true);
    // `margen` is added on both sides: a 4 × 4 frame with margin 3 sits at (3, 3) on a 10 × 10
    // screen.
    EGifPutScreenDesc(g, ancho + 2 * margen, alto + 2 * margen, 8, 0, paleta);
    if (transparente) {
        // The last field names index 3 as the transparent one. The extension applies to the image
        // that follows it, so it must be written before the image descriptor.
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, 3};
        GifByteType ext[4];
        size_t n = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    }
    EGifPutImageDesc(g, margen, margen, ancho, alto, entrelazado, nullptr);
    std::vector<int> filas;
    // giflib stores lines in the order they arrive, so an interlaced file needs its rows in pass
    // order. For a height of 11 that is 0, 8, then 4, then 2, 6, 10, then 1, 3, 5, 7, 9.
    if (entrelazado) {
        for (auto [inicio, salto] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = inicio; y < alto; y += salto)
                filas.push_back(y);
    } else {
        for (int y = 0; y < alto; ++y)
            filas.push_back(y);
    }
    std::vector<GifPixelType> fila(ancho);
    for (int y : filas) {
        for (int x = 0; x < ancho; ++x)
            fila[x] = static_cast<GifPixelType>((x + 2 * y) % 4);
        EGifPutLine(g, fila.data(), ancho);
    }
    // Closing writes the end of the file through the callback, so `salida` is complete only after
    // this call. The palette is freed separately because giflib works with its own copy.
    EGifCloseFile(g, &error);
    GifFreeMapObject(paleta);
    return salida;
}

// Writes `v` with its lowest byte first: 0x11223344 becomes 44 33 22 11. The four bytes from `p`
// must already exist, since the vector is not enlarged.
void le32(Bytes &b, size_t p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[p + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP with the given header size, bit depth and compression; `filas` are stored as given
// (bottom-up unless `alto` is negative), each padded to 4 bytes by the caller.
Bytes bmp(uint32_t cabecera, int32_t ancho, int32_t alto, uint16_t bits, uint32_t compresion,
          const Bytes &extra, const Bytes &filas) {
    // The 14-byte file header and the info header start as zeros, and just the fields that matter
    // are filled in. The pixel offset at 10 counts `extra` as well: with a 40-byte header and a
    // 16-byte palette it is 70. A negative height keeps its two's complement bits, which is how
    // BMP marks rows stored from the top. The file size at 2 is written last, once everything has
    // been appended.
    Bytes b(14 + cabecera, 0);
    b[0] = 'B', b[1] = 'M';
    le32(b, 10, static_cast<uint32_t>(14 + cabecera + extra.size()));
    le32(b, 14, cabecera);
    le32(b, 18, static_cast<uint32_t>(ancho));
    le32(b, 22, static_cast<uint32_t>(alto));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    le32(b, 30, compresion);
    b.insert(b.end(), extra.begin(), extra.end());
    b.insert(b.end(), filas.begin(), filas.end());
    le32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

// A valid file of each format, for the damage sweeps.
std::vector<std::pair<std::string, Bytes>> muestras() {
    // All samples measure 40 × 30, and their names must match what codec::nombre returns, because
    // the recognition test compares them. The BMP rows need no padding: 40 × 3 = 120 bytes is
    // already a multiple of 4.
    Imagen rgb = patron(40, 30, Canales::Rgb), rgba = patron(40, 30, Canales::Rgba);
    Bytes webp = por_archivos({"cwebp", "-quiet", "-lossless"},
                              prueba::escribir_pnm(como_pnm(rgba)), "pam", {"-o"}, "webp");
    Bytes filas;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40 * 3; ++x)
            filas.push_back(static_cast<uint8_t>(x + y));
    return {{"PNG", codec::codificar_png(rgba)},        {"JPEG", codec::codificar_jpeg(rgb, 85)},
            {"TIFF", codec::codificar_tiff(rgb)},       {"GIF", gif_de_prueba(40, 30, true, true)},
            {"BMP", bmp(40, 40, 30, 24, 0, {}, filas)}, {"WebP", webp}};
}

} // namespace

TEST(Codec, ReconoceElFormatoPorElContenidoYNoPorElNombre) {
    for (auto &[nombre, datos] : muestras()) {
        SCOPED_TRACE(nombre);
        auto f = codec::reconocer(datos);
        ASSERT_TRUE(f);
        EXPECT_EQ(codec::nombre(*f), nombre);
    }
    // Near misses matter here: "BM" is a signature with no header after it, and "GIF88a" is not a
    // GIF version. Decoding goes through the same recognition, so it must refuse them with the
    // same message.
    for (std::string basura : {"", "%PDF-1.7", "BM", "RIFF\x10\0\0\0WAVE", "GIF88a"}) {
        SCOPED_TRACE(basura);
        Bytes b(basura.begin(), basura.end());
        EXPECT_FALSE(codec::reconocer(b));
        EXPECT_EQ(error_de([&] { codec::decodificar(b); }), "formato de imagen no reconocido");
    }
}

TEST(Codec, PngYTiffDevuelvenLosMismosPixeles) {
    for (Canales c : {Canales::Gris, Canales::Rgb, Canales::Rgba}) {
        SCOPED_TRACE(static_cast<int>(c));
        Imagen im = patron(37, 23, c);
        // zlib levels run from 0 to 9; -3 and 42 check that a level out of range still gives a
        // valid file. The level may change the size but not the pixels.
        for (int nivel : {-3, 0, 1, 6, 9, 42}) {
            auto png = codec::codificar_png(im, nivel);
            Imagen de_png = codec::decodificar(png);
            EXPECT_EQ(de_png.canales, c);
            EXPECT_EQ(de_png.pixeles, im.pixeles) << "nivel " << nivel;
        }
        // TIFF hands alpha back premultiplied, so half-transparent colours may move by one.
        Imagen de_tiff = codec::decodificar(codec::codificar_tiff(im));
        EXPECT_EQ(de_tiff.canales, c);
        EXPECT_EQ(de_tiff.ancho, 37u);
        EXPECT_EQ(de_tiff.alto, 23u);
        // At alpha 128, for example, 101 premultiplies to 51 and comes back as 102 when both steps
        // round.
        EXPECT_LE(diferencia_maxima(de_tiff.pixeles, im.pixeles), 1);
    }
}

TEST(Codec, PngEsValidoParaPngcheckYElNivelCambiaElTamano) {
    Imagen im = patron(300, 200, Canales::Rgb);
    auto rapido = codec::codificar_png(im, 1), guardado = codec::codificar_png(im, 0);
    auto pequeno = codec::codificar_png(im, 9);
    for (const Bytes *b : {&rapido, &guardado, &pequeno}) {
        prueba::CarpetaTemporal t;
        prueba::escribir(t / "a.png", *b);
        auto r = prueba::ejecutar({"pngcheck", (t / "a.png").string()});
        EXPECT_EQ(r.estado, 0) << r.salida;
        EXPECT_NE(r.salida.find("(300x200, 24-bit RGB"), std::string::npos) << r.salida;
    }
    // Level 0 stores the data uncompressed, so the file must exceed the raw 180000 bytes: filter
    // bytes and chunk headers come on top. Together with the next check this shows that the level
    // really reaches the compressor.
    EXPECT_GT(guardado.size(), 300u * 200 * 3);
    EXPECT_LT(pequeno.size(), rapido.size());
}

TEST(Codec, PngDePaginaReduceLosCanalesSinCambiarUnPixel) {
    // RGBA images as PDFium draws them: grey text on white, a colour band, a transparent corner.
    auto rgba = [](bool color, bool transparente) {
        Imagen im = patron(61, 41, Canales::Rgba);
        for (size_t i = 0; i < im.pixeles.size(); i += 4) {
            uint8_t v = im.pixeles[i];
            if (!color)
                im.pixeles[i + 1] = im.pixeles[i + 2] = v;
            im.pixeles[i + 3] = 255;
        }
        if (transparente)
            im.pixeles[3] = 254;
        return im;
    };
    struct Caso {
        const char *nombre;
        Imagen im;
        Canales canales;
        const char *pngcheck;
    };
    const Caso casos[] = {
        {"gris opaca", rgba(false, false), Canales::Gris, "(61x41, 8-bit grayscale"},
        {"color opaca", rgba(true, false), Canales::Rgb, "(61x41, 24-bit RGB"},
        {"un píxel no opaco", rgba(true, true), Canales::Rgba, "(61x41, 32-bit RGB+alpha"},
        {"ya en RGB", patron(61, 41, Canales::Rgb), Canales::Rgb, "(61x41, 24-bit RGB"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        for (int nivel : {0, 1, 6}) {
            auto png = codec::codificar_png_pagina(c.im, nivel);
            Imagen leida = codec::decodificar(png);
            EXPECT_EQ(leida.canales, c.canales);
            // Converting the reduced picture back to its original layout must restore the exact
            // bytes. This works for the grey and RGB reductions because conversion to RGBA fills
            // alpha with 255.
            EXPECT_EQ(codec::convertir(leida, c.im.canales).pixeles, c.im.pixeles);
            prueba::CarpetaTemporal t;
            prueba::escribir(t / "p.png", png);
            auto r = prueba::ejecutar({"pngcheck", (t / "p.png").string()});
            EXPECT_EQ(r.estado, 0) << r.salida;
            EXPECT_NE(r.salida.find(c.pngcheck), std::string::npos) << r.salida;
        }
    }
}

TEST(Codec, JpegPropioLoLeeDjpegComoElDecodificador) {
    for (Canales c : {Canales::Gris, Canales::Rgb, Canales::Rgba}) {
        SCOPED_TRACE(static_cast<int>(c));
        Imagen im = patron(64, 48, c);
        auto jpeg = codec::codificar_jpeg(im, 92);
        auto cab = codec::leer_cabecera_jpeg(jpeg);
        EXPECT_EQ(cab.ancho, 64u);
        EXPECT_EQ(cab.alto, 48u);
        EXPECT_FALSE(cab.progresivo);
        // JPEG has no alpha, so an RGBA picture is written as RGB. The numeric value of Canales is
        // its number of channels, which is why it can be compared with the component count.
        auto esperado = c == Canales::Gris ? Canales::Gris : Canales::Rgb;
        EXPECT_EQ(cab.componentes, static_cast<int>(esperado));

        Imagen propio = codec::decodificar(jpeg);
        auto djpeg = prueba::leer_pnm(por_archivos({"djpeg", "-pnm"}, jpeg, "jpg"));
        EXPECT_EQ(propio.canales, esperado);
        EXPECT_EQ(djpeg.ancho, 64u);
        EXPECT_EQ(djpeg.canales, static_cast<int>(esperado));
        // Two JPEG decoders may round differently, so up to 2 levels per value are accepted. The
        // comparison with the source is looser, a mean below 3, since it includes the loss of
        // compression itself.
        EXPECT_LE(diferencia_maxima(propio.pixeles, djpeg.pixeles), 2);
        EXPECT_LT(error_medio(propio.pixeles, codec::convertir(im, esperado).pixeles), 3.0);
    }
}

TEST(Codec, JpegDeCjpegYSuCabecera) {
    Imagen im = patron(50, 40, Canales::Rgb);
    auto ppm = prueba::escribir_pnm(como_pnm(im));
    struct Caso {
        std::vector<std::string> opciones;
        bool progresivo;
    };
    // The same picture is written as baseline and as progressive, to check that the header reader
    // tells them apart and that both decode.
    for (const auto &caso :
         {Caso{{"-quality", "95"}, false}, Caso{{"-quality", "95", "-progressive"}, true}}) {
        SCOPED_TRACE(caso.progresivo);
        std::vector<std::string> args = {"cjpeg"};
        args.insert(args.end(), caso.opciones.begin(), caso.opciones.end());
        auto jpeg = por_archivos(args, ppm, "ppm");
        auto cab = codec::leer_cabecera_jpeg(jpeg);
        EXPECT_EQ(cab.progresivo, caso.progresivo);
        EXPECT_EQ(cab.color, codec::ColorJpeg::Rgb);
        Imagen de = codec::decodificar(jpeg);
        EXPECT_EQ(de.canales, Canales::Rgb);
        EXPECT_LT(error_medio(de.pixeles, im.pixeles), 3.0);
    }
}

TEST(Codec, JpegCmykDeAdobeSeConvierteARgb) {
    // Adobe writes inverted inks: stored 255 is no ink. Magenta and yellow at full give red.
    const uint8_t guardado[4] = {255, 0, 0, 255};
    auto jpeg = jpeg_cmyk(16, 16, guardado);
    auto cab = codec::leer_cabecera_jpeg(jpeg);
    EXPECT_EQ(cab.componentes, 4);
    EXPECT_EQ(cab.color, codec::ColorJpeg::Cmyk);
    Imagen im = codec::decodificar(jpeg);
    ASSERT_EQ(im.canales, Canales::Rgb);
    // The fill is uniform, so every pixel must be red; the margin of 5 leaves room for the
    // rounding of JPEG compression.
    for (size_t i = 0; i < im.pixeles.size(); i += 3) {
        EXPECT_GE(im.pixeles[i], 250);
        EXPECT_LE(im.pixeles[i + 1], 5);
        EXPECT_LE(im.pixeles[i + 2], 5);
    }
}

TEST(Codec, TiffPropioSegunTiffinfo) {
    for (Canales c : {Canales::Gris, Canales::Rgb, Canales::Rgba}) {
        SCOPED_TRACE(static_cast<int>(c));
        // The file is judged by tiffinfo and not by our own decoder, so a header that just our
        // code understands would fail here.
        auto tiff = codec::codificar_tiff(patron(33, 21, c));
        auto info = prueba::como_texto(por_archivos({"tiffinfo"}, tiff, "tif"));
        EXPECT_NE(info.find("Image Width: 33 Image Length: 21"), std::string::npos) << info;
        EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
        EXPECT_NE(info.find("Samples/Pixel: " + std::to_string(static_cast<int>(c))),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
    }
}

TEST(Codec, WebpDeCwebp) {
    for (Canales c : {Canales::Rgb, Canales::Rgba}) {
        SCOPED_TRACE(static_cast<int>(c));
        Imagen im = patron(45, 31, c);
        auto pnm = prueba::escribir_pnm(como_pnm(im));
        // PPM cannot hold an alpha channel, so RGBA pictures go through PAM.
        auto ext = c == Canales::Rgb ? "ppm" : "pam";
        auto sin_perdida = por_archivos({"cwebp", "-quiet", "-lossless"}, pnm, ext, {"-o"}, "webp");
        Imagen de = codec::decodificar(sin_perdida);
        EXPECT_EQ(de.canales, c);
        // Exact equality is possible because patron has no fully transparent pixels; cwebp is free
        // to change the colour hidden under those unless told otherwise. For the lossy file below,
        // just layout and size are checked.
        EXPECT_EQ(de.pixeles, im.pixeles);
        auto con_perdida = por_archivos({"cwebp", "-quiet", "-q", "90"}, pnm, ext, {"-o"}, "webp");
        de = codec::decodificar(con_perdida);
        EXPECT_EQ(de.canales, c);
        EXPECT_EQ(de.ancho, 45u);
        EXPECT_EQ(de.alto, 31u);
    }
}

TEST(Codec, GifPrimerFotogramaConTransparenciaYEntrelazado) {
    const uint8_t colores[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    for (bool entrelazado : {false, true})
        for (bool transparente : {false, true}) {
            SCOPED_TRACE(testing::Message() << entrelazado << transparente);
            Imagen im = codec::decodificar(gif_de_prueba(13, 11, entrelazado, transparente));
            ASSERT_EQ(im.canales, transparente ? Canales::Rgba : Canales::Rgb);
            ASSERT_EQ(im.ancho, 13u);
            for (uint32_t y = 0; y < 11; ++y)
                for (uint32_t x = 0; x < 13; ++x) {
                    // Recomputes the palette index that gif_de_prueba wrote at this position. Rows
                    // placed in the wrong order by the interlacing would give other indices here.
                    int i = (x + 2 * y) % 4;
                    const uint8_t *p = &im.pixeles[(y * 13 + x) * im.n()];
                    if (transparente) {
                        EXPECT_EQ(p[3], i == 3 ? 0 : 255);
                        // The colour of a transparent pixel is left unchecked. For the others, red
                        // and blue together already tell the four palette colours apart.
                        if (i == 3)
                            continue;
                    }
                    ASSERT_EQ(p[0], colores[i][0]) << x << "," << y;
                    ASSERT_EQ(p[2], colores[i][2]) << x << "," << y;
                }
        }
    // The screen around a smaller frame is transparent.
    Imagen marco = codec::decodificar(gif_de_prueba(4, 4, false, false, 3));
    EXPECT_EQ(marco.ancho, 10u);
    EXPECT_EQ(marco.canales, Canales::Rgba);
    EXPECT_EQ(marco.pixeles[3], 0);
    EXPECT_EQ(marco.pixeles[(3 * 10 + 3) * 4 + 3], 255);
}

TEST(Codec, BmpDeCadaProfundidad) {
    struct Caso {
        std::string nombre;
        Bytes archivo;
        Canales canales;
        Bytes esperado; // 2 × 2, top row first
    };
    // Bottom-up rows: the last stored row is the top one.
    const Bytes rojo_verde_azul_blanco = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // Entries are stored as blue, green, red and an unused byte, so these are red, green, blue and
    // white, indices 0 to 3.
    const Bytes paleta = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    // Red, green, blue and alpha masks as little-endian 32-bit values: 00ff0000, 0000ff00,
    // 000000ff and ff000000. A pixel is therefore stored as B, G, R, A.
    const Bytes mascaras_alfa = {0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0, 0, 0, 0, 0xff};
    // Rows are padded to 4 bytes: two 24-bit pixels take 6 bytes plus 2 zeros. In the 1-bit case
    // the highest bit is the leftmost pixel, so 0x80 is indices 1, 0, green then red. In 555
    // format 0x7c00 is red, and a full 5-bit value of 31 must widen to 255. In the last case alpha
    // is 0 in every pixel; that is taken as a file without alpha, so the result is opaque RGB and
    // not an invisible picture.
    std::vector<Caso> casos = {
        {"24 bits de abajo arriba",
         bmp(40, 2, 2, 24, 0, {}, {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}),
         Canales::Rgb, rojo_verde_azul_blanco},
        {"24 bits de arriba abajo",
         bmp(40, 2, -2, 24, 0, {}, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}),
         Canales::Rgb, rojo_verde_azul_blanco},
        {"8 bits con paleta", bmp(40, 2, 2, 8, 0, paleta, {2, 3, 0, 0, 0, 1, 0, 0}), Canales::Rgb,
         rojo_verde_azul_blanco},
        {"1 bit",
         bmp(40, 2, 2, 1, 0, Bytes(paleta.begin(), paleta.begin() + 8),
             {0x40, 0, 0, 0, 0x80, 0, 0, 0}),
         Canales::Rgb,
         {0, 255, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0}},
        {"16 bits 555",
         bmp(40, 2, 2, 16, 0, {}, {0x1f, 0, 0xe0, 0x03, 0, 0x7c, 0xff, 0x7f}),
         Canales::Rgb,
         {255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0}},
        {"32 bits con máscara de alfa",
         bmp(40, 2, 2, 32, 6, mascaras_alfa,
             {0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0, 255, 255, 255, 255}),
         Canales::Rgba,
         {0, 0, 255, 0, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 128}},
        {"32 bits con alfa a cero es opaco", bmp(40, 2, 2, 32, 6, mascaras_alfa, Bytes(16, 0)),
         Canales::Rgb, Bytes(12, 0)},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        Imagen im = codec::decodificar(c.archivo);
        EXPECT_EQ(im.ancho, 2u);
        EXPECT_EQ(im.alto, 2u);
        EXPECT_EQ(im.canales, c.canales);
        EXPECT_EQ(im.pixeles, c.esperado);
    }
    // Compression 1 is RLE for 8-bit images. It gets a message of its own, so the user learns that
    // the variant is unsupported and not that the file is damaged.
    EXPECT_EQ(error_de([&] { codec::decodificar(bmp(40, 2, 2, 8, 1, paleta, Bytes(8, 0))); }),
              "los BMP comprimidos con RLE no se pueden leer");
}

TEST(Codec, Png16BitsSeReduceAOcho) {
    // libpng's simplified writer makes 16-bit linear files; black and white survive exactly.
    png_image p;
    // libpng's simplified API expects the structure zeroed and its version set before the first
    // call.
    std::memset(&p, 0, sizeof p);
    p.version = PNG_IMAGE_VERSION;
    p.width = 2;
    p.height = 1;
    p.format = PNG_FORMAT_LINEAR_RGB;
    const uint16_t pixeles[6] = {0, 0, 0, 65535, 65535, 65535};
    png_alloc_size_t tamano = 0;
    // With a null buffer the call just computes the size; the second call writes into a buffer of
    // that size.
    ASSERT_TRUE(png_image_write_to_memory(&p, nullptr, &tamano, 0, pixeles, 0, nullptr));
    Bytes png(tamano);
    ASSERT_TRUE(png_image_write_to_memory(&p, png.data(), &tamano, 0, pixeles, 0, nullptr));
    Imagen im = codec::decodificar(png);
    EXPECT_EQ(im.canales, Canales::Rgb);
    EXPECT_EQ(im.pixeles, (Bytes{0, 0, 0, 255, 255, 255}));
}

TEST(Codec, ConvertirEntreCanales) {
    Imagen rgba;
    rgba.ancho = 2, rgba.alto = 1, rgba.canales = Canales::Rgba;
    rgba.pixeles = {255, 0, 0, 10, 0, 0, 255, 255};
    struct Caso {
        Canales de, a;
        Bytes esperado;
    };
    // The grey source for the last two cases is itself a conversion result, so an error in grey
    // weighting would show in those as well.
    Imagen gris = codec::convertir(rgba, Canales::Gris);
    // Alpha is dropped and not blended: the red pixel with alpha 10 stays 255, 0, 0. Grey uses the
    // usual luma weights: 0.299 × 255 gives 76 for red and 0.114 × 255 gives 29 for blue. Going
    // from grey to RGBA sets alpha to 255.
    const Caso casos[] = {
        {Canales::Rgba, Canales::Rgb, {255, 0, 0, 0, 0, 255}},
        {Canales::Rgba, Canales::Gris, {76, 29}},
        {Canales::Gris, Canales::Rgba, {76, 76, 76, 255, 29, 29, 29, 255}},
        {Canales::Gris, Canales::Rgb, {76, 76, 76, 29, 29, 29}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::Message() << int(c.de) << " -> " << int(c.a));
        Imagen r = codec::convertir(c.de == Canales::Rgba ? rgba : gris, c.a);
        EXPECT_EQ(r.canales, c.a);
        EXPECT_EQ(r.pixeles, c.esperado);
    }
    // A 2 × 1 RGBA image needs 8 bytes and this one has 7. Both conversion and encoding must
    // notice before they read the pixels.
    Imagen mala = rgba;
    mala.pixeles.pop_back();
    EXPECT_EQ(error_de([&] { codec::convertir(mala, Canales::Rgb); }),
              "la imagen no es coherente con su tamaño");
    EXPECT_EQ(error_de([&] { codec::codificar_png(mala); }),
              "la imagen no es coherente con su tamaño");
}

TEST(Codec, RecortarCopiaElRectangulo) {
    Imagen im = patron(10, 8, Canales::Rgb);
    // The arguments are x, y, width and height, so pixel (0, 0) of the crop is pixel (3, 2) of the
    // source.
    Imagen r = codec::recortar(im, 3, 2, 4, 5);
    ASSERT_EQ(r.ancho, 4u);
    ASSERT_EQ(r.alto, 5u);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(r.pixeles[(y * 4 + x) * 3 + c],
                          im.pixeles[((y + 2) * 10 + x + 3) * 3 + c]);
    EXPECT_EQ(codec::recortar(im, 0, 0, 10, 8).pixeles, im.pixeles);
    // Columns 7 to 10 would be needed and the last one is 9. The crop is refused rather than
    // shortened, while one that covers the whole image exactly is allowed.
    EXPECT_EQ(error_de([&] { codec::recortar(im, 7, 0, 4, 1); }),
              "el recorte 4 × 1 en (7, 0) se sale de la imagen de 10 × 8");
    EXPECT_EQ(error_de([&] { codec::recortar(im, 0, 0, 0, 1); }), "el recorte está vacío");
}

TEST(Codec, DatosTruncadosFallanConUnErrorClaro) {
    for (auto &[nombre, datos] : muestras()) {
        SCOPED_TRACE(nombre);
        // The whole sample must decode first; otherwise the failures below would prove nothing
        // about truncation.
        ASSERT_NO_THROW(codec::decodificar(datos));
        // The cuts fall inside the signature or header, halfway, and 40 bytes before the end. Each
        // sample must be longer than 40 bytes, because the subtraction is unsigned.
        for (size_t largo : {size_t{8}, size_t{30}, datos.size() / 2, datos.size() - 40}) {
            SCOPED_TRACE(largo);
            Bytes corto(datos.begin(), datos.begin() + largo);
            std::string e = error_de([&] { codec::decodificar(corto); });
            // A cut file must be refused, not returned as a picture with its missing rows blank.
            EXPECT_FALSE(e.empty()) << "decodificó un archivo truncado";
            EXPECT_EQ(e.find("excepción ajena"), std::string::npos) << e;
        }
    }
}

TEST(Codec, BytesAlteradosNoRompenNada) {
    // The fixed seed makes each run damage the same bytes, so a failure can be reproduced. The
    // sequence also depends on the order and sizes of the samples.
    std::mt19937 azar(12345);
    for (auto &[nombre, datos] : muestras()) {
        SCOPED_TRACE(nombre);
        for (int vuelta = 0; vuelta < 300; ++vuelta) {
            Bytes b = datos;
            int cambios = 1 + static_cast<int>(azar() % 4);
            for (int k = 0; k < cambios; ++k)
                b[azar() % b.size()] = static_cast<uint8_t>(azar());
            // Damage may go unnoticed or raise our own Error, and both are accepted. Any other
            // exception escapes the catch and fails the test, and a picture that does decode must
            // have as many pixel bytes as its size requires.
            try {
                Imagen im = codec::decodificar(b);
                EXPECT_TRUE(im.coherente());
            } catch (const Error &) {
            }
        }
    }
}

// Takes valid files and enlarges just the dimensions in their headers, so the size limit is the
// reason for refusal and not some other defect.
TEST(Codec, TamanoDesmesuradoSeRechazaAntesDeReservar) {
    const std::string grande = "la imagen es demasiado grande";
    auto muestra = muestras();
    auto de = [&](const std::string &n) {
        for (auto &[nombre, datos] : muestra)
            if (nombre == n)
                return datos;
        return Bytes{};
    };
    auto be32 = [](Bytes &b, size_t p, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[p + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };

    Bytes png = de("PNG"); // IHDR data at 16, its CRC at 29
    be32(png, 16, 60000);
    be32(png, 20, 60000);
    // The CRC covers the chunk type and its 13 data bytes, 17 in all from position 12. Without
    // recomputing it, the file would be rejected as damaged before its size was looked at.
    be32(png, 29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));

    Bytes jpeg = de("JPEG");
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) { // SOF0: length, precision, height, width
            // Both sides become 0xfefe, that is 65278. This stays below libjpeg's own limit of
            // 65500, so the refusal has to come from our check.
            jpeg[i + 5] = jpeg[i + 6] = jpeg[i + 7] = jpeg[i + 8] = 0xfe;
            break;
        }

    Bytes gif = de("GIF"); // logical screen and first frame
    // The screen width is at 6 and the height at 8, 16 bits each, so both become 65535.
    for (size_t p : {size_t{6}, size_t{8}})
        gif[p] = gif[p + 1] = 0xff;
    Bytes bmp = de("BMP");
    le32(bmp, 18, 50000);
    le32(bmp, 22, 50000);

    // WebP lossless: 14 bits of width - 1 and height - 1 after the 0x2f signature at 20.
    Bytes webp = de("WebP");
    // The width takes byte 21 and the low 6 bits of 22; the height takes the other 2 bits, byte 23
    // and the low 4 bits of 24. With all 28 bits set both sides are 16384. The high half of byte
    // 24 holds the alpha flag and the version, so it must be kept.
    webp[21] = 0xff, webp[22] = 0xff, webp[23] = 0xff, webp[24] = (webp[24] & 0xf0) | 0x0f;

    // TIFF: the first directory's width and length entries become LONG 70000.
    Bytes tiff = de("TIFF");
    // The offset of the directory is at byte 4, lowest byte first. The directory starts with a
    // 2-byte entry count, followed by entries of 12 bytes: tag, type, count and value.
    uint32_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | tiff[7] << 24;
    uint16_t entradas = tiff[ifd] | tiff[ifd + 1] << 8;
    for (uint16_t k = 0; k < entradas; ++k) {
        size_t e = ifd + 2 + 12 * k;
        uint16_t etiqueta = tiff[e] | tiff[e + 1] << 8;
        // Tags 256 and 257 are width and length. The type is set to 4, LONG, because 70000 does
        // not fit in a 16-bit SHORT.
        if (etiqueta == 256 || etiqueta == 257) {
            tiff[e + 2] = 4, tiff[e + 3] = 0;
            le32(tiff, e + 8, 70000);
        }
    }

    for (auto &[nombre, b] : std::vector<std::pair<std::string, Bytes>>{{"PNG", png},
                                                                        {"JPEG", jpeg},
                                                                        {"GIF", gif},
                                                                        {"BMP", bmp},
                                                                        {"WebP", webp},
                                                                        {"TIFF", tiff}}) {
        SCOPED_TRACE(nombre);
        std::string e = error_de([&] { codec::decodificar(b); });
        // Searching backwards from position 0 checks that the message starts with this text; the
        // sizes that follow differ from format to format.
        EXPECT_EQ(e.rfind(grande, 0), 0u) << e;
    }
    // A lower cap applies the same way.
    std::string e = error_de([&] { codec::decodificar(de("PNG"), 100); });
    EXPECT_EQ(e, "la imagen es demasiado grande (40 × 30 píxeles; el máximo es 100 píxeles)");
}

} // namespace prueba_codec
