/*
 * Builds small PDFs in memory, passes them through optimizar::comprimir and checks what comes
 * back: image sizes and filters, file size, metadata, shared streams and how the page looks.
 * Synthetic samples from foto are wrapped as Flate image streams, hung on pages by documento, and
 * drawn by the content strings of dibujo. The result is then reopened with qpdf, or written to a
 * temporary folder and given to command-line tools such as pdfimages, pdftoppm, pdfinfo and
 * Ghostscript. Tests share helpers but no state, so each makes its own input. The resampling test
 * calls codec::redimensionar directly, with no PDF around it.
 */
#include "corpus_prueba.h"
#include "motor/optimizar.h"
#include "motor/plumara_core.h"
#include "objetos_prueba.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <cmath>

#include <zlib.h>

namespace prueba_optimizar_comprimir {

using namespace plumara_core;
using prueba::Bytes;
using prueba::objeto_pdf;

namespace {

// Smooth colour with some grain, like a photograph: JPEG beats Flate on it.
std::string foto(uint32_t ancho, uint32_t alto, int canales) {
    // Widening to size_t before multiplying keeps the byte count from wrapping in 32 bits.
    std::string r(static_cast<size_t>(ancho) * alto * canales, '\0');
    // The seed is fixed, so equal arguments give equal bytes and the size comparisons below are
    // repeatable from run to run.
    uint32_t semilla = 12345;
    for (uint32_t y = 0; y < alto; ++y)
        for (uint32_t x = 0; x < ancho; ++x)
            for (int c = 0; c < canales; ++c) {
                // A linear congruential step that relies on uint32_t wrapping around. Its upper
                // half supplies grain from -12 to 11, so with the waves of amplitude 90 around 128
                // the samples stay within 26 to 229.
                semilla = semilla * 1103515245 + 12345;
                double v = 128 + 90 * std::sin(x / 37.0 + c) * std::cos(y / 23.0 - c) +
                           ((semilla >> 16) % 24) - 12;
                // Samples are interleaved by channel, row after row with no padding, which is the
                // layout a PDF image with 8 bits per component expects.
                r[(static_cast<size_t>(y) * ancho + x) * canales + c] =
                    static_cast<char>(std::clamp(v, 0.0, 255.0));
            }
    return r;
}

// The entries in `extra` are spliced in before the dictionary closes, so a caller can add a /Mask
// or an /SMask. Width and height go both into the samples and into the dictionary, which keeps the
// data length right: width × height × 3 bytes.
QPDFObjectHandle imagen(QPDF &q, uint32_t ancho, uint32_t alto, const std::string &extra = "") {
    auto s = prueba::flujo_pdf(q, prueba::desinflado(foto(ancho, alto, 3)),
                               "<< /Type /XObject /Subtype /Image /Width " + std::to_string(ancho) +
                                   " /Height " + std::to_string(alto) +
                                   " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
                                   "/FlateDecode " +
                                   extra + " >>");
    return s;
}

// An image fills the unit square, so the matrix alone sets its printed size: `lado` points each
// way, whatever its pixel proportions. The q and Q pair restores the matrix afterwards, so several
// of these strings can be joined and each still lands at (10, 10).
std::string dibujo(const std::string &nombre, double lado) {
    return "q " + std::to_string(lado) + " 0 0 " + std::to_string(lado) + " 10 10 cm /" + nombre +
           " Do Q\n";
}

// Pages of `ancho` × `alto` points, each with the contents given, sharing the XObjects made by
// `recursos`.
Bytes documento(std::vector<std::string> contenidos,
                const std::function<QPDFObjectHandle(QPDF &)> &xobjetos, double ancho = 595,
                double alto = 842, bool sin_caja = false) {
    return prueba::con_objetos(
        prueba::pdf_de_prueba({.paginas = static_cast<int>(contenidos.size()),
                               .ancho = ancho,
                               .alto = alto,
                               .texto = false}),
        [&](QPDF &q) {
            // Called once, before the loop, so the pages refer to the same image objects. This is
            // what lets a test draw one image at different sizes on different pages.
            auto xo = xobjetos(q);
            auto paginas = q.getAllPages();
            for (size_t i = 0; i < paginas.size(); ++i) {
                paginas[i].getKey("/Resources").replaceKey("/XObject", xo);
                paginas[i].replaceKey("/Contents", q.newStream(contenidos[i]));
                // Three numbers do not make a rectangle, so the page is left without a usable
                // media box and the size of an undrawn image cannot come from it.
                if (sin_caja)
                    paginas[i].replaceKey("/MediaBox", objeto_pdf(q, "[0 0 612]"));
            }
        });
}

// `filtro` stays empty when /Filter is missing or is an array, so comparing it with a name also
// checks that the stream has that single filter.
struct Tamano {
    int64_t ancho = 0, alto = 0;
    std::string filtro;
};

// The size and filter of each image of the first page's /XObject, by name.
std::map<std::string, Tamano> imagenes(const Bytes &pdf) {
    auto q = QPDF::create();
    q->setSuppressWarnings(true);
    // qpdf reads from this buffer without copying it, so `pdf` has to outlive `q`. The results are
    // plain numbers and strings, which remain valid after both are gone.
    q->processMemoryFile("a", reinterpret_cast<const char *>(pdf.data()), pdf.size());
    std::map<std::string, Tamano> r;
    auto xo = QPDFObjectHandle(q->getAllPages().at(0)).getKey("/Resources").getKey("/XObject");
    // Keys keep their leading slash, as in "/Im". Subtypes are not filtered, so a form on the page
    // gets an entry too and callers pick images by name.
    for (auto &[n, s] : xo.getDictAsMap()) {
        auto d = s.getDict();
        auto f = d.getKey("/Filter");
        r[n] = {d.getKey("/Width").getIntValue(), d.getKey("/Height").getIntValue(),
                f.isName() ? f.getName() : ""};
    }
    return r;
}

// Runs a table of documents, each with its resolution and the pixel size expected for each image.
// The rule under test is points / 72 × dpi on each axis, taking the largest use of the image and
// never enlarging it.
TEST(Comprimir, TamanosObjetivo) {
    struct Caso {
        const char *nombre;
        Bytes pdf;
        float dpi;
        std::map<std::string, std::pair<int64_t, int64_t>> esperado;
    };
    auto una = [](uint32_t w, uint32_t h) {
        // The inner lambda runs later, inside documento, after `una` has returned, so it has to
        // hold the width and height by value.
        return [=](QPDF &q) { return QPDFObjectHandle::newDictionary({{"/Im", imagen(q, w, h)}}); };
    };
    // Only /Im is drawn by the case that uses this, leaving /Libre as an image that no page
    // content refers to.
    auto dos = [](QPDF &q) {
        return QPDFObjectHandle::newDictionary(
            {{"/Im", imagen(q, 400, 300)}, {"/Libre", imagen(q, 300, 400)}});
    };
    auto en_forma = [](QPDF &q) {
        auto im = imagen(q, 2000, 1000);
        // The form draws the image at 600 units and its /Matrix halves that, so it prints at 300
        // points and needs 300 / 72 × 150 = 625 pixels. Ignoring the matrix would give 1250. The
        // image is also listed on the page itself, undrawn there, so that imagenes can find it.
        auto f = prueba::flujo_pdf(q, dibujo("Im", 600),
                                   "<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] "
                                   "/Matrix [0.5 0 0 0.5 0 0] /Resources << /XObject << /Im " +
                                       im.unparse() + " >> >> >>");
        return QPDFObjectHandle::newDictionary({{"/F", f}, {"/Im", im}});
    };
    // An undrawn image is measured against the longer side of the page: 842 points, or 11.7 inches
    // when the page has no usable box. At 0 dpi the formula gives zero, and the expected sizes
    // show the floor: 16 × 16 for the drawn image, and 64 on the longer side for the undrawn one,
    // so 300 × 400 becomes 48 × 64.
    const Caso casos[] = {
        // 300 / 72 × 150 = 625 pixels on the longer side.
        // Each axis to what it needs, never below: 1000 samples down over 300 points need 625.
        {"dibujada a 100 y a 300 puntos",
         documento({dibujo("Im", 100), dibujo("Im", 300)}, una(2000, 1000)),
         150,
         {{"/Im", {625, 625}}}},
        {"a través de una forma con Matrix",
         documento({"/F Do\n"}, en_forma),
         150,
         {{"/Im", {625, 625}}}},
        // 842 / 72 × 100 = 1169.4.
        {"sin dibujar en A4", documento({""}, una(2000, 2000)), 100, {{"/Im", {1169, 1169}}}},
        // 11.7 × 150.
        {"páginas sin caja",
         documento({""}, una(2000, 2000), 595, 842, true),
         150,
         {{"/Im", {1755, 1755}}}},
        {"dpi 0",
         documento({dibujo("Im", 300)}, dos),
         0,
         {{"/Im", {16, 16}}, {"/Libre", {48, 64}}}},
        // 460.8 / 72 × 150 = 960: scale 0.96 keeps the size.
        {"escala 0,96",
         documento({dibujo("Im", 460.8)}, una(1000, 600)),
         150,
         {{"/Im", {1000, 600}}}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        optimizar::Opciones o;
        o.dpi = c.dpi;
        auto [nuevo, inf] = optimizar::comprimir(c.pdf, o);
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        EXPECT_LT(nuevo.size(), c.pdf.size());
        EXPECT_EQ(inf.tamano_antes, c.pdf.size());
        EXPECT_EQ(inf.tamano_despues, nuevo.size());
        // An image counts as reduced when it is re-encoded, even if its dimensions stay: the 0.96
        // case expects 1 here while keeping 1000 × 600.
        EXPECT_EQ(inf.imagenes_reducidas, c.esperado.size());
        auto hay = imagenes(nuevo);
        for (const auto &[n, t] : c.esperado) {
            // Indexing adds an empty entry for a missing name, so a lost image shows up as a
            // failed comparison with 0 and not as an exception.
            EXPECT_EQ(hay[n].ancho, t.first) << n;
            EXPECT_EQ(hay[n].alto, t.second) << n;
            EXPECT_EQ(hay[n].filtro, "/DCTDecode") << n;
        }
    }
}

// What pdfimages and pdftoppm see: JPEG at about the requested resolution, the page looking the
// same, a cross-reference stream with object streams.
TEST(Comprimir, OraculosExternos) {
    // The input is forced down to version 1.4 so that finding 1.5 in the output header proves the
    // writer raised it, as cross-reference and object streams require.
    const auto pdf = prueba::con_qpdf(
        documento({dibujo("Im", 288)},
                  [](QPDF &q) {
                      return QPDFObjectHandle::newDictionary({{"/Im", imagen(q, 1600, 1600)}});
                  }),
        {"--force-version=1.4"});
    ASSERT_EQ(std::string(pdf.begin(), pdf.begin() + 8), "%PDF-1.4");
    auto [nuevo, inf] = optimizar::comprimir(pdf, {});
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "antes.pdf", pdf);
    prueba::escribir(t / "despues.pdf", nuevo);
    auto lista = prueba::ejecutar({"pdfimages", "-list", (t / "despues.pdf").string()});
    ASSERT_EQ(lista.estado, 0);
    std::istringstream filas(lista.salida);
    std::string l;
    // The listing opens with a title row and a row of dashes, so the third line read is the first
    // image.
    std::getline(filas, l), std::getline(filas, l), std::getline(filas, l);
    // Columns are picked by position: 3 is the width, 8 the encoding and 12 the horizontal ppi.
    // The length check comes first because the later indexes would otherwise run past the end.
    auto w = prueba::palabras(l);
    ASSERT_GE(w.size(), 14u) << lista.salida;
    // The image is drawn 288 points wide, and 288 / 72 × 150 = 600, so this also pins the default
    // resolution at 150 dpi.
    EXPECT_EQ(w[3], "600");
    EXPECT_EQ(w[8], "jpeg");
    EXPECT_NEAR(std::stod(w[12]), 150, 1);

    auto xref = prueba::ejecutar({"qpdf", "--show-xref", (t / "despues.pdf").string()});
    // An entry of type "compressed" is an object stored inside an object stream, which shows that
    // such streams were really used.
    EXPECT_NE(xref.salida.find("compressed"), std::string::npos);
    EXPECT_EQ(std::string(nuevo.begin(), nuevo.begin() + 8), "%PDF-1.5");

    // With no output name pdftoppm writes the picture to standard output, which is parsed straight
    // from memory. The low 40 dpi averages out JPEG noise, leaving differences a reader would
    // notice.
    auto pagina = [&](const char *n) {
        auto s = prueba::ejecutar(
            {"pdftoppm", "-r", "40", "-gray", "-f", "1", "-l", "1", (t / n).string()});
        return prueba::leer_pnm(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t *>(s.salida.data()), s.salida.size()));
    };
    auto a = pagina("antes.pdf"), b = pagina("despues.pdf");
    // This must stop the test on a mismatch, because the loop below indexes both pictures by the
    // length of the first.
    ASSERT_EQ(a.pixeles.size(), b.pixeles.size());
    double diferencia = 0;
    for (size_t i = 0; i < a.pixeles.size(); ++i)
        diferencia += std::abs(int(a.pixeles[i]) - int(b.pixeles[i]));
    // The mean error per pixel, on a scale of 0 to 255.
    EXPECT_LT(diferencia / a.pixeles.size(), 3.0);
}

// The page rendered in grey at 72 dpi by pdftoppm.
prueba::Pnm render(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    // At 72 dpi one pixel is one point, so positions in the picture match page coordinates, except
    // that rows count from the top.
    auto s = prueba::ejecutar(
        {"pdftoppm", "-r", "72", "-gray", "-f", "1", "-l", "1", (t / "a.pdf").string()});
    return prueba::leer_pnm(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t *>(s.salida.data()), s.salida.size()));
}

