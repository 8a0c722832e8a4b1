// Recognition with the real Tesseract and its Spanish model, checked with poppler's tools: the
// words of a scanned page come back where the picture shows them.

#include "motor/ocr.h"

#include "motor/codec.h"
#include "motor/error.h"
#include "ocr_prueba.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <regex>

namespace prueba_ocr_tesseract {

using namespace plumara_core;
using prueba::Bytes;

namespace {

// Latin-1 bytes, as the fixture's Helvetica text shows them.
const std::vector<std::string> LINEAS = {
    "El lobo bebe del lago helado",
    "Felipe lleva el libro de Toledo",
    "La Biblioteca del Pueblo abre hoy",
    "Diego habla de la plaza y del puerto",
    "Dieciocho fotograf\xed"
    "as del Quijote",
    "Angela pide jab\xf3"
    "n y papel blanco",
};

// One word with its box in points, as pdftotext -bbox prints it: the origin is the top left corner
// and y grows downwards, so y0 is the upper edge. This is not the bottom-up frame of PDF
// coordinates.
struct Caja {
    std::string texto;
    double x0, y0, x1, y1;
};

// Writes the PDF to a temporary folder, because pdftotext needs a path, and reads the words from
// its standard output in the order printed. Texts keep their XML entities and encoding as they
// come; comparing them works because both sides of a comparison pass through here.
std::vector<Caja> cajas(std::span<const uint8_t> pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"pdftotext", "-bbox", (t / "a.pdf").string(), "-"});
    std::vector<Caja> r;
    // Static, so the expression is compiled once however many documents are measured.
    static const std::regex palabra(
        R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
    // Groups 1 to 4 are the coordinates and group 5 the text, which goes first in Caja.
    for (std::sregex_iterator i(s.salida.begin(), s.salida.end(), palabra), fin; i != fin; ++i)
        r.push_back({(*i)[5], std::stod((*i)[1]), std::stod((*i)[2]), std::stod((*i)[3]),
                     std::stod((*i)[4])});
    return r;
}

// Intersection over union, from 0 for boxes apart to 1 for equal ones. Two 10 × 10 boxes shifted
// by 2 share 80 and cover 100 + 100 - 80 = 120 together, which gives 0.67; shifted by 5 they give
// 50 / 150 = 0.33.
double iou(const Caja &a, const Caja &b) {
    double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    // Needed before multiplying: boxes apart on both axes have two negative sides, whose product
    // would pass for a real overlap.
    if (w <= 0 || h <= 0)
        return 0;
    double area = [](const Caja &c) { return (c.x1 - c.x0) * (c.y1 - c.y0); }(a) +
                  (b.x1 - b.x0) * (b.y1 - b.y0) - w * h;
    return w * h / area;
}

// The page of `texto` as pdftoppm renders it at 300 ppp in grey, wrapped as the only thing of an
// image page. With `giro` 90 the page is stored turned (MediaBox 792 × 612, /Rotate 90) and the
// picture drawn so that it shows upright; `recorte` sets a CropBox.
Bytes escaneado(std::span<const uint8_t> texto, int giro,
                const std::optional<std::array<double, 4>> &recorte) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "t.pdf", texto);
    // With -singlefile the output is exactly p.png, without a page number added to the name, and
    // that is the name read below.
    auto s = prueba::ejecutar({"pdftoppm", "-r", "300", "-gray", "-png", "-singlefile",
                               (t / "t.pdf").string(), (t / "p").string()});
    if (s.estado != 0)
        throw std::runtime_error("pdftoppm: " + s.errores);
    // One byte per pixel is what the dictionary below declares (DeviceGray, 8 bits, no filter), so
    // the samples can go into the stream as they are.
    auto im = codec::convertir(codec::decodificar(prueba::leer(t / "p.png")), codec::Canales::Gris);

    auto q = QPDF::create();
    q->emptyPDF();
    auto imagen =
        QPDFObjectHandle::newStream(q.get(), std::string(im.pixeles.begin(), im.pixeles.end()));
    imagen.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    imagen.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    imagen.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(im.ancho));
    imagen.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(im.alto));
    imagen.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    imagen.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    auto pagina = QPDFObjectHandle::parse(giro == 90 ? "<< /Type /Page /MediaBox [0 0 792 612] "
                                                       "/Rotate 90 >>"
                                                     : "<< /Type /Page /MediaBox [0 0 612 792] >>");
    auto recursos = QPDFObjectHandle::parse("<< /XObject << >> >>");
    recursos.getKey("/XObject").replaceKey("/Im0", imagen);
    pagina.replaceKey("/Resources", recursos);
    // The cm nearest to Do applies first: it spreads the unit square over 612 × 792. The other one
    // then takes (x, y) to (792 - y, x), so the picture's top left corner (0, 792) lands on (0,
    // 0), the corner that /Rotate 90 shows at the top left.
    std::string dibujo = giro == 90 ? "q 0 1 -1 0 792 0 cm 612 0 0 792 0 0 cm /Im0 Do Q\n"
                                    : "q 612 0 0 792 0 0 cm /Im0 Do Q\n";
    pagina.replaceKey("/Contents", QPDFObjectHandle::newStream(q.get(), dibujo));
    if (recorte)
        pagina.replaceKey("/CropBox",
                          QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                              (*recorte)[0], (*recorte)[1], (*recorte)[2], (*recorte)[3])));
    // The page has to be an indirect object before it joins the page tree; false appends it at the
    // end.
    QPDFPageDocumentHelper(*q).addPage(QPDFPageObjectHelper(q->makeIndirectObject(pagina)), false);
    QPDFWriter w(*q);
    w.setOutputMemory();
    w.write();
    auto b = w.getBufferSharedPointer();
    return Bytes(b->getBuffer(), b->getBuffer() + b->getSize());
}

