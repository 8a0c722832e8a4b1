/*
 * Exercises the export of PDF pages to images and to text. Documents are built in memory, handed
 * over as shared bytes and rendered through PDFium; the images are then decoded again so that
 * size, channels and pixels can be examined. The poppler tools pdftoppm and pdftotext serve as
 * independent references, and must be installed for those comparisons. Other tests fix the
 * accepted limits, the exact error messages, the treatment of page lists and the JSON names of the
 * formats.
 */
#include "motor/exportar.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace prueba_exportar {

using prueba::error_de;

using namespace plumara_core;
using exportar::FormatoImagen;
using prueba::Bytes;

namespace {

// Moves the bytes into shared, read-only storage, the form the export functions take, so that one
// document can serve several calls.
std::shared_ptr<const Bytes> compartir(Bytes b) {
    return std::make_shared<const Bytes>(std::move(b));
}

// A page with three coloured bands, a grey disc-free square and a line of text.
Bytes pdf_de_colores() {
    return prueba::con_objetos(prueba::pdf_de_prueba({}), [](QPDF &q) {
        auto pagina = QPDFPageDocumentHelper(q).getAllPages().at(0);
        // The final true puts this stream before the page's existing contents, so the bands are
        // painted first and the text lands on top of them.
        pagina.addPageContents(q.newStream("1 0 0 rg 40 500 150 200 re f\n"
                                           "0 0.6 0 rg 230 500 150 200 re f\n"
                                           "0 0 1 rg 420 500 150 200 re f\n"
                                           "0.5 g 100 100 300 250 re f\n"),
                               true);
    });
}

prueba::Pnm pdftoppm(const Bytes &pdf, int ppp) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    // With -singlefile no page number is added to the output name, which is why the result can be
    // read back as b.ppm.
    auto r = prueba::ejecutar({"pdftoppm", "-r", std::to_string(ppp), "-singlefile",
                               (t / "a.pdf").string(), (t / "b").string()});
    // A non-fatal check, because the ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(r.estado, 0) << r.errores;
    return prueba::leer_pnm(prueba::leer(t / "b.ppm"));
}

// Share of pixels whose channels differ by more than `umbral` somewhere.
double distintos(const Bytes &a, const Bytes &b, int umbral) {
    EXPECT_EQ(a.size(), b.size());
    // Three bytes make a pixel. Taking the shorter buffer keeps the loop in bounds after a size
    // mismatch, which the check above reports without stopping.
    size_t malos = 0, n = std::min(a.size(), b.size()) / 3;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a[i * 3 + c]) - int(b[i * 3 + c])) > umbral) {
                ++malos;
                // One channel over the threshold is enough; leaving here keeps a pixel from being
                // counted up to three times.
                break;
            }
    // Empty buffers give 0 instead of a division by zero.
    return n ? double(malos) / n : 0;
}

} // namespace

TEST(Exportar, TamanoSegunLaResolucionRedondeado) {
    const Pdfium &api = pdfium();
    struct Caso {
        double ancho, alto;
        int giro;
        float ppp;
        uint32_t px_ancho, px_alto;
    };
    // Pixels are points × ppp / 72, rounded: 612 × 150 / 72 = 1275, and 595.276 × 100 / 72 = 826.8
    // gives 827. A quarter turn swaps the sides, so 612 × 792 comes out as 792 × 612.
    const Caso casos[] = {
        {612, 792, 0, 150, 1275, 1650},
        {612, 792, 0, 36, 306, 396},
        {612, 792, 90, 72, 792, 612},
        {595.276, 841.89, 0, 100, 827, 1169},
        {9, 9, 0, 36, 5, 5}, // 4.5 rounds up, away from zero
        {1, 1, 0, 36, 1, 1}, // at least one pixel
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::Message() << c.ancho << "×" << c.alto << " a " << c.ppp);
        auto pdf = compartir(prueba::pdf_de_prueba(
            {.ancho = c.ancho, .alto = c.alto, .giro = c.giro, .texto = false}));
        for (auto formato : {FormatoImagen::Png, FormatoImagen::Jpeg, FormatoImagen::Tiff}) {
            // The empty optional is the password and 0 the page index, counted from zero.
            auto im = codec::decodificar(
                exportar::pagina_a_imagen(api, pdf, std::nullopt, 0, c.ppp, formato, 90));
            EXPECT_EQ(im.ancho, c.px_ancho);
            EXPECT_EQ(im.alto, c.px_alto);
            // A blank page is opaque and grey: PNG keeps one grey channel.
            EXPECT_EQ(im.canales,
                      formato == FormatoImagen::Png ? codec::Canales::Gris : codec::Canales::Rgb);
        }
    }
}