// The share of pixels that differ by more than a quarter of the range.
double distintos(const prueba::Pnm &a, const prueba::Pnm &b) {
    // A fatal assertion cannot be used in a function that returns a value, so a size mismatch is
    // only recorded here. The loop therefore stops at the shorter picture, and the division below
    // guards against an empty one.
    EXPECT_EQ(a.pixeles.size(), b.pixeles.size());
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.pixeles.size(), b.pixeles.size()); ++i)
        n += std::abs(int(a.pixeles[i]) - int(b.pixeles[i])) > 64;
    return static_cast<double>(n) / std::max<size_t>(a.pixeles.size(), 1);
}

// An image far denser across than down (4000 × 64 samples drawn 500 × 125 points): each axis
// keeps what the target resolution needs, so its horizontal bands stay sharp. Ghostscript's
// pdfwrite, where installed, is the measure of what the page may lose.
TEST(Comprimir, ImagenAnisotropaConservaCadaEje) {
    const uint32_t W = 4000, H = 64;
    // Photograph-like grain (JPEG pays), with bands four samples high darkened every other time.
    std::string bandas = foto(W, H, 3);
    // Rows 4 to 7, 12 to 15 and so on are darkened, giving 16 bands. Printed over 125 points each
    // is about 7.8 points high, so shrinking the 64 rows by the same factor as the columns would
    // blur them together.
    for (uint32_t y = 0; y < H; ++y)
        if ((y / 4) % 2)
            for (size_t i = 0; i < size_t{W} * 3; ++i) {
                // The sample is read as unsigned before dividing, since char may be signed and a
                // bright value would then come out negative. A sample of 200 becomes 50.
                auto &v = bandas[size_t{y} * W * 3 + i];
                v = static_cast<char>(static_cast<uint8_t>(v) / 4);
            }
    const auto pdf = documento({"q 500 0 0 125 50 300 cm /Im Do Q\n"}, [&](QPDF &q) {
        return QPDFObjectHandle::newDictionary(
            {{"/Im", prueba::flujo_pdf(q, prueba::desinflado(bandas),
                                       "<< /Type /XObject /Subtype /Image /Width 4000 /Height 64 "
                                       "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
                                       "/FlateDecode >>")}});
    });
    auto [nuevo, inf] = optimizar::comprimir(pdf, {});
    EXPECT_EQ(inf.imagenes_reducidas, 1u);
    auto im = imagenes(nuevo).at("/Im");
    EXPECT_EQ(im.ancho, 1042); // 500 / 72 × 150
    EXPECT_EQ(im.alto, 64);    // already below 150 ppi down: kept
    const double nuestro = distintos(render(pdf), render(nuevo));
    // At most 2% of the pixels may change visibly.
    EXPECT_LT(nuestro, 0.02);

    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto gs = prueba::ejecutar({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                                "-dPDFSETTINGS=/ebook", "-sOutputFile=" + (t / "gs.pdf").string(),
                                (t / "a.pdf").string()});
    // The checks above do not need Ghostscript and have already run by now, so skipping here only
    // drops the comparison.
    if (gs.estado != 0)
        GTEST_SKIP() << "sin Ghostscript: " << gs.errores;
    const double ghostscript = distintos(render(pdf), render(prueba::leer(t / "gs.pdf")));
    // The small allowance lets this result lose up to one percentage point more of the pixels than
    // Ghostscript does.
    EXPECT_LE(nuestro, ghostscript + 0.01) << "Ghostscript: " << ghostscript;
}

