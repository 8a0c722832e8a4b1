// Every way a secret can stay in a file after its zone has been redacted, each checked with
// outside tools.

#include "censura_prueba.h"
#include "motor/censura.h"
#include "motor/pdfium.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <qpdf/QPDFPageObjectHelper.hh>

namespace prueba_censura_fugas {

using namespace prueba;
namespace censura = plumara_core::censura;

namespace {

// Its two halves, X7Q9 and K2W4, are written out again in `LINEA`, `huellas` and many rows of
// `filas`, so the value cannot change here alone. The length counts as well: 8 bytes fill the 8 ×
// 1 thumbnail, and twice that fills the 4 × 4 inline image.
const std::string SECRETO = "X7Q9K2W4";
// Courier 12 at x 72: "DNI " ends at 100.8, the secret at 158.4.
const censura::Caja ZONA{100, 690, 160, 715};
// Stops before the show operator and sets no font, so a caller can pick both: `Tj` after a `Tf`,
// text render mode 3, or no font at all.
const std::string LINEA = "72 700 Td (DNI X7Q9K2W4 fin)";

// `extra` lands in the page dictionary itself, while `recursos` goes inside `/Resources`. The
// numbers are fixed: parent 2, content 4 and font 5 must exist under those numbers in the file
// that takes this page.
std::string pagina(const std::string &extra,
                   const std::string &recursos = "/Font << /F1 5 0 R >>") {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + recursos +
           " >> /Contents 4 0 R " + extra + " >>";
}

// Catalog, one page tree node, page 3, its content 4, Courier 5, then `otros` from 6 on.
Bytes hoja(const std::string &contenido, const std::string &extra_pagina = "",
           std::vector<Objeto> otros = {}, const std::string &catalogo = "",
           const std::string &recursos = "/Font << /F1 5 0 R >>", const std::string &trailer = "") {
    // Position decides the object number, so the order here is what makes `2 0 R`, `4 0 R` and `5
    // 0 R` in the page point at the right things.
    std::vector<Objeto> o = {
        {"<< /Type /Catalog /Pages 2 0 R " + catalogo + " >>"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {pagina(extra_pagina, recursos)},
        {"<< >>", contenido},
        {courier()},
    };
    // Appended last so that the first extra object is number 6, the next 7 and so on; callers
    // write those numbers by hand in their dictionaries and in `trailer`.
    o.insert(o.end(), otros.begin(), otros.end());
    return pdf_objetos(o, trailer);
}

// Only marks the zones; the content goes when `censura::aplicar` runs on the result. `pag` counts
// from 0, unlike the page numbers given to the command-line tools, which count from 1.
Bytes marcada(const Bytes &pdf, std::vector<censura::Caja> cajas = {ZONA}, size_t pag = 0) {
    return censura::marcar(pdf, {{pag, cajas, std::nullopt}}, {{0, 0, 0}, std::nullopt, 9}, "");
}

// The exit status is checked because a tool that failed could print nothing, and empty output
// would pass a search for leftovers. It is an EXPECT, so the test goes on with whatever was
// printed.
std::string ejecutar_texto(const std::vector<std::string> &args) {
    auto s = ejecutar(args);
    EXPECT_EQ(s.estado, 0) << args[0] << ": " << s.errores;
    return s.salida;
}

// Lets a crop be compared with the empty string: pdftotext still prints line ends and a form feed
// for a page without text, and `isspace` covers both. The parameter is `unsigned char` because a
// negative value passed to `isspace` is undefined.
std::string sin_blancos(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }),
            s.end());
    return s;
}