TEST(Exportar, LaPaginaCoincideConPdftoppm) {
    const Pdfium &api = pdfium();
    Bytes pdf = pdf_de_colores();
    auto referencia = pdftoppm(pdf, 100);
    // 612 points at 100 ppp are 850 pixels. This confirms that the reference has the expected
    // scale before anything is compared with it.
    ASSERT_EQ(referencia.ancho, 850u);
    for (auto formato : {FormatoImagen::Png, FormatoImagen::Tiff, FormatoImagen::Jpeg}) {
        SCOPED_TRACE(static_cast<int>(formato));
        // The decoded channel layout can differ between formats, so everything is brought to RGB;
        // distintos walks both buffers three bytes at a time.
        auto im = codec::convertir(codec::decodificar(exportar::pagina_a_imagen(
                                       api, compartir(pdf), std::nullopt, 0, 100, formato, 95)),
                                   codec::Canales::Rgb);
        // Fatal on purpose: with other dimensions the same offset would be another point of the
        // page, and the fixed pixel read below could lie outside the buffer.
        ASSERT_EQ(im.ancho, referencia.ancho);
        ASSERT_EQ(im.alto, referencia.alto);
        // Edges and glyphs are smoothed differently by the two renderers.
        EXPECT_LT(distintos(im.pixeles, referencia.pixeles, 40), 0.01);
        // Inside the red band.
        const uint8_t *rojo = &im.pixeles[(200 * im.ancho + 150) * 3];
        // Column 150 at 100 ppp is 108 points from the left, well within the band that runs from
        // 40 to 190. The margins leave room for JPEG losses, which keep pure red from being
        // exactly 255, 0, 0.
        EXPECT_GT(rojo[0], 240);
        EXPECT_LT(rojo[1], 15);
        EXPECT_LT(rojo[2], 15);
    }
}

TEST(Exportar, ResolucionFueraDeLimites) {
    const Pdfium &api = pdfium();
    auto pdf = compartir(prueba::pdf_de_prueba({.ancho = 72, .alto = 72}));
    // Values just outside both limits, then zero, negative and non-finite ones. NaN compares false
    // with everything, so a check that looks for values below 36 or above 600 would let it
    // through; the condition has to be one that NaN fails.
    for (float ppp : {35.9f, 600.1f, 0.0f, -72.0f, NAN, INFINITY}) {
        SCOPED_TRACE(ppp);
        EXPECT_EQ(error_de([&] {
                      exportar::pagina_a_imagen(api, pdf, std::nullopt, 0, ppp, FormatoImagen::Png,
                                                90);
                  }),
                  "la resolución debe estar entre 36 y 600 ppp");
    }
    // Both limits are themselves accepted. The page is 72 points wide, exactly one inch, so its
    // width in pixels equals the resolution.
    for (float ppp : {36.0f, 600.0f}) {
        auto im = codec::decodificar(
            exportar::pagina_a_imagen(api, pdf, std::nullopt, 0, ppp, FormatoImagen::Png, 90));
        EXPECT_EQ(im.ancho, static_cast<uint32_t>(ppp));
    }
    // The resolution is checked before the bytes are even opened.
    EXPECT_EQ(error_de([&] {
                  // The single byte is no PDF, so opening it first would produce a different
                  // message from the one expected here.
                  exportar::pagina_a_imagen(api, compartir({'x'}), std::nullopt, 0, 20,
                                            FormatoImagen::Png, 90);
              }),
              "la resolución debe estar entre 36 y 600 ppp");
}

TEST(Exportar, PaginaDemasiadoGrandeSeRechaza) {
    const Pdfium &api = pdfium();
    // 200 × 200 inches, the largest page PDF allows: 120000 pixels a side at 600 ppp.
    auto pdf = compartir(prueba::pdf_de_prueba({.ancho = 14400, .alto = 14400, .texto = false}));
    // The message carries the computed size, which shows that the refusal comes from the pixel
    // count and not from a failed allocation: 120000 × 120000 is 14400 million pixels.
    EXPECT_EQ(error_de([&] {
                  exportar::pagina_a_imagen(api, pdf, std::nullopt, 0, 600, FormatoImagen::Png, 90);
              }),
              "la imagen de la página sería demasiado grande (120000 × 120000 píxeles; el máximo "
              "es 100 millones de píxeles): elige una resolución menor");
    auto doc = DocumentoPdfium::abrir(api, pdf);
    auto pagina = cargar_pagina(doc, 0);
    // Exactly 100 million pixels are still allowed. One more column makes 100,010,000 and is
    // refused, so the limit is inclusive, and it also holds when renderizar is called directly.
    EXPECT_NO_THROW(exportar::renderizar(pagina, 10000, 10000));
    EXPECT_NE(error_de([&] { exportar::renderizar(pagina, 10001, 10000); }), "");
}