// Images that cannot or must not become JPEG keep their data.
TEST(Comprimir, ImagenesQueSeQuedan) {
    Bytes muestra;
    const auto pdf = documento(
        {dibujo("Clave", 50) + dibujo("Cmyk", 50) + dibujo("Indexada", 50) + dibujo("Bit", 50) +
         dibujo("Prediccion", 50)},
        [&](QPDF &q) {
            auto d = QPDFObjectHandle::newDictionary();
            // A colour key mask compares exact sample values with its ranges. Lossy coding would
            // shift samples in or out of them, and change which pixels are transparent.
            d.replaceKey("/Clave", imagen(q, 400, 400, "/Mask [0 10 0 10 0 10]"));
            auto cmyk =
                prueba::flujo_pdf(q, prueba::desinflado(foto(400, 400, 4)),
                                  "<< /Subtype /Image /Width 400 /Height 400 /ColorSpace "
                                  "/DeviceCMYK /BitsPerComponent 8 /Filter /FlateDecode >>");
            d.replaceKey("/Cmyk", cmyk);
            auto ind = prueba::flujo_pdf(q, prueba::desinflado(foto(400, 400, 1)),
                                         "<< /Subtype /Image /Width 400 /Height 400 /ColorSpace "
                                         "[/Indexed /DeviceRGB 255 <" +
                                             std::string(768, '8') +
                                             ">] /BitsPerComponent 8 /Filter /FlateDecode >>");
            d.replaceKey("/Indexada", ind);
            // At one bit per pixel a row of 400 takes 50 bytes, so 50 × 400 generated bytes fill
            // the whole image.
            auto bit = prueba::flujo_pdf(q, prueba::desinflado(foto(400, 50, 1)),
                                         "<< /Subtype /Image /Width 400 /Height 400 /ColorSpace "
                                         "/DeviceGray /BitsPerComponent 1 /Filter /FlateDecode >>");
            d.replaceKey("/Bit", bit);
            // PNG "Up" predictor on every row: decoded through it, the image is the photograph.
            const auto crudo = foto(400, 400, 3);
            std::string filas;
            for (size_t y = 0; y < 400; ++y) {
                // Each row begins with its PNG filter type, and 2 means "Up". The 1200 bytes that
                // follow are 400 pixels of 3 channels.
                filas += '\x02';
                for (size_t x = 0; x < 1200; ++x) {
                    // The first row has nothing above it, and the PNG rules take the missing row
                    // as zeros.
                    uint8_t arriba = y ? crudo[(y - 1) * 1200 + x] : 0;
                    // The difference is kept modulo 256, which the decoder undoes by adding the
                    // same way: 10 below 20 is stored as 246, and 246 + 20 wraps back to 10.
                    filas += static_cast<char>(uint8_t(crudo[y * 1200 + x]) - arriba);
                }
            }
            auto pred = prueba::flujo_pdf(
                q, prueba::desinflado(filas),
                "<< /Subtype /Image /Width 400 /Height 400 /ColorSpace /DeviceRGB "
                "/BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 3 "
                "/Columns 400 >> >>");
            d.replaceKey("/Prediccion", pred);
            return d;
        });
    auto [nuevo, inf] = optimizar::comprimir(pdf, {});
    EXPECT_EQ(inf.imagenes_omitidas, 3u);
    EXPECT_EQ(inf.imagenes_reducidas, 1u);
    auto hay = imagenes(nuevo);
    for (const char *n : {"/Clave", "/Cmyk", "/Indexada", "/Bit"}) {
        EXPECT_EQ(hay[n].ancho, 400) << n;
        EXPECT_EQ(hay[n].filtro, "/FlateDecode") << n;
    }
    EXPECT_EQ(hay["/Prediccion"].filtro, "/DCTDecode");
    EXPECT_EQ(hay["/Prediccion"].ancho, 104); // 50 / 72 × 150

    // The predicted image looks the same after the change.
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    prueba::escribir(t / "b.pdf", nuevo);
    auto recorte = [&](const char *n) {
        // The drawings share one place and /Prediccion is painted last, so it is the one on top.
        // It spans 10 to 60 points from the bottom of an 842 point page, which is row 782 from the
        // top, and the crop covers exactly that square.
        auto s = prueba::ejecutar({"pdftoppm", "-r", "72", "-gray", "-x", "10", "-y", "782", "-W",
                                   "50", "-H", "50", (t / n).string()});
        return prueba::leer_pnm(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t *>(s.salida.data()), s.salida.size()));
    };
    auto a = recorte("a.pdf"), b = recorte("b.pdf");
    ASSERT_EQ(a.pixeles.size(), b.pixeles.size());
    double diferencia = 0;
    for (size_t i = 0; i < a.pixeles.size(); ++i)
        diferencia += std::abs(int(a.pixeles[i]) - int(b.pixeles[i]));
    EXPECT_LT(diferencia / a.pixeles.size(), 6.0);
}