// Tesseract's OpenMP threads spin against the other builds and tests of a busy machine, which
// makes a page take minutes instead of seconds.
const std::string HILOS = "1";

// Both the program and the spa model are needed. Without either one the tests skip themselves
// instead of failing.
bool hay_tesseract() {
    auto idiomas = ocr::idiomas_disponibles();
    return ocr::programa_tesseract() &&
           std::find(idiomas.begin(), idiomas.end(), "spa") != idiomas.end();
}

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
size_t contar(const std::string &texto, const std::string &trozo) {
    size_t n = 0;
    for (size_t i = texto.find(trozo); i != std::string::npos; i = texto.find(trozo, i + 1))
        ++n;
    return n;
}

} // namespace

// Draws known lines as text, turns the page into a picture, recognises it and compares the words
// of the result with those of the text page, by content and by position.
TEST(OcrTesseract, LasPalabrasQuedanDondeLasMuestraLaImagen) {
    if (!hay_tesseract())
        GTEST_SKIP() << "sin tesseract o sin su modelo spa (tesseract-ocr-spa)";
    prueba::Variable hilos("OMP_THREAD_LIMIT", HILOS);
    // Joined with line breaks into a single string, since pdf_con_textos makes one page from each
    // string it gets.
    std::string junto;
    for (auto &l : LINEAS)
        junto += (junto.empty() ? "" : "\n") + l;
    auto original = prueba::pdf_con_textos({junto});

    // giro is in degrees and recorte holds left, bottom, right and top in points. Clipped to the
    // 612 × 792 page, the third case's box leaves 36, 0, 612, 756.
    struct Caso {
        const char *nombre;
        int giro;
        std::optional<std::array<double, 4>> recorte;
    };
    // The CropBox reaches past the MediaBox, which PDFium and poppler clip.
    const Caso casos[] = {
        {"derecha", 0, std::nullopt},
        {"girada 90", 90, std::nullopt},
        {"recorte mayor que la página", 0, std::array<double, 4>{36, -100, 700, 756}}};
    ocr::Opciones o;
    o.idiomas = "spa";
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto escaneo = escaneado(original, c.giro, c.recorte);
        // The scan must start without text; otherwise words found later could come from the page
        // and not from the recognition. Pages count from 1 here and from 0 in procesadas.
        ASSERT_EQ(prueba::texto_de_pagina(escaneo, 1), "");
        // The original with the same crop box: poppler places its words in the same frame.
        auto referencia =
            c.recorte ? prueba::con_objetos(
                            original,
                            [&](QPDF &q) {
                                QPDFObjectHandle p = q.getAllPages().at(0);
                                p.replaceKey("/CropBox",
                                             QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                                 (*c.recorte)[0], (*c.recorte)[1], (*c.recorte)[2],
                                                 (*c.recorte)[3])));
                            })
                      : original;
        auto esperadas = cajas(referencia);
        // The six lines hold 6 + 6 + 6 + 8 + 4 + 6 words. Fewer would mean that the reference
        // itself lost some, and the share of words found would mean little.
        ASSERT_EQ(esperadas.size(), 36u);

        auto r = ocr::reconocer_documento(pdfium(), escaneo, o);
        EXPECT_EQ(r.procesadas, (std::vector<uint32_t>{0}));
        EXPECT_EQ(prueba::qpdf_check(r.bytes), 0);
        auto halladas = cajas(r.bytes);
        // With 36 words the final check asks for 33 or more: 330 reaches 324 and 320 does not.
        size_t encontradas = 0;
        // A found word answers for one expected word only. "del" appears four times, and without
        // this mark each would be compared with the first box. Repeated words pair up in order, so
        // both lists must name them in the same order.
        std::vector<bool> usada(halladas.size());
        for (auto &e : esperadas) {
            for (size_t i = 0; i < halladas.size(); ++i) {
                if (usada[i] || halladas[i].texto != e.texto)
                    continue;
                usada[i] = true;
                ++encontradas;
                // A misplaced word is reported and the loop goes on, so one run shows all the bad
                // boxes. It still counts as found, because text and position are judged apart.
                EXPECT_GE(iou(e, halladas[i]), 0.5)
                    << e.texto << " [" << e.x0 << " " << e.y0 << " " << e.x1 << " " << e.y1
                    << "] / [" << halladas[i].x0 << " " << halladas[i].y0 << " " << halladas[i].x1
                    << " " << halladas[i].y1 << "]";
                break;
            }
        }
        // Room for a few recognition errors.
        EXPECT_GE(encontradas * 10, esperadas.size() * 9) << encontradas;
    }
}