TEST(Exportar, CalidadJpegAcotada) {
    const Pdfium &api = pdfium();
    auto pdf = compartir(pdf_de_colores());
    auto con = [&](uint8_t q) {
        return exportar::pagina_a_imagen(api, pdf, std::nullopt, 0, 50, FormatoImagen::Jpeg, q);
    };
    // Quality is clamped to the range 10 to 100, so values beyond it must give the same bytes as
    // the nearest limit. This relies on the encoder producing identical output for identical
    // input.
    EXPECT_EQ(con(0), con(10));
    EXPECT_EQ(con(255), con(100));
    // Without this the equalities above would also hold if the quality never reached the encoder.
    EXPECT_NE(con(10), con(100));
    EXPECT_LT(con(10).size(), con(100).size());
}

TEST(Exportar, VariasPaginas) {
    const Pdfium &api = pdfium();
    auto pdf = compartir(prueba::pdf_de_prueba({.paginas = 3}));
    // No list at all means the whole document, in page order.
    auto todas = exportar::paginas_a_imagenes(api, pdf, std::nullopt, std::nullopt, 36,
                                              FormatoImagen::Png, 90);
    ASSERT_EQ(todas.size(), 3u);
    // Indices count from zero. The order of the list and its repetitions are kept, so 2, 0, 2
    // gives three images, the first and last being equal.
    auto lista = exportar::paginas_a_imagenes(
        api, pdf, std::nullopt, std::vector<uint32_t>{2, 0, 2}, 36, FormatoImagen::Png, 90);
    ASSERT_EQ(lista.size(), 3u);
    EXPECT_EQ(lista[0], todas[2]);
    EXPECT_EQ(lista[1], todas[0]);
    EXPECT_EQ(lista[2], todas[2]);
    // The test pages must look different, or the comparisons above could not tell a wrong order
    // from the right one.
    EXPECT_NE(todas[0], todas[1]);

    // An empty list renders nothing, so its resolution is never checked.
    EXPECT_TRUE(exportar::paginas_a_imagenes(api, pdf, std::nullopt, std::vector<uint32_t>{}, 1000,
                                             FormatoImagen::Png, 90)
                    .empty());
    // One bad index makes the whole call fail, even though page 0 is valid. The message counts
    // from one, so index 5 is reported as page 6.
    EXPECT_EQ(error_de([&] {
                  exportar::paginas_a_imagenes(api, pdf, std::nullopt, std::vector<uint32_t>{0, 5},
                                               72, FormatoImagen::Png, 90);
              }),
              "la página 6 no existe: no se encontró la página o su contenido está dañado");
}

TEST(Exportar, ErroresDeApertura) {
    const Pdfium &api = pdfium();
    auto basura = compartir({'n', 'o', ' ', 'p', 'd', 'f'});
    const std::string roto = "el archivo no es un PDF o está dañado";
    EXPECT_EQ(error_de([&] {
                  exportar::pagina_a_imagen(api, basura, std::nullopt, 0, 72, FormatoImagen::Png,
                                            90);
              }),
              "no se pudo abrir el PDF: " + roto);
    // The function for several pages gives the bare reason, without the opening layer that
    // pagina_a_imagen and texto put before it.
    EXPECT_EQ(error_de([&] {
                  exportar::paginas_a_imagenes(api, basura, std::nullopt, std::nullopt, 72,
                                               FormatoImagen::Png, 90);
              }),
              roto);
    EXPECT_EQ(error_de([&] { exportar::texto(api, basura, std::nullopt); }),
              "no se pudo abrir el PDF: " + roto);

    // The qpdf arguments are the user password, the owner password and the key length, in that
    // order, so «abre» is the one that opens the file for reading.
    auto protegido = compartir(prueba::con_qpdf(prueba::pdf_con_textos({"Secreto"}),
                                                {"--encrypt", "abre", "dueno", "256", "--"}));
    // A wrong password and a missing one share one message.
    EXPECT_EQ(error_de([&] { exportar::texto(api, protegido, std::string("mala")); }),
              "no se pudo abrir el PDF: hace falta una contraseña o no es correcta");
    // Position 0 means that the text begins with the word, with nothing before it.
    EXPECT_EQ(exportar::texto(api, protegido, std::string("abre")).find("Secreto"), 0u);
    EXPECT_FALSE(exportar::pagina_a_imagen(api, protegido, std::string("abre"), 0, 40,
                                           FormatoImagen::Png, 90)
                     .empty());
}