// A soft mask with its own dimensions has to end up matching the image it belongs to, here going
// from 500 × 500 to 1000 × 800.
TEST(Comprimir, MascaraSigueASuImagen) {
    const auto pdf = documento({dibujo("Im", 480)}, [](QPDF &q) {
        auto m = prueba::flujo_pdf(q, prueba::desinflado(foto(500, 500, 1)),
                                   "<< /Type /XObject /Subtype /Image /Width 500 /Height 500 "
                                   "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter "
                                   "/FlateDecode >>");
        // A stream is an indirect object, so unparse gives a reference to it that can be placed in
        // the image's dictionary text.
        return QPDFObjectHandle::newDictionary(
            {{"/Im", imagen(q, 1000, 800, "/SMask " + m.unparse())}});
    });
    auto [nuevo, inf] = optimizar::comprimir(pdf, {});
    EXPECT_EQ(inf.imagenes_reducidas, 1u);
    auto q = QPDF::create();
    q->processMemoryFile("a", reinterpret_cast<const char *>(nuevo.data()), nuevo.size());
    auto im = QPDFObjectHandle(q->getAllPages().at(0))
                  .getKey("/Resources")
                  .getKey("/XObject")
                  .getKey("/Im");
    // 480 / 72 × 150 = 1000: the image keeps its size, the mask grows to it.
    EXPECT_EQ(im.getDict().getKey("/Width").getIntValue(), 1000);
    auto m = im.getDict().getKey("/SMask");
    EXPECT_EQ(m.getDict().getKey("/Width").getIntValue(), 1000);
    EXPECT_EQ(m.getDict().getKey("/Height").getIntValue(), 800);
    // One grey byte per sample makes 1000 × 800 = 800000. This decode level undoes Flate but not
    // JPEG, so the check also requires the mask to have stayed lossless.
    EXPECT_EQ(m.getStreamData(qpdf_dl_generalized)->getSize(), 800000u);
}