// Recognises the same scan twice, feeding the first result into the second pass, then removes the
// layer and expects the page to be without text again.
TEST(OcrTesseract, ForzarDosVecesDejaUnaCapaYQuitarLaBorra) {
    if (!hay_tesseract())
        GTEST_SKIP() << "sin tesseract o sin su modelo spa (tesseract-ocr-spa)";
    prueba::Variable hilos("OMP_THREAD_LIMIT", HILOS);
    auto escaneo =
        escaneado(prueba::pdf_con_textos({"Toledo y la Biblioteca del Pueblo"}), 0, std::nullopt);
    ocr::Opciones o;
    o.idiomas = "spa";
    o.ppp = 200;
    // After the first pass the page has text, and without this the second pass would leave it out
    // instead of replacing its layer.
    o.forzar = true;
    auto una = ocr::reconocer_documento(pdfium(), escaneo, o);
    auto dos = ocr::reconocer_documento(pdfium(), una.bytes, o);
    EXPECT_GT(dos.palabras, 3u);
    // Uncompressed streams and no object streams, so that the operators can be searched as plain
    // bytes.
    auto qdf = prueba::con_qpdf(dos.bytes, {"--qdf", "--object-streams=disable"});
    // Each layer sets the invisible text mode, 3 Tr, once at its start, so the number of matches
    // is the number of layers.
    EXPECT_EQ(contar(prueba::como_texto(qdf), "\n3 Tr\n"), 1u);
    EXPECT_NE(prueba::texto_de_pagina(dos.bytes, 1).find("Biblioteca"), std::string::npos);

    auto sin = ocr::quitar(dos.bytes);
    EXPECT_EQ(prueba::qpdf_check(sin), 0);
    EXPECT_EQ(prueba::texto_de_pagina(sin, 1), "");
}

} // namespace prueba_ocr_tesseract
