// New documents through the headless driver, checked with qpdf, pdfinfo and pdfimages.

#include "motor/codec.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace prueba_crear {

using plumara_app_lib::Json;
using prueba::error;
using prueba::ok;
using prueba::Ordenes;
namespace fs = std::filesystem;
namespace codec = plumara_core::codec;

namespace {

// Pixel (x, y) differs in every channel from its neighbours, so a swapped channel or row shows.
codec::Imagen imagen(uint32_t ancho, uint32_t alto, codec::Canales canales) {
    // Values wrap at 256: channel 1 of pixel (1, 2) is 7 + 26 + 60 = 93, while channel 0 of pixel
    // (40, 0) is 280 - 256 = 24. The result depends on the arguments alone, so a second call gives
    // the same pixels to compare with.
    codec::Imagen im{ancho, alto, canales, {}};
    im.pixeles.resize(im.paso() * alto);
    for (uint32_t y = 0; y < alto; ++y)
        for (uint32_t x = 0; x < ancho; ++x)
            for (size_t c = 0; c < im.n(); ++c)
                im.pixeles[y * im.paso() + x * im.n() + c] =
                    static_cast<uint8_t>(x * 7 + y * 13 + c * 60);
    return im;
}

// A 24-bit BMP, rows bottom-up and padded to 4 bytes; it may announce a size it does not hold.
prueba::Bytes bmp(const codec::Imagen &im, int32_t ancho, int32_t alto) {
    // The stride comes from the announced width, not from the image: 25 pixels take 75 bytes,
    // rounded up to 76. `im` must be RGB, since the loops below step 3 bytes per pixel, and
    // `ancho` must not be less than its real width, or the resize after each row would cut pixels
    // off.
    const uint32_t paso = (static_cast<uint32_t>(ancho) * 3 + 3) & ~3u;
    prueba::Bytes b;
    auto u16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    // Little-endian, low half first: 54 is written as the bytes 54, 0, 0, 0.
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    b.push_back('B'), b.push_back('M');
    u32(54 + paso * im.alto), u32(0), u32(54);
    u32(40), u32(ancho), u32(alto), u16(1), u16(24), u32(0), u32(paso * im.alto), u32(2835),
        u32(2835), u32(0), u32(0);
    // The test comes before the decrement, so the unsigned counter runs from alto - 1 down to 0
    // and stops without wrapping round.
    for (uint32_t y = im.alto; y-- > 0;) {
        for (uint32_t x = 0; x < im.ancho; ++x) {
            const uint8_t *p = &im.pixeles[y * im.paso() + x * 3];
            // BMP keeps a pixel as blue, green, red, hence the reversed order.
            b.insert(b.end(), {p[2], p[1], p[0]});
        }
        b.resize(b.size() + paso - im.ancho * 3);
    }
    return b;
}

// "w x h pts" of every page, by pdfinfo.
std::vector<std::string> tamanos(const fs::path &pdf) {
    // pdfinfo gives a size line for each page only when it is handed a page range; a last page
    // beyond the end is cut to the real count.
    auto s = prueba::ejecutar({"pdfinfo", "-f", "1", "-l", "9999", pdf.string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    std::vector<std::string> r;
    std::istringstream lineas(s.salida);
    for (std::string l; std::getline(lineas, l);) {
        auto p = l.find(" size:");
        // Both conditions are needed: the "File size:" line also contains " size:", and other
        // per-page lines, such as the rotation, also start with "Page ".
        if (l.rfind("Page ", 0) == 0 && p != std::string::npos) {
            // The 6 skips " size:" itself. Splitting into words and joining them with single
            // spaces removes pdfinfo's column padding, so the tests can compare plain text.
            auto w = prueba::palabras(l.substr(p + 6));
            std::string junto;
            for (const auto &x : w)
                junto += (junto.empty() ? "" : " ") + x;
            r.push_back(junto);
        }
    }
    return r;
}

// The rows of `pdfimages -list` after its header, each as its words.
std::vector<std::vector<std::string>> lista_imagenes(const fs::path &pdf) {
    auto s = prueba::ejecutar({"pdfimages", "-list", pdf.string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    std::vector<std::vector<std::string>> r;
    std::istringstream lineas(s.salida);
    std::string l;
    // Two lines are dropped because the header is a row of titles followed by a row of dashes.
    std::getline(lineas, l), std::getline(lineas, l);
    while (std::getline(lineas, l))
        r.push_back(prueba::palabras(l));
    return r;
}

// One driver together with the folder its files live in. The folder is declared first, so it is
// destroyed last, after the driver that may still refer to files inside it.
struct Sesion {
    prueba::CarpetaTemporal t;
    Ordenes o;
    std::string ruta(const std::string &nombre, std::span<const uint8_t> datos) {
        prueba::escribir(t / nombre, datos);
        return (t / nombre).string();
    }
    // Saves document `id` and checks the file with qpdf.
    fs::path guardado(uint32_t id) {
        // The id is part of the name, so documents saved in the same session do not overwrite one
        // another.
        const fs::path destino = t / ("guardado" + std::to_string(id) + ".pdf");
        ok(o("guardar", {{"id", id}, {"ruta", destino.string()}}));
        EXPECT_EQ(prueba::qpdf_check(prueba::leer(destino)), 0);
        return destino;
    }
};

} // namespace

TEST(CrearOrdenes, EnBlancoTomaElTamanoNormalizadoOElExacto) {
    Sesion s;
    struct Caso {
        float ancho, alto;
        std::string pdfinfo;
    };
    // 595.3 × 841.9 is snapped to the exact A4 size in either orientation, while 595 × 842 is kept
    // as given. pdfinfo labels both as A4, so it is the numbers in front of the label that tell
    // the two results apart.
    const Caso casos[] = {
        {595.3f, 841.9f, "595.276 x 841.89 pts (A4)"},
        {841.9f, 595.3f, "841.89 x 595.276 pts (A4)"},
        {595, 842, "595 x 842 pts (A4)"},
        {842, 595, "842 x 595 pts (A4)"},
        {612, 792, "612 x 792 pts (letter)"},
        {300, 200, "300 x 200 pts"},
    };
    uint32_t id = 0;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.pdfinfo);
        auto info = ok(s.o("crear_en_blanco", {{"ancho", c.ancho}, {"alto", c.alto}}));
        // Ids run on from 1 within a session, one for each document created.
        EXPECT_EQ(info["id"], ++id);
        EXPECT_EQ(info["nombre"], "Sin título.pdf");
        EXPECT_EQ(info["ruta"], nullptr);
        EXPECT_EQ(info["revision"], 1);
        // A new document counts as modified from its first revision, because it exists in no file
        // yet, although there is nothing to undo.
        EXPECT_EQ(info["modificado"], true);
        EXPECT_EQ(info["deshacer"], nullptr);
        EXPECT_EQ(info["paginas"].size(), 1u);
        auto pdf = s.guardado(id);
        EXPECT_EQ(tamanos(pdf), std::vector<std::string>{c.pdfinfo});
        EXPECT_TRUE(lista_imagenes(pdf).empty());
    }
}

TEST(CrearOrdenes, EnBlancoRechazaTamanosImposibles) {
    Sesion s;
    // One side is wrong in each pair and the other is a valid 100, so both sides are checked
    // separately. 14401 is one point past the limit, and 1e30 is a huge value that still fits in a
    // float.
    for (auto [ancho, alto] :
         std::vector<std::pair<Json, Json>>{{0, 100}, {100, -1}, {14401, 100}, {100, 1e30}}) {
        SCOPED_TRACE(ancho.dump() + " x " + alto.dump());
        EXPECT_EQ(error(s.o("crear_en_blanco", {{"ancho", ancho}, {"alto", alto}})),
                  "el ancho y el alto de la página deben ser mayores que 0 y no pasar de 14400 "
                  "puntos");
    }
    // A missing argument is refused while the arguments are read, before the size check. Only the
    // start of the message is compared; rfind with position 0 acts as a "starts with".
    EXPECT_EQ(error(s.o("crear_en_blanco", {{"ancho", 100}}))
                  .rfind("invalid args `alto` for command `crear_en_blanco`", 0),
              0u);
    EXPECT_EQ(error(s.o("crear_desde_imagenes", {{"rutas", "a.png"}}))
                  .rfind("invalid args `rutas` for command `crear_desde_imagenes`", 0),
              0u);
    // Nothing was registered: the first document takes id 1.
    EXPECT_EQ(ok(s.o("crear_en_blanco", {{"ancho", 100}, {"alto", 100}}))["id"], 1);
}

// Each image fills a page of its own, in order, with its pixels unchanged.
TEST(CrearOrdenes, DesdeImagenesUnaPaginaPorImagen) {
    Sesion s;
    // The three images differ in size, so a page in the wrong place shows up in the size list as
    // well as in the pixels.
    const auto gris = imagen(40, 30, codec::Canales::Gris);
    const auto rgb = imagen(25, 17, codec::Canales::Rgb);
    const auto rgba = imagen(12, 9, codec::Canales::Rgba);
    const auto p_gris = s.ruta("gris.png", codec::codificar_png(gris));
    const auto p_rgba = s.ruta("alfa.PNG", codec::codificar_png(rgba));
    const auto p_tif = s.ruta("color.tiff", codec::codificar_tiff(rgb));
    const auto p_bmp = s.ruta("color.bmp", bmp(rgb, 25, 17));

    // The grey image is given twice, first and last, and must produce two pages: repeated paths
    // are not merged.
    auto info =
        ok(s.o("crear_desde_imagenes", {{"rutas", {p_gris, p_tif, p_rgba, p_bmp, p_gris}}}));
    EXPECT_EQ(info["nombre"], "Imágenes.pdf");
    EXPECT_EQ(info["ruta"], nullptr);
    EXPECT_EQ(info["modificado"], true);
    ASSERT_EQ(info["paginas"].size(), 5u);
    // Pixels are laid out at 150 per inch: 40 × 72 / 150 = 19.2 points wide and 30 × 72 / 150 =
    // 14.4 high.
    EXPECT_FLOAT_EQ(info["paginas"][0]["ancho"].get<float>(), 40 * 72 / 150.0f);
    EXPECT_FLOAT_EQ(info["paginas"][0]["alto"].get<float>(), 30 * 72 / 150.0f);

    auto pdf = s.guardado(info["id"]);
    EXPECT_EQ(tamanos(pdf),
              (std::vector<std::string>{"19.2 x 14.4 pts", "12 x 8.16 pts", "5.76 x 4.32 pts",
                                        "12 x 8.16 pts", "19.2 x 14.4 pts"}));
    // page, width, height, colour space of each image; the alpha channel is a soft mask.
    std::vector<std::vector<std::string>> esperado = {
        {"1", "image", "40", "30", "index"}, {"2", "image", "25", "17", "rgb"},
        {"3", "image", "12", "9", "rgb"},    {"3", "smask", "12", "9", "gray"},
        {"4", "image", "25", "17", "rgb"},   {"5", "image", "40", "30", "index"}};
    auto lista = lista_imagenes(pdf);
    // Fatal on purpose: the loop indexes both lists with the same counter.
    ASSERT_EQ(lista.size(), esperado.size());
    for (size_t i = 0; i < lista.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(lista[i].size(), 6u);
        // Column 1, the running number pdfimages assigns, is skipped; the other five are page,
        // type, width, height and colour.
        EXPECT_EQ((std::vector<std::string>{lista[i][0], lista[i][2], lista[i][3], lista[i][4],
                                            lista[i][5]}),
                  esperado[i]);
    }

    // The pixels as pdfimages writes them back (PPM): exactly the decoded ones (grey is
    // stored through a grey palette, which pdfimages writes as RGB).
    const auto gris_rgb = codec::convertir(gris, codec::Canales::Rgb);
    auto salida = prueba::ejecutar({"pdfimages", pdf.string(), (s.t / "img").string()});
    ASSERT_EQ(salida.estado, 0) << salida.errores;
    auto alfa = imagen(12, 9, codec::Canales::Rgba);
    auto solo_rgb = codec::convertir(alfa, codec::Canales::Rgb);
    // The soft mask is read back as a PPM with three equal channels, so each alpha byte, found at
    // offsets 3, 7, 11 and so on, is expected three times.
    std::vector<uint8_t> mascara;
    for (size_t i = 3; i < alfa.pixeles.size(); i += 4)
        mascara.insert(mascara.end(), 3, alfa.pixeles[i]);
    // The file numbers follow the listing above: the RGBA image takes two of them, 002 for its
    // colours and 003 for its mask, which moves the BMP to 004.
    const std::pair<const char *, const std::vector<uint8_t> *> pixeles[] = {
        {"img-000.ppm", &gris_rgb.pixeles}, {"img-001.ppm", &rgb.pixeles},
        {"img-002.ppm", &solo_rgb.pixeles}, {"img-003.ppm", &mascara},
        {"img-004.ppm", &rgb.pixeles},      {"img-005.ppm", &gris_rgb.pixeles}};
    for (auto [nombre, esperados] : pixeles) {
        SCOPED_TRACE(nombre);
        auto pnm = prueba::leer_pnm(prueba::leer(s.t / nombre));
        EXPECT_EQ(pnm.pixeles, *esperados);
    }
}

TEST(CrearOrdenes, DesdeImagenesNombraYMideLaPagina) {
    Sesion s;
    struct Caso {
        std::string archivo;
        uint32_t ancho, alto;
        std::string nombre, pdfinfo;
    };
    // At 0.48 points per pixel, 1240 × 1754 gives 595.2 × 841.92. The 2480-pixel image would be
    // 1190.4 wide, so it is reduced to 1190 and its height shrinks in proportion: 1000 × 1190 /
    // 2480 = 479.839. Only the last extension is replaced in the document's name, so
    // "punto.webp.png" becomes "punto.webp.pdf".
    const Caso casos[] = {
        {"Foto.JPG", 40, 20, "Foto.pdf", "19.2 x 9.6 pts"},
        {"escaneo.tif", 1240, 1754, "escaneo.pdf", "595.2 x 841.92 pts (A4)"},
        {"ancha.png", 2480, 1000, "ancha.pdf", "1190 x 479.839 pts"},
        {"justa.png", 2000, 1000, "justa.pdf", "960 x 480 pts"},
        {"punto.webp.png", 1, 1, "punto.webp.pdf", "0.48 x 0.48 pts"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.archivo);
        const auto im = imagen(c.ancho, c.alto, codec::Canales::Gris);
        // The comparison is case-sensitive and serves only to choose the encoder, so the bytes
        // match what the file name promises.
        const std::string ext = fs::path(c.archivo).extension().string();
        auto datos = ext == ".JPG"   ? codec::codificar_jpeg(im, 90)
                     : ext == ".tif" ? codec::codificar_tiff(im)
                                     : codec::codificar_png(im, 1);
        auto info = ok(s.o("crear_desde_imagenes", {{"rutas", {s.ruta(c.archivo, datos)}}}));
        EXPECT_EQ(info["nombre"], c.nombre);
        EXPECT_EQ(tamanos(s.guardado(info["id"])), std::vector<std::string>{c.pdfinfo});
    }
}

// The first file that cannot be read or decoded ends the command and nothing is registered.
TEST(CrearOrdenes, DesdeImagenesErrores) {
    Sesion s;
    const auto im = imagen(8, 8, codec::Canales::Rgb);
    const auto bien = s.ruta("bien.png", codec::codificar_png(im));
    const auto falta = (s.t / "falta.png").string();
    // This file and the .heic one hold a valid PNG, yet both are refused, so the extension counts.
    // The next one has a good extension and meaningless bytes and gets the same message, so the
    // content counts too.
    const auto sin_ext = s.ruta("imagen", codec::codificar_png(im));
    const auto heic = s.ruta("foto.heic", codec::codificar_png(im));
    const auto rota = s.ruta("rota.png", std::vector<uint8_t>{'h', 'o', 'l', 'a'});
    // Half a PNG still begins with a valid signature, so it is recognised and fails later, while
    // decoding. That is why its expected text stops at the file name.
    auto corta = codec::codificar_png(im);
    corta.resize(corta.size() / 2);
    const auto truncada = s.ruta("truncada.png", corta);
    // 60000 × 60000 pixels announced in a header of a few bytes.
    const auto enorme = s.ruta("enorme.bmp", bmp(im, 60000, 60000));
    // A folder with an image extension gets past the name check and fails only when it is read.
    const auto carpeta = (s.t / "carpeta.png").string();
    fs::create_directory(carpeta);

    struct Caso {
        std::vector<std::string> rutas;
        std::string error; // the whole text, or its beginning when it ends with "…"
    };
    // Good images stand before the bad one in two cases, so the command must discard what it has
    // already read, and the message must name the file that failed, not the first in the list.
    const Caso casos[] = {
        {{}, "no hay imágenes"},
        {{bien, falta, bien},
         "no se pudo leer la imagen " + falta + ": No such file or directory (os error 2)"},
        {{sin_ext}, "no se pudo leer la imagen " + sin_ext + ": formato de imagen no reconocido"},
        {{heic}, "no se pudo leer la imagen " + heic + ": formato de imagen no reconocido"},
        {{bien, rota}, "no se pudo leer la imagen " + rota + ": formato de imagen no reconocido"},
        {{truncada}, "no se pudo leer la imagen " + truncada + ": …"},
        {{enorme}, "no se pudo leer la imagen " + enorme + ": la imagen es demasiado grande…"},
        {{carpeta}, "no se pudo leer la imagen " + carpeta + ": Is a directory (os error 21)"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.error);
        auto texto = error(s.o("crear_desde_imagenes", {{"rutas", c.rutas}}));
        const std::string fin = "…";
        // The ellipsis only marks an open ending. Its size is counted in bytes, as is the rest of
        // the text, so the same number of bytes is cut from the expected string.
        if (c.error.ends_with(fin))
            EXPECT_EQ(texto.substr(0, c.error.size() - fin.size()),
                      c.error.substr(0, c.error.size() - fin.size()));
        else
            EXPECT_EQ(texto, c.error);
    }
    // Id 1 shows that none of the failed commands above used one up.
    EXPECT_EQ(ok(s.o("crear_desde_imagenes", {{"rutas", {bien, bien}}}))["id"], 1);
}

} // namespace prueba_crear