TEST(Comprimir, SinGananciaDevuelveLaEntrada) {
    const auto pdf = documento({dibujo("Im", 100)}, [](QPDF &q) {
        return QPDFObjectHandle::newDictionary({{"/Im", imagen(q, 800, 800)}});
    });
    auto primera = optimizar::comprimir(pdf, {}).first;
    auto [segunda, inf] = optimizar::comprimir(primera, {});
    EXPECT_EQ(inf.tamano_antes, primera.size());
    EXPECT_EQ(inf.tamano_despues, segunda.size());
    // A second pass may still find something to save. If it does not, the output must be the input
    // byte for byte, not another file that happens to have the same length.
    if (inf.tamano_despues == inf.tamano_antes)
        EXPECT_EQ(segunda, primera);
    else
        EXPECT_LT(segunda.size(), primera.size());
}

// Small files, where object streams do not pay: the result is never larger than the input nor
// than qpdf's own plain rewrite with compressed streams.
TEST(Comprimir, ArchivoPequenoNoCrece) {
    const Bytes casos[] = {prueba::pdf_de_prueba(), prueba::pdf_de_prueba({.paginas = 3}),
                           prueba::pdf_de_prueba({.xref_en_flujo = true}),
                           prueba::pdf_de_prueba({.texto = false})};
    for (const auto &pdf : casos) {
        SCOPED_TRACE(pdf.size());
        auto [nuevo, inf] = optimizar::comprimir(pdf, {});
        // The reference is a rewrite at the strongest Flate level without object streams, whose
        // overhead can outweigh their savings in a file this small.
        auto qpdf = prueba::con_qpdf(pdf, {"--object-streams=disable", "--compress-streams=y",
                                           "--recompress-flate", "--compression-level=9"});
        EXPECT_LE(nuevo.size(), pdf.size());
        EXPECT_LE(nuevo.size(), qpdf.size());
        EXPECT_EQ(inf.tamano_despues, nuevo.size());
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
    }
}