// Works byte by byte. Text and trace both pass through it before they are compared, so hexadecimal
// digits match whether a tool writes them in capitals or not.
std::string minusculas(std::string s) {
    for (auto &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The pieces a secret may leave behind: its halves as text and as codes.
std::vector<std::string> huellas(const std::vector<std::string> &extra) {
    // Halves, not the whole secret, because the TJ row splits it between X7Q9 and K2W4, and a
    // redaction might remove just one side. The last entry is the first half in two-byte codes,
    // 0058 0037 0051 0039, plus the leading 0 of the code that follows.
    std::vector<std::string> r = {"X7Q9", "K2W4", minusculas(hex("X7Q9")), minusculas(hex("K2W4")),
                                  "00580037005100390"};
    r.insert(r.end(), extra.begin(), extra.end());
    return r;
}

// `donde` names the tool in the failure message. Each trace is looked for even after another was
// found, so one run shows all that the output still holds.
void sin_huellas(const std::string &donde, const std::string &texto,
                 const std::vector<std::string> &extra) {
    auto t = minusculas(texto);
    for (const auto &h : huellas(extra))
        EXPECT_EQ(t.find(minusculas(h)), std::string::npos) << donde << " guarda «" << h << "»";
}

// pdftotext of the page and of the zone, qpdf's QDF form and JSON, the marks, qpdf --check.
void sin_fugas(const Bytes &pdf, const std::vector<std::string> &extra, int pag = 1,
               bool todo_el_archivo = true) {
    // `pag` counts from 1 here, as the tools do. The default checks the whole file, which suits
    // documents where the secret has no right to remain anywhere.
    CarpetaTemporal t;
    auto ruta = (t / "c.pdf").string();
    escribir(ruta, pdf);
    auto p = std::to_string(pag);
    sin_huellas("pdftotext", ejecutar_texto({"pdftotext", "-f", p, "-l", p, ruta, "-"}), extra);
    // pdftotext measures its crop from the top left, PDF from the bottom left, hence 792 minus the
    // zone's top. `ZONA` becomes x 100, y 77, width 60, height 25. The 792 ties this check to
    // pages of that height with their origin at 0 0.
    auto zona = ejecutar_texto({"pdftotext", "-f", p, "-l", p, "-x", std::to_string(int(ZONA[0])),
                                "-y", std::to_string(int(792 - ZONA[3])), "-W",
                                std::to_string(int(ZONA[2] - ZONA[0])), "-H",
                                std::to_string(int(ZONA[3] - ZONA[1])), ruta, "-"});
    EXPECT_EQ(sin_blancos(zona), "");
    // Turned off by tests where the secret stays on purpose in another page, the metadata or the
    // bookmarks; the page and zone checks still run.
    if (todo_el_archivo) {
        // QDF form writes streams uncompressed, and without object streams each object stands in
        // plain text, so a plain search reaches content that the compressed file would hide.
        auto qdf = (t / "q.pdf").string();
        auto s = ejecutar({"qpdf", "--qdf", "--object-streams=disable", ruta, qdf});
        // qpdf exits with 3 when it wrote the file but had warnings, so the output can still be
        // searched.
        EXPECT_TRUE(s.estado == 0 || s.estado == 3) << s.errores;
        sin_huellas("qpdf --qdf", como_texto(leer(qdf)), extra);
        sin_huellas("qpdf --json=2", ejecutar_texto({"qpdf", "--json=2", ruta}), extra);
    }
    // Applying must use up the marks as well: one left over would mean the zone is still pending
    // in a file that passes for redacted.
    EXPECT_TRUE(censura::marcadas(pdf).empty());
    EXPECT_EQ(qpdf_check(pdf), 0);
}

// One entry per image that `pdfimages -list` reports; a soft mask gets a row of its own, so an
// image with one counts as two.
std::vector<std::string> lineas_de_imagenes(const Bytes &pdf) {
    CarpetaTemporal t;
    escribir(t / "c.pdf", pdf);
    auto s = ejecutar_texto({"pdfimages", "-list", (t / "c.pdf").string()});
    std::vector<std::string> r;
    size_t i = 0;
    int n = 0;
    while (i < s.size()) {
        auto f = s.find('\n', i);
        if (f == std::string::npos)
            f = s.size();
        // The first two lines are the column titles and the rule under them. `n` goes up on each
        // line, blank ones included, since it is incremented before the length is tested.
        if (n++ >= 2 && f > i)
            r.push_back(s.substr(i, f - i));
        i = f + 1;
    }
    return r;
}

// The images pdfimages writes, in order.
std::vector<Pnm> imagenes(const Bytes &pdf) {
    CarpetaTemporal t;
    escribir(t / "c.pdf", pdf);
    ejecutar_texto({"pdfimages", (t / "c.pdf").string(), (t / "i").string()});
    // A directory is listed in no fixed order, so the paths are sorted: pdfimages numbers its
    // files with leading zeros, and name order is then image order. The `i-` prefix leaves out
    // `c.pdf`, which lies in the same folder.
    std::vector<std::filesystem::path> rutas;
    for (auto &e : std::filesystem::directory_iterator(t.ruta()))
        if (e.path().filename().string().rfind("i-", 0) == 0)
            rutas.push_back(e.path());
    std::sort(rutas.begin(), rutas.end());
    std::vector<Pnm> r;
    for (auto &p : rutas)
        r.push_back(leer_pnm(leer(p)));
    return r;
}

// Returns the first channel alone: the grey value, or red in an RGB image. For x 1, y 1 in a
// 20-wide RGB image the index is (20 + 1) × 3 = 63. Row 0 is the top one, and `at` throws instead
// of reading past the end.
uint8_t pixel(const Pnm &p, uint32_t x, uint32_t y) {
    return p.pixeles.at((static_cast<size_t>(y) * p.ancho + x) * static_cast<size_t>(p.canales));
}

// Raw samples for an uncompressed 8-bit grey image, one byte each: `gris(400, 200)` fills a 20 ×
// 20 one.
std::string gris(int n, uint8_t v) {
    return std::string(static_cast<size_t>(n), static_cast<char>(v));
}

// Draws one page, counted from 1, at 36 dpi: half a pixel per point, so 612 × 792 becomes 306 ×
// 396. Tests compare these bytes before and after to prove that a page looks the same, or read
// single pixels from them. Empty if pdftoppm wrote no image.
Bytes ppm(const Bytes &pdf, int pag) {
    CarpetaTemporal t;
    escribir(t / "c.pdf", pdf);
    auto p = std::to_string(pag);
    ejecutar_texto(
        {"pdftoppm", "-r", "36", "-f", p, "-l", p, (t / "c.pdf").string(), (t / "r").string()});
    for (auto &e : std::filesystem::directory_iterator(t.ruta()))
        if (e.path().extension() == ".ppm")
            return leer(e.path());
    return {};
}

// One way of holding the secret. `nombre` only labels failures.
struct Fila {
    const char *nombre;
    Bytes pdf;
    std::vector<std::string> extra; // more traces of the secret to look for
};

// Each row puts the secret in the zone, or ties it to something there, by a different PDF feature,
// and the same checks run on all of them. A new way for text to survive is covered by adding a
// row, plus `extra` if its leftovers would not look like the common traces.
std::vector<Fila> filas() {
    const std::string bt = "BT /F1 12 Tf ";
    // The same bytes as `LINEA`, written as a hexadecimal string, so the glyphs fall at the same
    // places and `ZONA` still fits.
    std::string hexlinea = "72 700 Td <" + hex("DNI " + SECRETO + " fin") + "> Tj";
    const std::string tipo0 =
        "<< /Type /Font /Subtype /Type0 /BaseFont /Courier /Encoding /Identity-H "
        "/DescendantFonts [7 0 R] /ToUnicode 8 0 R >>";
    // Identity-H reads two bytes per character, so each letter gets a zero byte in front: X
    // becomes 00 58. The explicit length 1 is needed, since a string built from "\0" alone would
    // be empty.
    std::string codigos;
    for (char c : "DNI " + SECRETO + " fin")
        codigos += std::string("\0", 1) + c;
    // The quote operators first move down one line, so they start at 714 with a leading of 14 and
    // land on 700 like the rest. In "nota" the popup and the reply lie outside the zone but belong
    // to the note inside it, and the reply repeats the secret. "campo" keeps a second copy of the
    // value in the XFA data. "firma" has no text at all: its strokes run inside the zone, so the
    // trace is one of its path operators.
    return {
        {"Tj", hoja(bt + LINEA + " Tj ET"), {}},
        {"TJ", hoja(bt + "72 700 Td [(DNI X7Q9) 0 (K2W4 fin)] TJ ET"), {}},
        {"comilla", hoja(bt + "14 TL 72 714 Td (DNI X7Q9K2W4 fin) ' ET"), {}},
        {"comillas", hoja(bt + "14 TL 72 714 Td 0 0 (DNI X7Q9K2W4 fin) \" ET"), {}},
        {"hexadecimal", hoja(bt + hexlinea + " ET"), {}},
        {"tipo0",
         hoja("BT /F2 12 Tf 72 700 Td <" + hex(codigos) + "> Tj ET", "",
              {{tipo0},
               {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Courier /CIDSystemInfo << "
                "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 "
                "/FontDescriptor 9 0 R /CIDToGIDMap /Identity >>"},
               {"<< >>", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                         "/CMapName /U def 1 begincodespacerange <0000> <FFFF> endcodespacerange "
                         "1 beginbfrange <0000> <00FF> <0000> endbfrange endcmap "
                         "CMapName currentdict /CMap defineresource pop end end"},
               {"<< /Type /FontDescriptor /FontName /Courier /Flags 33 /FontBBox [0 -200 600 "
                "800] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>"}},
              "", "/Font << /F1 5 0 R /F2 6 0 R >>"),
         {hex(codigos).substr(8, 16)}},
        {"forma",
         hoja("q /Fm1 Do Q", "",
              {{"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << "
                "/Font << /F1 5 0 R >> >> >>",
                bt + LINEA + " Tj ET"}},
              "", "/Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >>"),
         {}},
        {"oculto",
         hoja("/OC /oc1 BDC " + bt + LINEA + " Tj ET EMC", "", {{"<< /Type /OCG /Name (capa) >>"}},
              "/OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >>",
              "/Font << /F1 5 0 R >> /Properties << /oc1 6 0 R >>"),
         {}},
        {"invisible", hoja("BT 3 Tr /F1 12 Tf " + LINEA + " Tj ET"), {}},
        {"sin fuente", hoja("BT " + LINEA + " Tj ET /F1 12 Tf"), {}},
        {"en linea",
         hoja("q 200 0 0 200 90 600 cm BI /W 4 /H 4 /CS /G /BPC 8 ID " + SECRETO + SECRETO +
              " EI Q"),
         {}},
        {"firma",
         hoja("q 2 w 105 695 m 120 710 l 135 695 l 150 710 l S Q " + bt + "72 650 Td (ok) Tj ET"),
         {"120 710 l"}},
        {"nota",
         hoja(bt + LINEA + " Tj ET", "/Annots [6 0 R 7 0 R 8 0 R]",
              {{"<< /Type /Annot /Subtype /Text /Rect [110 695 130 712] /Contents (X7Q9K2W4) "
                "/Popup 7 0 R >>"},
               {"<< /Type /Annot /Subtype /Popup /Parent 6 0 R /Rect [300 500 400 600] >>"},
               {"<< /Type /Annot /Subtype /Text /IRT 6 0 R /Rect [400 400 420 420] "
                "/Contents (Re: X7Q9K2W4) >>"}}),
         {}},
        {"campo",
         hoja(bt + "72 650 Td (Campo) Tj ET", "/Annots [6 0 R]",
              {{"<< /Type /Annot /Subtype /Widget /FT /Tx /T (dni) /V (X7Q9K2W4) /Rect [100 "
                "690 160 715] /P 3 0 R >>"},
               {"<< >>", "<xdp><dni>X7Q9K2W4</dni></xdp>"}},
              "/AcroForm << /Fields [6 0 R] /XFA 7 0 R >>"),
         {}},
        {"etiquetada",
         hoja("/P << /MCID 0 /ActualText (X7Q9K2W4) >> BDC " + bt + LINEA +
                  " Tj ET EMC /Span /MC1 BDC " + bt + "72 650 Td (Nada) Tj ET EMC",
              "/Annots [8 0 R] /StructParents 0",
              {{"<< /Type /StructTreeRoot /K [7 0 R 9 0 R] >>"},
               {"<< /Type /StructElem /S /P /P 6 0 R /Pg 3 0 R /K 0 /Alt (X7Q9K2W4) /E "
                "(X7Q9K2W4) >>"},
               {"<< /Type /Annot /Subtype /Link /Rect [100 690 160 715] /Border [0 0 0] /A << "
                "/S /URI /URI (http://ejemplo.es/X7Q9K2W4) >> /StructParent 1 >>"},
               {"<< /Type /StructElem /S /Link /P 6 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 8 0 R "
                ">> >>"}},
              "/StructTreeRoot 6 0 R /MarkInfo << /Marked true >>",
              "/Font << /F1 5 0 R >> /Properties << /MC1 << /ActualText (Nada) >> >>"),
         {}},
        // The link's element is held by the parent tree alone, out of the tree's /K.
        {"solo en el árbol de padres",
         hoja(bt + LINEA + " Tj ET", "/Annots [8 0 R]",
              {{"<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [1 9 0 R] >> >>"},
               {"<< /Type /StructElem /S /Document /P 6 0 R >>"},
               {"<< /Type /Annot /Subtype /Link /Rect [100 690 160 715] /Border [0 0 0] /A << "
                "/S /URI /URI (http://ejemplo.es/X7Q9K2W4) >> /StructParent 1 >>"},
               {"<< /Type /StructElem /S /Link /P 7 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 8 0 R "
                ">> >>"}},
              "/StructTreeRoot 6 0 R /MarkInfo << /Marked true >>"),
         {}},
        // A named property list with a reference: its copy goes into the resources, since a
        // content stream cannot hold a reference.
        {"propiedades con referencia",
         hoja("/Span /MC2 BDC " + bt + LINEA + " Tj ET EMC", "",
              {{"<< /Type /Metadata /Subtype /XML >>", "<x/>"}}, "",
              "/Font << /F1 5 0 R >> /Properties << /MC2 << /ActualText (X7Q9K2W4) "
              "/Metadata 6 0 R >> >>"),
         {}},
        {"miniatura",
         hoja(bt + LINEA + " Tj ET", "/Thumb 6 0 R",
              {{"<< /Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", SECRETO}}),
         {}},
    };
}

} // namespace

// Runs the whole path for each row: mark, apply, then search the page, the zone and the entire
// file. The row's name goes into the trace because all rows fail at the same lines.
TEST(CensuraFugas, NingunaHerramientaEncuentraElSecreto) {
    const auto &api = plumara_core::pdfium();
    for (auto &f : filas()) {
        SCOPED_TRACE(f.nombre);
        auto r = censura::aplicar(api, marcada(f.pdf));
        sin_fugas(r.bytes, f.extra);
    }
}

// Both images are 20 × 20 samples drawn over 200 × 200 points, so a sample covers 10 points. The
// test looks at the samples themselves, not at the drawn page, since a black box painted on top
// would look right and leave the picture whole underneath.
TEST(CensuraFugas, LasImagenesQuedanNegrasDentroYSinElOriginal) {
    const auto &api = plumara_core::pdfium();
    // A scan whose resources the page inherits; the second page inherits them too, draws text.
    auto escaneo = pdf_objetos({
        {"<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 /Resources << /XObject << /Im0 6 0 R >> "
         "/Font << /F1 5 0 R >> >> >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
        {"<< >>", "q 200 0 0 200 100 600 cm /Im0 Do Q"},
        {courier()},
        {"<< /Type /XObject /Subtype /Image /Width 20 /Height 20 /ColorSpace /DeviceGray "
         "/BitsPerComponent 8 >>",
         gris(400, 200)},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R >>"},
        {"<< >>", "BT /F1 12 Tf 72 700 Td (Otra) Tj ET"},
    });
    // Each pixel is 200, 100, 50. `pixel` reads only the first channel, so the value expected
    // outside the zone is 200, the same as for the grey scan.
    std::string rgb;
    for (int i = 0; i < 400; ++i)
        rgb += "\xC8\x64\x32";
    auto con_mascara = hoja("q 200 0 0 200 100 600 cm /Im0 Do Q", "",
                            {{"<< /Type /XObject /Subtype /Image /Width 20 /Height 20 "
                              "/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 7 0 R >>",
                              rgb},
                             {"<< /Type /XObject /Subtype /Image /Width 20 /Height 20 "
                              "/ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                              gris(400, 128)}},
                            "", "/XObject << /Im0 6 0 R >>");
    // The image spans x 100 to 300 and y 600 to 800, so this zone covers columns and rows 5 to 14.
    // Sample (10, 10) is inside; (1, 1), near the top left corner, is outside.
    const censura::Caja zona{150, 650, 250, 750};
    struct Caso {
        const char *nombre;
        Bytes pdf;
        size_t listadas;        // image rows pdfimages lists afterwards
        uint8_t fuera, mascara; // sample kept outside the zone; soft mask inside it
    };
    // The soft mask starts at 128 everywhere and must read 255 inside the zone: fully opaque, so
    // that the black is not blended with what lies behind. The scan has no mask, and its 0 is not
    // used.
    const Caso casos[] = {{"escaneo heredado", escaneo, 1, 200, 0},
                          {"con máscara suave", con_mascara, 2, 200, 255}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        // Only the inherited scan has a second page. It takes its font from the same inherited
        // resources, so it would draw differently if redacting page 1 damaged them for everyone.
        const bool dos = paginas_qpdf(c.pdf) == 2;
        auto antes = dos ? ppm(c.pdf, 2) : Bytes{};
        auto r = censura::aplicar(api, marcada(c.pdf, {zona}));
        EXPECT_EQ(r.informe.imagenes_modificadas, 1u);
        EXPECT_EQ(lineas_de_imagenes(r.bytes).size(), c.listadas);
        auto imgs = imagenes(r.bytes);
        // Must stop the test here on a mismatch, because the lines below index `imgs` directly.
        ASSERT_EQ(imgs.size(), c.listadas);
        EXPECT_EQ(pixel(imgs[0], 10, 10), 0);
        EXPECT_EQ(pixel(imgs[0], 1, 1), c.fuera);
        if (c.listadas == 2) {
            EXPECT_EQ(pixel(imgs[1], 10, 10), c.mascara);
        }
        EXPECT_EQ(qpdf_check(r.bytes), 0);
        EXPECT_TRUE(censura::marcadas(r.bytes).empty());
        if (dos) {
            EXPECT_EQ(ppm(r.bytes, 2), antes);
        }
        // No other image object is left anywhere in the file, drawn or not.
        CarpetaTemporal t;
        escribir(t / "c.pdf", r.bytes);
        auto qdf = (t / "q.pdf").string();
        ejecutar({"qpdf", "--qdf", "--object-streams=disable", (t / "c.pdf").string(), qdf});
        // Counting image dictionaries in the plain QDF text also finds objects that no page draws,
        // which is how an original kept beside its blackened copy would show up. The soft mask is
        // an image too, so the masked case expects 2.
        auto todo = como_texto(leer(qdf));
        size_t n = 0;
        for (auto p = todo.find("/Subtype /Image"); p != std::string::npos;
             p = todo.find("/Subtype /Image", p + 1))
            ++n;
        EXPECT_EQ(n, c.listadas);
    }
}

// Both pages name object 4 as their content. Rewriting it in place would wipe the line from page
// 2, which has no zone.
TEST(CensuraFugas, UnFlujoCompartidoSeCopiaAntesDeReescribirse) {
    const auto &api = plumara_core::pdfium();
    auto pdf = pdf_objetos({
        {"<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"},
        {pagina("")},
        {"<< >>", "BT /F1 12 Tf " + LINEA + " Tj ET"},
        {courier()},
        {pagina("")},
    });
    auto antes = ppm(pdf, 2);
    auto r = censura::aplicar(api, marcada(pdf));
    // The whole-file search is off because page 2 rightly still holds the secret; the next two
    // checks demand exactly that, in its text and in its drawing.
    sin_fugas(r.bytes, {}, 1, false);
    EXPECT_NE(texto_de_pagina(r.bytes, 2).find(SECRETO), std::string::npos);
    EXPECT_EQ(ppm(r.bytes, 2), antes);
}

// The extra objects are 6 for the information dictionary, reached from the trailer, 7 for the
// outline and 8 for its single entry. Redacting a zone leaves these places alone, so the user has
// to be told that the same text is there.
TEST(CensuraFugas, ElSecretoEnMetadatosYMarcadoresSeAvisa) {
    const auto &api = plumara_core::pdfium();
    auto pdf = hoja("BT /F1 12 Tf " + LINEA + " Tj ET", "",
                    {{"<< /Title (X7Q9K2W4) >>"},
                     {"<< /Type /Outlines /First 8 0 R /Last 8 0 R /Count 1 >>"},
                     {"<< /Title (Ver X7Q9K2W4) /Parent 7 0 R /Dest [3 0 R /XYZ 0 792 0] >>"}},
                    "/Outlines 7 0 R", "/Font << /F1 5 0 R >>", "/Info 6 0 R");
    auto r = censura::aplicar(api, marcada(pdf));
    sin_fugas(r.bytes, {}, 1, false);
    // Compared whole, so a change in the wording of either warning has to be made here too.
    const std::vector<std::string> esperados = {
        "un texto censurado aparece también en los metadatos: quítalo con «Corregir documento»",
        "un texto censurado aparece también en los marcadores: quítalo con «Corregir documento»"};
    for (const auto &e : esperados)
        EXPECT_NE(std::find(r.informe.avisos.begin(), r.informe.avisos.end(), e),
                  r.informe.avisos.end())
            << e;
    // Nothing there changed silently.
    CarpetaTemporal t;
    // The title is still there afterwards: the warning reports it and leaves the removal to the
    // user.
    escribir(t / "m.pdf", r.bytes);
    EXPECT_NE(ejecutar_texto({"pdfinfo", (t / "m.pdf").string()}).find("X7Q9K2W4"),
              std::string::npos);
}

// Text and images inside a tiling pattern's cell: neither PDFium's text nor pdftotext reads them,
// yet the cell repeats over everything the pattern paints, the zone included.
TEST(CensuraFugas, UnPatronDeMosaicoNoGuardaTextoBajoLaZona) {
    const auto &api = plumara_core::pdfium();
    // A cell 100 × 25 (tiles from the page origin): grey ground, the secret at 2 8 from its corner,
    // so one copy lies across the zone.
    const std::string celda = "0.8 g 0 0 100 25 re f 0 g BT /F1 12 Tf 2 8 Td (X7Q9K2W4) Tj ET";
    // The steps equal the size of the box, so tiles meet without gaps. `recursos` is what differs
    // between uses: the font for a cell with text, or a second pattern for the nested case.
    auto patron = [](const std::string &recursos) {
        return "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 25] "
               "/XStep 100 /YStep 25 /Resources << " +
               recursos + " >> >>";
    };
    const std::string fuente = "/Font << /F1 5 0 R >>";
    // Fills x 72 to 372 and y 650 to 750, which takes in the zone. The tile that starts at 100,
    // 700 shows the secret from x 102 to 159.6 on baseline 708, inside `ZONA`.
    const std::string pinta = "/Pattern cs /P1 scn 72 650 300 100 re f";
    struct Caso {
        const char *nombre;
        Bytes pdf;
        bool fondo; // the grey ground still shows beside the zone
    };
    // The rows differ in how the pattern is reached: the page's own resources, inherited ones,
    // another pattern's cell, a stroke, or text painted with it. The last two leave the sampled
    // point (365, 712) unpainted, so `fondo` is false for them.
    const Caso casos[] = {
        {"en la celda", hoja(pinta, "", {{patron(fuente), celda}}, "", "/Pattern << /P1 6 0 R >>"),
         true},
        {"recursos heredados",
         pdf_objetos({{"<< /Type /Catalog /Pages 2 0 R >>"},
                      {"<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Pattern << /P1 6 "
                       "0 R >> >> >>"},
                      {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
                      {"<< >>", pinta},
                      {courier()},
                      {patron(fuente), celda}}),
         true},
        {"patrón dentro de otro",
         hoja(pinta, "",
              {{patron("/Pattern << /P2 7 0 R >>"), "/Pattern cs /P2 scn 0 0 100 25 re f"},
               {patron(fuente), celda}},
              "", "/Pattern << /P1 6 0 R >>"),
         true},
        {"trazo con patrón",
         hoja("/Pattern CS /P1 SCN 20 w 72 640 m 130 760 l 372 640 l S", "",
              {{patron(fuente), celda}}, "", "/Pattern << /P1 6 0 R >>"),
         false},
        // A line painted with the pattern: what stays of it beside the zone paints no secret.
        {"texto pintado con el patrón",
         hoja("BT /Pattern cs /P1 scn /F1 12 Tf " + LINEA + " Tj ET", "", {{patron(fuente), celda}},
              "", "/Font << /F1 5 0 R >> /Pattern << /P1 6 0 R >>"),
         false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = censura::aplicar(api, marcada(c.pdf));
        sin_fugas(r.bytes, {});
        // Text tools do not read pattern cells, so the warning is checked as well. A fragment is
        // enough to recognise it.
        EXPECT_NE(std::find_if(r.informe.avisos.begin(), r.informe.avisos.end(),
                               [](const std::string &a) {
                                   return a.find("un patrón que cruza una zona") !=
                                          std::string::npos;
                               }),
                  r.informe.avisos.end());
        if (c.fondo) {
            // The pattern still paints: grey at (365, 712), right of a tile's text, off the zone
            // and off the seams between tiles.
            auto img = leer_pnm(ppm(r.bytes, 1));
            // At half a pixel per point the sample is (182, 40), counted from the top. A grey of
            // 0.8 gives 0.8 × 255 = 204, with 2 of slack for rendering.
            EXPECT_NEAR(pixel(img, 365 / 2, (792 - 712) / 2), 204, 2);
        }
    }
}

// A pattern shared with a page without zones keeps its text there.
TEST(CensuraFugas, UnPatronCompartidoSigueEnteroEnLaOtraPagina) {
    const auto &api = plumara_core::pdfium();
    // Each page has its own resource dictionary, but both name pattern object 6, so a change made
    // to that object for page 1 would show on page 2.
    const std::string recursos = "<< /Pattern << /P1 6 0 R >> >>";
    auto pdf = pdf_objetos({
        {"<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + recursos +
         " /Contents 4 0 R >>"},
        {"<< >>", "/Pattern cs /P1 scn 72 650 300 100 re f"},
        {courier()},
        {"<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 25] /XStep "
         "100 /YStep 25 /Resources << /Font << /F1 5 0 R >> >> >>",
         "BT /F1 12 Tf 2 8 Td (X7Q9K2W4) Tj ET"},
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + recursos +
         " /Contents 4 0 R >>"},
    });
    // Taken before redacting, since pdftotext does not see the text in the cell: only the drawing
    // can tell whether page 2 kept it.
    auto antes = ppm(pdf, 2);
    auto r = censura::aplicar(api, marcada(pdf));
    EXPECT_EQ(ppm(r.bytes, 2), antes);
    // Page 1 paints a copy whose cell shows nothing.
    auto doc = plumara_core::DocumentoObjetos::leer(r.bytes);
    auto pagina = doc.qpdf().getAllPages()[0];
    auto patrones = pagina.getKey("/Resources").getKey("/Pattern");
    ASSERT_TRUE(patrones.isDictionary());
    // Goes through whatever patterns page 1 still names, without relying on the name P1, as the
    // redacted copy may be listed under another one.
    for (auto &[nombre, p] : patrones.getDictAsMap()) {
        SCOPED_TRACE(nombre);
        ASSERT_TRUE(p.isStream());
        // Decodes the stream's filters first; in compressed data neither the operator nor the
        // secret could be found. The buffer has no closing zero, so its size is passed along.
        auto datos = p.getStreamData(qpdf_dl_generalized);
        std::string celda(reinterpret_cast<const char *>(datos->getBuffer()), datos->getSize());
        EXPECT_EQ(celda.find("Tj"), std::string::npos) << celda;
        EXPECT_EQ(celda.find("X7Q9"), std::string::npos) << celda;
    }
    EXPECT_EQ(qpdf_check(r.bytes), 0);
}

namespace {

// The word boxes pdftotext gives for page 1, [xMin, yMin, xMax, yMax] from the top left.
std::vector<std::array<double, 4>> palabras(const std::filesystem::path &pdf) {
    // The time limit keeps one difficult file from hanging the run. The exit status is not
    // examined: with no output there are simply no boxes.
    auto s =
        ejecutar({"timeout", "60", "pdftotext", "-bbox", "-f", "1", "-l", "1", pdf.string(), "-"});
    std::vector<std::array<double, 4>> r;
    for (size_t i = s.salida.find("<word "); i != std::string::npos;
         i = s.salida.find("<word ", i + 1)) {
        std::array<double, 4> caja{};
        // Each attribute is searched from the start of its word, and `strtod` stops at the closing
        // quote. A word for which one of the four is not found is dropped, not stored with zeros.
        const char *claves[] = {"xMin=\"", "yMin=\"", "xMax=\"", "yMax=\""};
        bool bien = true;
        for (int k = 0; k < 4; ++k) {
            auto j = s.salida.find(claves[k], i);
            bien = bien && j != std::string::npos;
            if (bien)
                caja[k] = std::strtod(s.salida.c_str() + j + std::strlen(claves[k]), nullptr);
        }
        if (bien)
            r.push_back(caja);
    }
    return r;
}

} // namespace

// Real files with a zone over the middle of page 1: no crash, and either an error of our own or
// a file in which pdftotext finds nothing inside the zone.
TEST(CensuraFugas, CorpusConUnaZonaEnMedio) {
    auto archivos = corpus();
    if (archivos.empty())
        GTEST_SKIP() << "sin corpus";
    limitar_memoria();
    const auto &api = plumara_core::pdfium();
    // Takes one file in three, which keeps the run shorter.
    for (size_t i = 0; i < archivos.size(); i += 3) {
        SCOPED_TRACE(archivos[i].filename().string());
        auto bytes = leer(archivos[i]);
        censura::Caja zona{};
        bool recto = false;
        // A file that cannot be loaded, or that has no pages, says nothing about redaction and is
        // passed over.
        try {
            auto doc = plumara_core::cargar_para_modificar(bytes);
            auto paginas = doc.qpdf().getAllPages();
            if (paginas.empty())
                continue;
            QPDFPageObjectHelper p(paginas[0]);
            auto mb = p.getMediaBox().getArrayAsRectangle();
            auto cb = p.getCropBox().getArrayAsRectangle();
            float w = float(mb.urx - mb.llx), h = float(mb.ury - mb.lly);
            // The middle half of the width and the band from 40 % to 60 % of the height. A 612 ×
            // 792 page at the origin gives 153, 316.8, 459, 475.2.
            zona = {float(mb.llx) + w / 4, float(mb.lly) + h * 0.4f, float(mb.llx) + w * 0.75f,
                    float(mb.lly) + h * 0.6f};
            // The pdftotext crop can be worked out from the zone by simple subtraction only if the
            // page is not turned and its crop box equals its media box. Other pages still get the
            // checks on errors and leftover marks.
            auto giro = paginas[0].getKey("/Rotate");
            recto = (!giro.isInteger() || giro.getIntValue() % 360 == 0) && cb.llx == mb.llx &&
                    cb.lly == mb.lly && cb.urx == mb.urx && cb.ury == mb.ury && w > 20 && h > 20;
        } catch (const std::exception &) {
            continue;
        }
        censura::Aplicada r;
        // Marking and applying both run inside, so an error from either ends up in `e`. One of our
        // own is an acceptable answer to a broken file; a message with "excepción ajena" fails the
        // test.
        auto e = error_de([&] { r = censura::aplicar(api, marcada(bytes, {zona})); });
        if (!e.empty()) {
            EXPECT_EQ(e.find("excepción ajena"), std::string::npos) << e;
            continue;
        }
        EXPECT_TRUE(censura::marcadas(r.bytes).empty());
        if (!recto)
            continue;
        CarpetaTemporal t;
        escribir(t / "c.pdf", r.bytes);
        // A margin of 3 pt keeps glyphs that only graze the border out of the question.
        auto mb = QPDFPageObjectHelper(
                      plumara_core::DocumentoObjetos::leer(r.bytes).qpdf().getAllPages()[0])
                      .getMediaBox()
                      .getArrayAsRectangle();
        // For a 792-high page the zone 316.8 to 475.2 turns into the same two numbers swapped: 792
        // − 475.2 = 316.8 for the top edge and 792 − 316.8 = 475.2 for the bottom one.
        const double arriba = mb.ury - zona[3], abajo = mb.ury - zona[1]; // from the top
        // The crop is rounded inwards, so the margins hold whole.
        auto dentro = [&](double margen, double lado) {
            // `margen` trims top and bottom, `lado` the sides. With 3 and 3 on that page, x is
            // 156, y is 320, the width 456 − 156 = 300 and the height 472 − 320 = 152.
            int x = int(std::ceil(zona[0] - mb.llx + lado));
            int y = int(std::ceil(arriba + margen));
            return ejecutar({"timeout", "60", "pdftotext", "-f", "1", "-l", "1", "-x",
                             std::to_string(x), "-y", std::to_string(y), "-W",
                             std::to_string(int(std::floor(zona[2] - mb.llx - lado)) - x), "-H",
                             std::to_string(int(std::floor(abajo - margen)) - y),
                             (t / "c.pdf").string(), "-"});
        };
        // Most of the work ends here: with nothing left in the trimmed zone, or when pdftotext
        // itself fails on the file, there is no need for the word boxes.
        auto s = dentro(3, 3);
        if (s.estado != 0 || sin_blancos(s.salida).empty())
            continue;
        // Big glyphs crossing the top or bottom edge stay when less than 30 % of them lies
        // inside: look again below and above the edges by that much of the tallest one.
        // Wide glyphs crossing the left or right edge likewise, by that much of their height
        // (a glyph is no wider than about its size).
        double margen = 3, lado = 3;
        // Only words that cross an edge and also overlap the zone in the other direction widen a
        // margin. One from 300 to 340 across a top edge at 316.8 is 40 high and raises `margen` to
        // 12. The largest value wins, so the smaller crossing words are covered too.
        for (const auto &p : palabras(t / "c.pdf")) {
            if (p[0] < zona[2] - mb.llx && p[2] > zona[0] - mb.llx &&
                ((p[1] < arriba && p[3] > arriba) || (p[1] < abajo && p[3] > abajo)))
                margen = std::max(margen, std::ceil(0.3 * (p[3] - p[1])));
            const double izquierda = zona[0] - mb.llx, derecha = zona[2] - mb.llx;
            if (p[1] < abajo && p[3] > arriba &&
                ((p[0] < izquierda && p[2] > izquierda) || (p[0] < derecha && p[2] > derecha)))
                lado = std::max(lado, std::ceil(0.3 * (p[3] - p[1])));
        }
        // Looks again only if a margin grew and at least 1 pt of zone would remain each way.
        // Otherwise the first result stands and is judged as it is.
        if ((margen > 3 || lado > 3) && zona[3] - zona[1] - 2 * margen >= 1 &&
            zona[2] - zona[0] - 2 * lado >= 1)
            s = dentro(margen, lado);
        if (s.estado == 0) {
            EXPECT_EQ(sin_blancos(s.salida), "");
        }
    }
}

} // namespace prueba_censura_fugas