TEST(Exportar, TextoComoPdftotext) {
    const Pdfium &api = pdfium();
    // The empty third page checks that a page without text still keeps its place in the output.
    const std::vector<std::string> paginas = {"Hola mundo", "Segunda hoja\nCon dos lineas", "",
                                              "Fin (del) texto"};
    Bytes pdf = prueba::pdf_con_textos(paginas);
    std::string texto = exportar::texto(api, compartir(pdf), std::nullopt);
    // Form feeds separate pages and do not end them, so four pages have three.
    EXPECT_EQ(std::count(texto.begin(), texto.end(), '\f'), 3);
    // PDFium reports line breaks as \r\n; the exported text must carry plain \n.
    EXPECT_EQ(texto.find('\r'), std::string::npos);
    EXPECT_NE(texto.find("Segunda hoja\nCon dos lineas"), std::string::npos) << texto;

    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto r = prueba::ejecutar({"pdftotext", "-enc", "UTF-8", (t / "a.pdf").string(), "-"});
    ASSERT_EQ(r.estado, 0);
    // pdftotext ends every page with a form feed; ours separates them with "\n\f".
    std::vector<std::string> suyas, nuestras;
    // Takes the piece before every form feed. Since pdftotext closes the last page with one too,
    // nothing is left over after the loop.
    for (size_t desde = 0, fin; (fin = r.salida.find('\f', desde)) != std::string::npos;
         desde = fin + 1)
        suyas.push_back(r.salida.substr(desde, fin - desde));
    for (size_t desde = 0;;) {
        size_t fin = texto.find("\n\f", desde);
        // For the last page fin is npos, and the huge length that results is cut by substr at the
        // end of the string.
        nuestras.push_back(texto.substr(desde, fin - desde));
        if (fin == std::string::npos)
            break;
        // Steps over both characters of the separator.
        desde = fin + 2;
    }
    ASSERT_EQ(suyas.size(), paginas.size());
    // Fatal, like the check before it, because the loop below indexes the three lists together.
    ASSERT_EQ(nuestras.size(), paginas.size());
    for (size_t i = 0; i < paginas.size(); ++i) {
        SCOPED_TRACE(i);
        // Words are compared instead of raw text because the two programs may space and break the
        // same line differently.
        EXPECT_EQ(prueba::palabras(nuestras[i]), prueba::palabras(suyas[i]));
        EXPECT_EQ(prueba::palabras(nuestras[i]), prueba::palabras(paginas[i]));
    }
}

TEST(Exportar, DocumentoSinTextoDaSoloSeparadores) {
    const Pdfium &api = pdfium();
    auto pdf = compartir(prueba::pdf_de_prueba({.paginas = 4, .texto = false}));
    // Blank pages add no text of their own, so four of them leave three separators, and a single
    // page gives an empty string.
    EXPECT_EQ(exportar::texto(api, pdf, std::nullopt), "\n\f\n\f\n\f");
    auto una = compartir(prueba::pdf_de_prueba({.paginas = 1, .texto = false}));
    EXPECT_EQ(exportar::texto(api, una, std::nullopt), "");
}

TEST(Exportar, FormatoEnJson) {
    for (auto [formato, nombre] : {std::pair{FormatoImagen::Png, "Png"},
                                   {FormatoImagen::Jpeg, "Jpeg"},
                                   {FormatoImagen::Tiff, "Tiff"}}) {
        // The enumeration converts to a JSON string and back by name, so these spellings are part
        // of the exchanged format and renaming one breaks existing data.
        nlohmann::ordered_json j = formato;
        EXPECT_EQ(j, nombre);
        EXPECT_EQ(nlohmann::json(nombre).get<FormatoImagen>(), formato);
    }
    // Names are case-sensitive, and numbers are not taken as enumeration values. Both must throw
    // rather than fall back on some default format.
    EXPECT_THROW(nlohmann::json("png").get<FormatoImagen>(), std::exception);
    EXPECT_THROW(nlohmann::json(3).get<FormatoImagen>(), std::exception);
}

} // namespace prueba_exportar