// A stream the producer deflated without compressing (zlib level 0) is compressed again: the
// file shrinks, with the same text.
TEST(Comprimir, FlateFlojoSeRecomprime) {
    std::string contenido;
    for (int i = 0; i < 400; ++i)
        contenido += "BT /F1 10 Tf 72 " + std::to_string(700 - i % 60 * 10) + " Td (Linea " +
                     std::to_string(i) + ") Tj ET\n";
    // compressBound gives the worst-case size for the buffer. compress2 then replaces `n` with the
    // length really written, which is why the string is cut to it before use.
    uLongf n = compressBound(contenido.size());
    std::string guardado(n, '\0');
    compress2(reinterpret_cast<Bytef *>(guardado.data()), &n,
              reinterpret_cast<const Bytef *>(contenido.data()), contenido.size(), 0);
    guardado.resize(n);
    const auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [&](QPDF &q) {
        auto f = q.newStream(guardado);
        // newStream stores the bytes as given, so the filter has to be declared by hand for
        // readers to know that they are already deflated.
        f.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
        QPDFObjectHandle p = q.getAllPages().at(0);
        p.replaceKey("/Contents", f);
    });
    auto [nuevo, inf] = optimizar::comprimir(pdf, {150, 75, true, false, false});
    EXPECT_LT(nuevo.size() * 2, pdf.size());
    EXPECT_EQ(inf.tamano_despues, nuevo.size());
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
    EXPECT_NE(prueba::texto_de_pagina(nuevo, 1).find("Linea 399"), std::string::npos);
}

// `pdfinfo -meta`: the catalog's XMP as a reader finds it.
std::string xmp_de(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"pdfinfo", "-meta", (t / "a.pdf").string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    return s.salida;
}

// The catalog's XMP is compressed like every other stream (qpdf's writer alone stores it plain),
// except in a document that claims PDF/A, whose metadata streams stay unfiltered.
TEST(Comprimir, MetadatosXmp) {
    struct Caso {
        const char *nombre;
        // Extra attributes for the rdf:Description element. This is where a case declares PDF/A,
        // so the two documents otherwise carry the same metadata.
        std::string esquema;
        bool comprimidos;
    };
    const std::vector<Caso> casos = {
        {"corriente", "", true},
        {"PDF/A",
         " xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='2' "
         "pdfaid:conformance='B'",
         false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        std::string xmp =
            "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
            "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
            "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'" +
            c.esquema + "><dc:subject><rdf:Bag>";
        for (int i = 0; i < 400; ++i)
            xmp += "<rdf:li>palabra clave " + std::to_string(i) + "</rdf:li>\n";
        xmp += "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>"
               "<?xpacket end='w'?>";
        const auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [&](QPDF &q) {
            const char *dic = "<< /Type /Metadata /Subtype /XML >>";
            // The same packet is attached to the catalog and to the first page as two separate
            // streams, because the rule must hold for metadata streams in general and not only for
            // the catalog's.
            q.getRoot().replaceKey("/Metadata", prueba::flujo_pdf(q, xmp, dic));
            QPDFObjectHandle(q.getAllPages().at(0))
                .replaceKey("/Metadata", prueba::flujo_pdf(q, xmp, dic));
        });
        auto [nuevo, inf] = optimizar::comprimir(pdf, {});
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        // Whether or not the stream was compressed, a reader must get the same text.
        EXPECT_EQ(xmp_de(nuevo), xmp_de(pdf));
        auto q = QPDF::create();
        q->processMemoryFile("a", reinterpret_cast<const char *>(nuevo.data()), nuevo.size());
        for (auto d : {q->getRoot(), QPDFObjectHandle(q->getAllPages().at(0))}) {
            EXPECT_EQ(d.getKey("/Metadata").getDict().hasKey("/Filter"), c.comprimidos);
        }
        if (c.comprimidos) {
            // The input was given two copies of the packet, and the file has to shrink by more
            // than the length of one.
            EXPECT_LT(nuevo.size() + xmp.size(), pdf.size());
        }
    }
}

// Streams equal in dictionary and data are written once; one that differs only in its
// dictionary stays apart, and the pages look exactly as before.
TEST(Comprimir, FlujosIgualesUnaVez) {
    // CMYK images are not turned into JPEG, so any saving here comes from merging equal streams
    // and the pages can be compared exactly.
    const auto datos = prueba::desinflado(foto(300, 300, 4));
    const std::string cmyk = "<< /Type /XObject /Subtype /Image /Width 300 /Height 300 "
                             "/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /FlateDecode";
    // One dictionary per page. The third inverts the colours through /Decode, so merging it with
    // the others would visibly change page 3 although its data is the same.
    const std::vector<std::string> dics = {cmyk + " >>", cmyk + " >>",
                                           cmyk + " /Decode [1 0 1 0 1 0 1 0] >>"};
    const auto pdf =
        prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 3, .texto = false}), [&](QPDF &q) {
            auto paginas = q.getAllPages();
            for (size_t i = 0; i < paginas.size(); ++i) {
                auto im = prueba::flujo_pdf(q, datos, dics[i]);
                paginas[i].replaceKey(
                    "/Resources", objeto_pdf(q, "<< /XObject << /Im " + im.unparse() + " >> >>"));
                paginas[i].replaceKey("/Contents", q.newStream(dibujo("Im", 300)));
            }
        });
    auto [nuevo, inf] = optimizar::comprimir(pdf, {});
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
    // The saving must reach at least nine tenths of one copy of the data, which only dropping the
    // duplicate can explain.
    EXPECT_LT(nuevo.size() + datos.size() * 9 / 10, pdf.size());
    auto q = QPDF::create();
    q->processMemoryFile("a", reinterpret_cast<const char *>(nuevo.data()), nuevo.size());
    auto imagen_de = [&](size_t i) {
        // The object number identifies the stream, so equal values mean that both pages point to a
        // single object and not to two equal ones.
        return QPDFObjectHandle(q->getAllPages().at(i))
            .getKey("/Resources")
            .getKey("/XObject")
            .getKey("/Im")
            .getObjGen();
    };
    EXPECT_EQ(imagen_de(0), imagen_de(1));
    EXPECT_NE(imagen_de(0), imagen_de(2));

    prueba::CarpetaTemporal t;
    auto paginas = [&](const Bytes &b) {
        prueba::escribir(t / "p.pdf", b);
        // Without a page range the tool writes every page one after another, so a single
        // comparison of the output covers the three of them.
        auto s = prueba::ejecutar({"pdftoppm", "-r", "20", (t / "p.pdf").string()});
        EXPECT_EQ(s.estado, 0) << s.errores;
        return s.salida;
    };
    EXPECT_EQ(paginas(nuevo), paginas(pdf));
}

TEST(Comprimir, OpcionesDeLimpieza) {
    const auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto cat = q.getRoot();
        // Made indirect so that the entries below refer to one shared action by reference rather
        // than each holding a copy.
        auto js = q.makeIndirectObject(objeto_pdf(q, "<< /S /JavaScript /JS (x) >>"));
        cat.replaceKey("/OpenAction", js);
        cat.replaceKey("/AA", objeto_pdf(q, "<< /WC " + js.unparse() + " >>"));
        cat.replaceKey("/Names",
                       objeto_pdf(q, "<< /JavaScript << /Names [(a) " + js.unparse() + "] >> >>"));
        cat.replaceKey("/Metadata", q.newStream("<x/>"));
        cat.replaceKey("/PieceInfo", objeto_pdf(q, "<< /A << /Private 1 >> >>"));
        auto p = q.getAllPages().at(0);
        p.replaceKey("/Thumb", q.newStream("t"));
        p.replaceKey("/PieceInfo", objeto_pdf(q, "<< /A << /Private 1 >> >>"));
        q.getTrailer().replaceKey("/Info", q.makeIndirectObject(objeto_pdf(q, "<< /Title (T) >>")));
    });
    optimizar::Opciones o{150, 75, true, true, true};
    auto [nuevo, inf] = optimizar::comprimir(pdf, o);
    auto q = QPDF::create();
    q->processMemoryFile("a", reinterpret_cast<const char *>(nuevo.data()), nuevo.size());
    auto cat = q->getRoot();
    QPDFObjectHandle p = q->getAllPages().at(0);
    EXPECT_FALSE(cat.hasKey("/OpenAction"));
    EXPECT_FALSE(cat.getKey("/Names").hasKey("/JavaScript"));
    EXPECT_TRUE(cat.hasKey("/AA"));
    EXPECT_FALSE(cat.hasKey("/Metadata"));
    EXPECT_FALSE(cat.hasKey("/PieceInfo"));
    EXPECT_FALSE(p.hasKey("/PieceInfo"));
    EXPECT_FALSE(p.hasKey("/Thumb"));
    EXPECT_TRUE(q->getTrailer().hasKey("/Info"));
}

TEST(Comprimir, Remuestreo) {
    // A flat image stays flat and an edge stays where it was, whatever the filter.
    codec::Imagen im{40, 20, codec::Canales::Rgb, {}};
    im.pixeles.resize(im.paso() * im.alto);
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c)
                im.pixeles[y * im.paso() + x * 3 + c] = x < 20 ? 200 : 20;
    for (auto f : {codec::Filtro::Lanczos3, codec::Filtro::Triangulo}) {
        // The sizes cover shrinking, enlarging and the extreme of a single pixel.
        for (auto [w, h] : {std::pair{10u, 5u}, {80u, 40u}, {1u, 1u}}) {
            SCOPED_TRACE(testing::Message() << w << "×" << h);
            auto r = codec::redimensionar(im, w, h, f);
            ASSERT_EQ(r.ancho, w);
            ASSERT_EQ(r.alto, h);
            ASSERT_TRUE(r.coherente());
            if (w > 1) {
                // The first and last pixels of the top row lie far from the edge, so they must
                // keep their flat values. The tolerance leaves room for rounding and for the
                // slight overshoot of Lanczos.
                EXPECT_NEAR(r.pixeles[0], 200, 2);
                EXPECT_NEAR(r.pixeles[(w - 1) * 3], 20, 2);
            } else {
                // A single pixel has to average the whole image: half at 200 and half at 20 gives
                // 110.
                EXPECT_NEAR(r.pixeles[0], 110, 3);
            }
        }
    }
}

TEST(Comprimir, CorpusSinFallos) {
    // Only the rewritten bytes are handed to the sweep; the report that comes with them is
    // dropped.
    prueba::barrer_reescrituras(
        [](const Bytes &pdf) { return optimizar::comprimir(pdf, {}).first; });
}

} // namespace

} // namespace prueba_optimizar_comprimir
