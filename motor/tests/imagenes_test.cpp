// Images on pages: listing with the matrix in force, appending content, placement edits, new
// images, replacement and cropping. Results are checked with qpdf, pdfimages and pdftoppm.

#include "contenido_prueba.h"
#include "motor/codec.h"
#include "motor/contenido.h"
#include "motor/imagenes.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <functional>

namespace prueba_imagenes {

namespace imagenes = plumara_core::imagenes;
using imagenes::Caja;
using imagenes::Matriz;
using prueba::Bytes;
using prueba::Hoja;

namespace {

// The stored data of each stream of the page's /Contents, decoded.
std::vector<std::string> flujos(const Bytes &pdf, uint32_t pagina = 0) {
    // The QPDF object reads straight from the caller's buffer without copying it, so `pdf` must
    // outlive `q`. Returning plain strings rather than handles lets the result survive both.
    // Warnings are muted because some tests feed content that is deliberately unbalanced.
    auto q = QPDF::create();
    q->setSuppressWarnings(true);
    q->processMemoryFile("x", reinterpret_cast<const char *>(pdf.data()), pdf.size());
    std::vector<std::string> r;
    // The vector follows the order of the page's streams, which the append test relies on to look
    // at the first and last one. A page index past the end throws from at().
    for (auto &f : plumara_core::contenido::flujos_de(q->getAllPages().at(pagina)))
        r.push_back(plumara_core::contenido::datos_de(f).bytes);
    return r;
}

// Appends `ops` (content syntax) to page 0 through the object model.
Bytes con_contenido(const Bytes &pdf, const std::string &ops) {
    // The page goes to anadir_contenido by object id, not by handle, and the operators arrive
    // already parsed by leer. Tests can therefore write what they append as ordinary content
    // syntax.
    return prueba::con_objetos(pdf, [&](QPDF &q) {
        imagenes::anadir_contenido(q, q.getAllPages().at(0).getObjGen(),
                                   plumara_core::contenido::leer(ops));
    });
}

// A box is {left, bottom, right, top} in points. The tolerance absorbs float rounding from
// multiplying and inverting matrices, and the index is printed so that a failure tells which side
// moved.
void cerca(const Caja &a, const Caja &b, float tol = 0.01f) {
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << i;
}

} // namespace

// An image is drawn in the unit square, so its box is the bounding box of that square under the
// matrix in force at the drawing operator. The cases vary how that matrix comes about and check
// the boxes that result.
TEST(Imagenes, ListaConLaMatrizDeCadaFlujo) {
    struct Caso {
        const char *que;
        std::vector<std::string> flujos;
        std::vector<Caja> cajas;
    };
    // Worked boxes: [200 0 0 100 50 600] sends (0,0) to (50,600) and (1,1) to (250,700). In the
    // second case the first stream leaves its matrix in force for the second, and the Q there
    // returns to the identity, hence the unit box. A Q with nothing saved changes nothing, so the
    // doubled scale survives it and gives {0,0,2,2}. For the turned one x' = 300 - y and y' = 100
    // + x, which gives 299 to 300 by 100 to 101.
    const Caso casos[] = {
        {"cm y Do", {"q 200 0 0 100 50 600 cm /Im1 Do Q"}, {{50, 600, 250, 700}}},
        {"la matriz pasa al flujo siguiente",
         {"q 200 0 0 100 50 600 cm", "/Im1 Do Q /Im1 Do"},
         {{50, 600, 250, 700}, {0, 0, 1, 1}}},
        {"Q de más", {"Q 2 0 0 2 0 0 cm Q /Im1 Do"}, {{0, 0, 2, 2}}},
        {"girada", {"0 1 -1 0 300 100 cm /Im1 Do"}, {{299, 100, 300, 101}}},
        {"formas y nombres desconocidos no cuentan",
         {"/Fm1 Do /Tx1 Do /Nada Do /Im1 Do"},
         {{0, 0, 1, 1}}},
        {"en línea",
         {"q 16 0 0 8 10 10 cm BI /W 16 /H 8 /CS /G /BPC 8 /F /AHx ID 00 > EI Q"},
         {{10, 10, 26, 18}}},
        {"sin imágenes", {"0 0 10 10 re f"}, {}},
        {"sin contenido", {}, {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.que);
        auto pdf = prueba::pdf_con_contenido({Hoja{c.flujos}});
        auto l = imagenes::listar(pdf, 0);
        // A hard assertion, because the loop below indexes the expected boxes with the positions
        // of the listing.
        ASSERT_EQ(l.size(), c.cajas.size());
        for (size_t i = 0; i < l.size(); ++i) {
            EXPECT_EQ(l[i].indice, i);
            cerca(l[i].caja, c.cajas[i]);
        }
    }
}

// Three drawings over two streams: a named image, an inline one, and the same named image again. A
// resource drawn twice is listed twice, each time with its own index.
TEST(Imagenes, DatosDeCadaImagen) {
    auto pdf = prueba::pdf_con_contenido(
        {Hoja{{"/Im1 Do BI /W 16 /H 8 /CS /G /BPC 8 /F /AHx ID 00 > EI", "/Im1 Do"}}});
    auto l = imagenes::listar(pdf, 0);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].nombre, "Im1");
    EXPECT_EQ(l[0].ancho_px, 2);
    EXPECT_FALSE(l[0].en_linea);
    // An inline image has no resource name, so the field stays empty. Its filter is reported as
    // spelled in the content, the abbreviation AHx, and not expanded to the long name.
    EXPECT_EQ(l[1].nombre, std::nullopt);
    EXPECT_EQ(l[1].filtro, "AHx");
    EXPECT_EQ(l[1].ancho_px, 16);
    EXPECT_EQ(l[1].alto_px, 8);
    EXPECT_TRUE(l[1].en_linea);
    EXPECT_FALSE(l[1].mascara);
    EXPECT_EQ(l[2].nombre, "Im1");
    EXPECT_EQ(l[2].indice, 2u);

    // The operation index counts within its own stream, the global one across the page.
    auto doc = plumara_core::DocumentoObjetos::leer(pdf);
    // Global index 2 is the drawing in the second stream. It is the first operation there, so the
    // two indices differ: 0 within the stream, 2 on the page.
    auto [id, op] = imagenes::buscar(doc.qpdf(), 0, 2);
    EXPECT_EQ(op.operacion, 0u);
    EXPECT_EQ(op.global, 2u);

    // A filter array, a real width and a mask entry.
    auto raro = prueba::con_objetos(pdf, [](QPDF &q) {
        QPDFObjectHandle pag = q.getAllPages()[0];
        auto im = pag.getKey("/Resources").getKey("/XObject").getKey("/Im1");
        im.getDict().replaceKey("/Filter", QPDFObjectHandle::parse("[]"));
        im.getDict().replaceKey("/Width", QPDFObjectHandle::parse("2.0"));
        im.getDict().replaceKey("/Mask", QPDFObjectHandle::parse("[0 0]"));
    });
    l = imagenes::listar(raro, 0);
    EXPECT_EQ(l[0].filtro, std::nullopt);
    EXPECT_EQ(l[0].ancho_px, 0);
    EXPECT_TRUE(l[0].mascara);
}

// Page indices count from 0 in the calls but from 1 in the message, so asking for index 1
// complains about page 2. Image indices are reported as they were passed.
TEST(Imagenes, PaginasEImagenesQueNoExisten) {
    auto pdf = prueba::pdf_con_contenido({Hoja{{"0 0 1 1 re f"}}});
    EXPECT_EQ(prueba::error_de([&] { imagenes::listar(pdf, 1); }),
              "el documento tiene 1 páginas; no existe la 2");
    auto doc = plumara_core::DocumentoObjetos::leer(pdf);
    EXPECT_EQ(prueba::error_de([&] { imagenes::buscar(doc.qpdf(), 0, 0); }),
              "la página tiene 0 imágenes; no existe la 0");
}

// The first append brackets the existing streams between a "q" stream and a "Q" that opens the new
// one. A later append finds that bracket in place and does not add another.
TEST(Imagenes, AnadirContenidoEnvuelveUnaVez) {
    struct Caso {
        const char *que;
        std::vector<std::string> flujos;
        size_t primero, segundo; // streams after one and two appends
    };
    // One stream becomes three: "q", the old stream, and "Q" plus the new drawing. The second
    // append then adds a single stream, giving four. The page without content is different: it
    // goes to two streams and then grows by two more, to four.
    const Caso casos[] = {
        {"un flujo", {"2 0 0 2 0 0 cm"}, 3, 4},
        {"dos flujos", {"2 0 0 2 0 0 cm", "0 0 1 1 re f"}, 4, 5},
        {"sin contenido", {}, 2, 4},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.que);
        auto pdf = prueba::pdf_con_contenido({Hoja{c.flujos}});
        auto una = con_contenido(pdf, "q 10 0 0 10 0 0 cm /Im1 Do Q");
        auto f = flujos(una);
        ASSERT_EQ(f.size(), c.primero);
        EXPECT_EQ(f.front(), "q\n");
        EXPECT_EQ(f.back().substr(0, 2), "Q\n");
        // The page's unbalanced matrix does not reach the new drawing.
        auto l = imagenes::listar(una, 0);
        ASSERT_EQ(l.size(), 1u);
        cerca(l[0].caja, {0, 0, 10, 10});

        // This drawing sets no matrix of its own, so a unit box proves that it starts from the
        // page's initial state, with neither the page's doubled scale nor the tenfold scale of the
        // first append left over.
        auto dos = con_contenido(una, "/Im1 Do");
        EXPECT_EQ(flujos(dos).size(), c.segundo);
        l = imagenes::listar(dos, 0);
        ASSERT_EQ(l.size(), 2u);
        cerca(l[1].caja, {0, 0, 1, 1});
        EXPECT_EQ(prueba::qpdf_check(dos), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Placement edits, checked on pdftoppm's rendering.

namespace {

using Color = std::array<int, 3>;
// Channels are held as int, so that two colours can be subtracted without wrapping below zero.
const Color ROJO{255, 0, 0}, VERDE{0, 255, 0}, AZUL{0, 0, 255}, NEGRO{0, 0, 0},
    BLANCO{255, 255, 255};

// Page `pagina` (from 0) at 72 dpi: one pixel per point.
prueba::Pnm render(const Bytes &pdf, int pagina = 0) {
    // pdftoppm counts pages from 1, hence the shift. With -singlefile it leaves the page number
    // out of the output name, so the result is p.ppm whatever page is asked for.
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto n = std::to_string(pagina + 1);
    auto s = prueba::ejecutar({"pdftoppm", "-r", "72", "-f", n, "-l", n, "-singlefile",
                               (t / "a.pdf").string(), (t / "p").string()});
    // EXPECT and not ASSERT: the fatal macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(s.estado, 0) << s.errores;
    return prueba::leer_pnm(prueba::leer(t / "p.ppm"));
}

// The colour at PDF point (x, y) of a rendered page.
Color en(const prueba::Pnm &im, float x, float y) {
    // PDF heights grow upwards from the bottom edge and image rows downwards from the top, so the
    // row is the height minus y. On a page 792 high, y = 675 falls in row 117. The point must
    // satisfy 0 < y <= height and 0 <= x < width, since y = 0 would give a row past the last one.
    auto fila = static_cast<uint32_t>(im.alto - y), col = static_cast<uint32_t>(x);
    const uint8_t *p = &im.pixeles[(static_cast<size_t>(fila) * im.ancho + col) * im.canales];
    return {p[0], p[1], p[2]};
}

// Share of pixels differing by more than a little: anti-aliased edges may move by rounding.
double diferencia(const prueba::Pnm &a, const prueba::Pnm &b) {
    // A size mismatch is recorded as a failure here, and the loop then stops at the shorter buffer
    // so that it stays within both.
    EXPECT_EQ(a.ancho, b.ancho);
    EXPECT_EQ(a.pixeles.size(), b.pixeles.size());
    size_t distintos = 0;
    // The comparison goes sample by sample, not pixel by pixel: a pixel that turns from red to
    // black adds one to the count, not three. The casts to int keep the subtraction signed.
    for (size_t i = 0; i < std::min(a.pixeles.size(), b.pixeles.size()); ++i)
        distintos += std::abs(int(a.pixeles[i]) - int(b.pixeles[i])) > 40;
    // The floor of 1 avoids dividing by zero when the rendering came out empty.
    return double(distintos) / std::max<size_t>(1, a.pixeles.size());
}

// The four quadrant colours of the image whose box is `c`: top-left, top-right, bottom-left,
// bottom-right.
std::array<Color, 4> cuadrantes(const prueba::Pnm &im, const Caja &c) {
    // The four points lie a quarter of the way in from the edges, well clear of the borders
    // between colours and of blurred outlines. For {50,150,150,250} they are x = 75 and 125, y =
    // 175 and 225. The box must have its corners in order, or the colours come back swapped.
    float x0 = c[0] + (c[2] - c[0]) / 4, x1 = c[2] - (c[2] - c[0]) / 4;
    float y0 = c[1] + (c[3] - c[1]) / 4, y1 = c[3] - (c[3] - c[1]) / 4;
    return {en(im, x0, y1), en(im, x1, y1), en(im, x0, y0), en(im, x1, y0)};
}

// /Im1 becomes a 2×2 RGB image: red, green (top row), blue, black (bottom row).
Bytes con_colores(const Bytes &pdf) {
    return prueba::con_objetos(pdf, [](QPDF &q) {
        QPDFObjectHandle pag = q.getAllPages()[0];
        auto im = pag.getKey("/Resources").getKey("/XObject").getKey("/Im1");
        // The length is given explicitly because the data contains zero bytes, which would
        // otherwise end the string at the second byte. Four pixels of three samples make 12. Null
        // filter and parameters mark the data as uncompressed. The width and height are not
        // touched, so the fixture's image must already be 2 × 2.
        im.replaceStreamData(std::string("\xff\0\0\0\xff\0\0\0\xff\0\0\0", 12),
                             QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        im.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    });
}

// The matrix puts the image in the box {50,150,150,250}, the one the tests below take as the
// starting position.
const char *const DIBUJO = "q 100 0 0 100 50 150 cm /Im1 Do Q";
// The same four pixels as in con_colores, in hexadecimal and under the same matrix. Tests can thus
// loop over a named and an inline drawing and expect identical colours from both.
const char *const EN_LINEA = "q 100 0 0 100 50 150 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID "
                             "ff000000ff000000ff000000> EI Q";

} // namespace

TEST(Imagenes, ColocarMueveLosPixeles) {
    for (const char *dibujo : {DIBUJO, EN_LINEA}) {
        SCOPED_TRACE(dibujo);
        auto pdf = con_colores(prueba::pdf_con_contenido({Hoja{{dibujo}}}));
        // Checks the starting point first: if the untouched page did not show the four colours in
        // place, the comparisons after the edit would mean nothing.
        ASSERT_EQ(cuadrantes(render(pdf), {50, 150, 150, 250}),
                  (std::array<Color, 4>{ROJO, VERDE, AZUL, NEGRO}));
        // The new box is 100 × 50 while the old one is 100 × 100, so the edit must rescale as well
        // as move.
        const Caja nueva{150, 20, 250, 70};
        auto movido = imagenes::colocar(pdf, 0, 0, nueva);
        EXPECT_EQ(prueba::qpdf_check(movido), 0);
        auto im = render(movido);
        EXPECT_EQ(cuadrantes(im, nueva), (std::array<Color, 4>{ROJO, VERDE, AZUL, NEGRO}));
        // (100,200) is the centre of the old box, which must be blank once the image has gone.
        EXPECT_EQ(en(im, 100, 200), BLANCO);
        cerca(imagenes::listar(movido, 0).at(0).caja, nueva);

        // Reversed corners mirror it.
        auto espejo = imagenes::colocar(pdf, 0, 0, {250, 20, 150, 70});
        EXPECT_EQ(cuadrantes(render(espejo), nueva),
                  (std::array<Color, 4>{VERDE, ROJO, NEGRO, AZUL}));

        auto sin = imagenes::borrar(pdf, 0, 0);
        EXPECT_TRUE(imagenes::listar(sin, 0).empty());
        EXPECT_EQ(en(render(sin), 100, 200), BLANCO);
    }
}

// Each rotation or mirror happens about the centre of the image. The box here is square, so it
// stays the same for quarter turns too and the colours alone show what happened.
TEST(Imagenes, GirosYEspejosVuelvenAlPrincipio) {
    const Caja caja{50, 150, 150, 250};
    for (const char *dibujo : {DIBUJO, EN_LINEA}) {
        SCOPED_TRACE(dibujo);
        auto pdf = con_colores(prueba::pdf_con_contenido({Hoja{{dibujo}}}));
        auto original = render(pdf);

        struct Caso {
            int grados;
            std::array<Color, 4> esperado;
        };
        // Positive angles turn anticlockwise: at 90° the green top-right corner comes to the top
        // left, and the red one goes to the bottom left. Angles wrap around, so 270 gives the
        // result of -90 and 450 that of 90.
        const Caso giros[] = {{90, {VERDE, NEGRO, ROJO, AZUL}},
                              {-90, {AZUL, ROJO, NEGRO, VERDE}},
                              {270, {AZUL, ROJO, NEGRO, VERDE}},
                              {180, {NEGRO, AZUL, VERDE, ROJO}},
                              {450, {VERDE, NEGRO, ROJO, AZUL}}};
        for (const auto &g : giros) {
            SCOPED_TRACE(g.grados);
            EXPECT_EQ(cuadrantes(render(imagenes::girar(pdf, 0, 0, g.grados)), caja), g.esperado);
        }
        // With true, left and right are exchanged; with false, top and bottom.
        auto h = imagenes::voltear(pdf, 0, 0, true);
        EXPECT_EQ(cuadrantes(render(h), caja), (std::array<Color, 4>{VERDE, ROJO, NEGRO, AZUL}));
        auto v = imagenes::voltear(pdf, 0, 0, false);
        EXPECT_EQ(cuadrantes(render(v), caja), (std::array<Color, 4>{AZUL, NEGRO, ROJO, VERDE}));

        // Each turn works on the output of the previous one, so any drift in the matrices would
        // add up. Four quarter turns must come back to the starting picture and box within
        // rounding.
        auto cuatro = pdf;
        for (int i = 0; i < 4; ++i)
            cuatro = imagenes::girar(cuatro, 0, 0, 90);
        EXPECT_LT(diferencia(render(cuatro), original), 0.001);
        cerca(imagenes::listar(cuatro, 0).at(0).caja, caja);
        EXPECT_LT(diferencia(render(imagenes::voltear(h, 0, 0, true)), original), 0.001);
        EXPECT_LT(diferencia(render(imagenes::voltear(v, 0, 0, false)), original), 0.001);
        EXPECT_EQ(prueba::qpdf_check(cuatro), 0);
    }
}

TEST(Imagenes, GirarCompruebaElAnguloAntesDeLeer) {
    // These two bytes are no PDF, and page 9 and image 9 do not exist. Getting the message about
    // the angle therefore proves that the angle is tested before anything is parsed.
    const Bytes basura{'n', 'o'};
    EXPECT_EQ(prueba::error_de([&] { imagenes::girar(basura, 9, 9, 45); }),
              "solo se puede girar en múltiplos de 90°");
    // Whole turns, zero included, hand the input back byte for byte, again without parsing it.
    for (int g : {0, 360, -720})
        EXPECT_EQ(imagenes::girar(basura, 9, 9, g), basura);
}

// Placement and rotation have to invert the matrix of the image, which is impossible when its
// determinant is zero. They must report that instead of writing infinities into the content.
TEST(Imagenes, MatricesQueNoSePuedenInvertir) {
    struct Caso {
        const char *cm;
        const char *colocar, *girar;
    };
    // [1 1 1 1 0 0] has determinant 1·1 - 1·1 = 0, yet its bounding box is {0,0,2,2}, so placement
    // passes the size check and stops at the inversion. The all-zero matrix squeezes the image
    // into the point (5,5), and there placement complains about the size first, while turning and
    // mirroring report the matrix.
    const Caso casos[] = {
        {"1 1 1 1 0 0", "la imagen tiene una matriz degenerada",
         "la imagen tiene una matriz degenerada"},
        {"0 0 0 0 5 5", "la imagen tiene tamaño cero", "la imagen tiene una matriz degenerada"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.cm);
        auto pdf = prueba::pdf_con_contenido({Hoja{{std::string(c.cm) + " cm /Im1 Do"}}});
        EXPECT_EQ(prueba::error_de([&] { imagenes::colocar(pdf, 0, 0, {0, 0, 9, 9}); }), c.colocar);
        EXPECT_EQ(prueba::error_de([&] { imagenes::girar(pdf, 0, 0, 90); }), c.girar);
        EXPECT_EQ(prueba::error_de([&] { imagenes::voltear(pdf, 0, 0, true); }), c.girar);
    }
}

// Deleting removes the drawing and not the resource, because the same image may be drawn
// elsewhere, as the second stream does here. That second drawing moves from index 1 to index 0, so
// indices obtained before an edit are stale after it.
TEST(Imagenes, BorrarDejaElXObjectYCorreLosIndices) {
    auto pdf = prueba::pdf_con_contenido({Hoja{{"q 10 0 0 10 0 0 cm /Im1 Do Q", "/Im1 Do"}}});
    auto sin = imagenes::borrar(pdf, 0, 0);
    auto l = imagenes::listar(sin, 0);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].indice, 0u);
    cerca(l[0].caja, {0, 0, 1, 1});
    auto doc = plumara_core::DocumentoObjetos::leer(sin);
    EXPECT_TRUE(imagenes::xobjetos(doc.qpdf(), imagenes::pagina_id(doc.qpdf(), 0)).hasKey("/Im1"));
    EXPECT_EQ(prueba::qpdf_check(sin), 0);
}

TEST(Imagenes, UnFlujoCompartidoConOtraPaginaNoCambiaEnElla) {
    auto pdf = con_colores(prueba::pdf_con_contenido({Hoja{{DIBUJO}}, Hoja{{"0 0 1 1 re f"}}}));
    // The two pages can share content in two ways: both /Contents entries refer to one array
    // object, or both refer to one stream. An edit must separate the first page in either case.
    for (bool arreglo : {true, false}) {
        SCOPED_TRACE(arreglo ? "el mismo arreglo" : "el mismo flujo");
        auto compartido = prueba::con_objetos(pdf, [&](QPDF &q) {
            QPDFObjectHandle p1 = q.getAllPages()[0], p2 = q.getAllPages()[1];
            auto c = p1.getKey("/Contents");
            if (arreglo) {
                // Making the array an indirect object gives it an id, so that the two pages hold
                // references to one array and not a copy each.
                auto a = q.makeIndirectObject(c);
                p1.replaceKey("/Contents", a);
                p2.replaceKey("/Contents", a);
            } else {
                p1.replaceKey("/Contents", c.getArrayItem(0));
                p2.replaceKey("/Contents", c.getArrayItem(0));
            }
        });
        auto antes = render(compartido, 1);
        auto movido = imagenes::colocar(compartido, 0, 0, {150, 20, 250, 70});
        EXPECT_EQ(prueba::qpdf_check(movido), 0);
        // Exactly zero and not a tolerance: nothing on the second page was edited, so its
        // rendering has to be identical.
        EXPECT_EQ(diferencia(render(movido, 1), antes), 0);
        // (175,60) lies in the top-left quarter of the new box, above its middle at y = 45 and
        // left of x = 200, so it is red. (75,225) is the matching point of the old box.
        EXPECT_EQ(en(render(movido, 0), 175, 60), ROJO);
        EXPECT_EQ(en(render(movido, 0), 75, 225), BLANCO);
    }
}

// ---------------------------------------------------------------------------------------------
// New images and replacement.

namespace {

namespace codec = plumara_core::codec;

// An image of `ancho` × `alto` whose quadrants are red, green, blue and black; RGBA when `alfa`,
// with the top-left pixel transparent.
codec::Imagen cuatro_colores(uint32_t ancho, uint32_t alto,
                             codec::Canales canales = codec::Canales::Rgb) {
    // The pixels are built as RGB in every case and converted at the end, so the layout of the
    // quadrants is written once.
    codec::Imagen im{ancho, alto, codec::Canales::Rgb, {}};
    for (uint32_t y = 0; y < alto; ++y)
        for (uint32_t x = 0; x < ancho; ++x) {
            // Rows run from the top, so the first half is red and green. Integer division puts the
            // extra row or column of an odd size in the second half: 37 columns split into 18 and
            // 19.
            const Color &c =
                y < alto / 2 ? (x < ancho / 2 ? ROJO : VERDE) : (x < ancho / 2 ? AZUL : NEGRO);
            for (int v : c)
                im.pixeles.push_back(static_cast<uint8_t>(v));
        }
    if (canales == codec::Canales::Rgba) {
        im = codec::convertir(std::move(im), codec::Canales::Rgba);
        // Byte 3 is the alpha of the first pixel, the top-left one. One transparent pixel is
        // enough to make the encoder and the importer deal with a mask.
        im.pixeles[3] = 0;
    } else if (canales == codec::Canales::Gris) {
        im = codec::convertir(std::move(im), codec::Canales::Gris);
    }
    return im;
}

// `pdfimages -list`: per image, its type, width, height, colour, encoding and smask columns.
struct FilaImagen {
    std::string tipo, ancho, alto, color, codificacion;
};
std::vector<FilaImagen> pdfimages(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"pdfimages", "-list", (t / "a.pdf").string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    std::vector<FilaImagen> r;
    auto lineas = s.salida;
    size_t n = 0;
    for (size_t i = 0, fin; (fin = lineas.find('\n', i)) != std::string::npos; i = fin + 1) {
        // The listing opens with a line of column titles and a line of dashes, which are skipped.
        if (n++ < 2)
            continue;
        auto p = prueba::palabras(lineas.substr(i, fin - i));
        // The columns run page, number, type, width, height, colour, components, bits and
        // encoding, so the encoding is field 8. The size check keeps shorter lines from being
        // indexed past their end.
        if (p.size() >= 9)
            r.push_back({p[2], p[3], p[4], p[5], p[8]});
    }
    return r;
}

// The entries of the page's /XObject resources, by name.
std::vector<std::string> nombres_xobjetos(const Bytes &pdf) {
    // The keys keep their leading slash here ("/Im1"), unlike the names in a listing ("Im1").
    auto doc = plumara_core::DocumentoObjetos::leer(pdf);
    auto x = imagenes::xobjetos(doc.qpdf(), imagenes::pagina_id(doc.qpdf(), 0));
    std::vector<std::string> r;
    for (auto &k : x.getKeys())
        r.push_back(k);
    return r;
}

Bytes png(const codec::Imagen &im) {
    return codec::codificar_png(im);
}

// Equal within what JPEG compression changes.
bool parecido(const Color &a, const Color &b) {
    // The tolerance applies to each channel separately, so a single channel off by more than 24 is
    // enough to tell two colours apart.
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 24)
            return false;
    return true;
}

} // namespace

// A JPEG is embedded as it is, while other formats are decoded to samples that are compressed
// later. The test pins both routes, the mask split off from an alpha channel, and the messages for
// unusable input.
TEST(Imagenes, ArchivoComoXObject) {
    auto jpeg_color = codec::codificar_jpeg(cuatro_colores(16, 8), 90);
    auto jpeg_gris = codec::codificar_jpeg(cuatro_colores(16, 8, codec::Canales::Gris), 90);
    // The same JPEG said to have 12-bit samples: never passed through as 8 bits.
    auto jpeg_12 = jpeg_color;
    // Looks for the baseline frame header, marker FF C0. After the two marker bytes come two of
    // length and then the sample precision, at offset 4. The search starts after the two-byte
    // start marker, and its bound keeps the write inside the buffer.
    for (size_t i = 2; i + 4 < jpeg_12.size(); ++i)
        if (jpeg_12[i] == 0xFF && jpeg_12[i + 1] == 0xC0) {
            jpeg_12[i + 4] = 12;
            break;
        }

    auto im = imagenes::xobjeto_imagen(jpeg_color);
    EXPECT_EQ(Bytes(im.imagen.datos.begin(), im.imagen.datos.end()), jpeg_color);
    EXPECT_EQ(im.imagen.diccionario.getKey("/Filter").getName(), "/DCTDecode");
    EXPECT_EQ(im.imagen.diccionario.getKey("/ColorSpace").getName(), "/DeviceRGB");
    EXPECT_EQ(im.ancho, 16u);
    EXPECT_FALSE(im.mascara);
    EXPECT_EQ(
        imagenes::xobjeto_imagen(jpeg_gris).imagen.diccionario.getKey("/ColorSpace").getName(),
        "/DeviceGray");
    // rfind with position 0 can match only at the start of the string, so a result of 0 means that
    // the message begins with this prefix.
    EXPECT_EQ(
        prueba::error_de([&] { imagenes::xobjeto_imagen(jpeg_12); }).rfind("imagen ilegible: ", 0),
        0u);

    // Headers that cannot be read: the decoder's own text.
    Bytes truncado(jpeg_color.begin(), jpeg_color.begin() + 20);
    auto e = prueba::error_de([&] { imagenes::xobjeto_imagen(truncado); });
    EXPECT_FALSE(e.empty());
    EXPECT_EQ(e.find("imagen ilegible"), std::string::npos) << e;

    auto opaca = imagenes::xobjeto_imagen(png(cuatro_colores(16, 8)));
    EXPECT_FALSE(opaca.mascara);
    EXPECT_TRUE(opaca.imagen.comprimir);
    // One byte per sample: 16 × 8 pixels in three channels, 384 bytes.
    EXPECT_EQ(opaca.imagen.datos.size(), 16u * 8 * 3);
    auto transparente = imagenes::xobjeto_imagen(png(cuatro_colores(16, 8, codec::Canales::Rgba)));
    ASSERT_TRUE(transparente.mascara);
    // The mask holds one byte per pixel, 128 here. It is opaque everywhere except the first, which
    // cuatro_colores made transparent.
    std::string alfa(16 * 8, '\xff');
    alfa[0] = 0;
    EXPECT_EQ(transparente.mascara->datos, alfa);

    for (const Bytes &nada : {Bytes{}, Bytes{'h', 'o', 'l', 'a'}})
        EXPECT_EQ(prueba::error_de([&] {
                      imagenes::xobjeto_imagen(nada);
                  }).rfind("formato de imagen no reconocido: ", 0),
                  0u);
}

TEST(Imagenes, AnadirAjustaNombraYEnvuelve) {
    prueba::CarpetaTemporal t;
    auto jpeg = codec::codificar_jpeg(cuatro_colores(200, 100), 90);
    auto pdf = con_colores(prueba::pdf_con_contenido({Hoja{{"2 0 0 2 0 0 cm", DIBUJO}}}));
    // With fitting on, the 200 × 100 image keeps its proportions inside the 100 × 100 box: it is
    // scaled by a half to 100 × 50 and centred, which leaves 25 points below and above. The second
    // call passes false, so the square PNG is stretched over the whole 40 × 20.
    auto una = imagenes::anadir(pdf, 0, jpeg, {150, 0, 250, 100}, true);
    auto dos = imagenes::anadir(una, 0, png(cuatro_colores(4, 4, codec::Canales::Rgba)),
                                {0, 0, 40, 20}, false);
    EXPECT_EQ(prueba::qpdf_check(dos), 0);

    auto l = imagenes::listar(dos, 0);
    // The drawing already on the page stays first, and the new ones follow in the order they were
    // added, since their content goes after the rest.
    ASSERT_EQ(l.size(), 3u);
    cerca(l[1].caja, {150, 25, 250, 75});
    cerca(l[2].caja, {0, 0, 40, 20});
    EXPECT_EQ(l[1].nombre, "PluImg1");
    EXPECT_EQ(l[2].nombre, "PluImg2");
    // The page's two streams plus the opening "q" and the new stream make four. The second image
    // adds one, because the page is already wrapped.
    EXPECT_EQ(flujos(una).size(), 4u);
    EXPECT_EQ(flujos(dos).size(), 5u);
    // Drawn in the page's initial state, not under its doubled scale.
    auto c = cuadrantes(render(dos), {150, 25, 250, 75});
    const Color esperados[] = {ROJO, VERDE, AZUL, NEGRO};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(parecido(c[i], esperados[i])) << i;

    auto filas = pdfimages(dos);
    // Four rows for three images: the transparent PNG takes two, its colours and then its soft
    // mask.
    ASSERT_EQ(filas.size(), 4u);
    EXPECT_EQ(filas[1].codificacion, "jpeg");
    EXPECT_EQ(filas[2].tipo, "image");
    EXPECT_EQ(filas[3].tipo, "smask");
    EXPECT_EQ(filas[2].codificacion, "image");

    // The JPEG comes out of the file unchanged.
    prueba::escribir(t / "a.pdf", dos);
    auto s = prueba::ejecutar(
        {"pdfimages", "-all", "-f", "1", "-l", "1", (t / "a.pdf").string(), (t / "x").string()});
    ASSERT_EQ(s.estado, 0) << s.errores;
    // Extracted files are numbered from 000, so 001 is the JPEG, after the page's own image.
    EXPECT_EQ(prueba::leer(t / "x-001.jpg"), jpeg);
}

// Moves the page's resources up to its parent node and takes the name PluImg1 in advance. Adding
// an image must then give the page resources of its own and choose the next free name.
TEST(Imagenes, AnadirConRecursosHeredadosYNombresOcupados) {
    auto pdf =
        prueba::con_objetos(prueba::pdf_con_contenido({Hoja{{"0 0 1 1 re f"}}}), [](QPDF &q) {
            QPDFObjectHandle pag = q.getAllPages()[0];
            auto r = pag.getKey("/Resources");
            auto x = r.getKey("/XObject");
            x.replaceKey("/PluImg1", x.getKey("/Im1"));
            pag.getKey("/Parent").replaceKey("/Resources", r);
            pag.removeKey("/Resources");
        });
    auto r = imagenes::anadir(pdf, 0, png(cuatro_colores(2, 2)), {0, 0, 10, 10}, true);
    EXPECT_EQ(prueba::qpdf_check(r), 0);
    auto doc = plumara_core::DocumentoObjetos::leer(r);
    QPDFObjectHandle pag = doc.qpdf().getAllPages()[0];
    ASSERT_TRUE(pag.hasKey("/Resources"));
    // A page's own /Resources replaces the inherited dictionary as a whole. The new one must
    // therefore carry over the inherited fonts and images, or the existing content would lose
    // them.
    auto propios = pag.getKey("/Resources").getKey("/XObject");
    EXPECT_TRUE(propios.hasKey("/PluImg2"));
    EXPECT_TRUE(propios.hasKey("/Im1"));
    EXPECT_TRUE(pag.getKey("/Resources").hasKey("/Font"));
    // The inherited dictionary stays as it was, since other pages may draw from it.
    EXPECT_FALSE(pag.getKey("/Parent").getKey("/Resources").getKey("/XObject").hasKey("/PluImg2"));
    EXPECT_EQ(imagenes::listar(r, 0).at(0).nombre, "PluImg2");
}

TEST(Imagenes, ReemplazarAjustaEnLaCajaVieja) {
    for (const char *dibujo : {DIBUJO, EN_LINEA}) {
        SCOPED_TRACE(dibujo);
        auto pdf = con_colores(prueba::pdf_con_contenido({Hoja{{dibujo}}}));
        // The 200 × 100 replacement is fitted into the old box {50,150,150,250}: 100 wide and 50
        // high, centred between y = 175 and y = 225.
        auto r = imagenes::reemplazar(pdf, 0, 0, png(cuatro_colores(200, 100)), true);
        EXPECT_EQ(prueba::qpdf_check(r), 0);
        auto l = imagenes::listar(r, 0);
        ASSERT_EQ(l.size(), 1u);
        // An inline drawing is turned into a named one as well, since the new image is stored as a
        // resource.
        EXPECT_FALSE(l[0].en_linea);
        EXPECT_EQ(l[0].nombre, "PluImg1");
        cerca(l[0].caja, {50, 175, 150, 225});
        EXPECT_EQ(cuadrantes(render(r), {50, 175, 150, 225}),
                  (std::array<Color, 4>{ROJO, VERDE, AZUL, NEGRO}));
        // Stretched over the old box without fitting.
        cerca(imagenes::listar(
                  imagenes::reemplazar(pdf, 0, 0, png(cuatro_colores(200, 100)), false), 0)[0]
                  .caja,
              {50, 150, 150, 250});
    }
    auto pdf = prueba::pdf_con_contenido({Hoja{{DIBUJO}}});
    // The old image keeps its resource entry after being replaced, for the same reason as when it
    // is deleted.
    auto r = imagenes::reemplazar(pdf, 0, 0, png(cuatro_colores(2, 2)), true);
    auto nombres = nombres_xobjetos(r);
    EXPECT_NE(std::find(nombres.begin(), nombres.end(), "/Im1"), nombres.end());
}

// ---------------------------------------------------------------------------------------------
// Cropping.

namespace {

// A 612 × 792 page drawing /Im1 with `cm` [200 0 0 100 50 600]; /Im1 is the 400 × 200 image of
// four colours, JPEG or plain samples, and `cambio` may edit its stream further.
Bytes para_recortar(bool jpeg, const std::function<void(QPDF &, QPDFObjectHandle)> &cambio = {},
                    const char *dibujo = "q 200 0 0 100 50 600 cm /Im1 Do Q") {
    return prueba::con_objetos(prueba::pdf_con_contenido({Hoja{{dibujo}}}, 612, 792), [&](QPDF &q) {
        QPDFObjectHandle pag = q.getAllPages()[0];
        auto im = pag.getKey("/Resources").getKey("/XObject").getKey("/Im1");
        // 400 × 200 pixels over 200 × 100 points makes two pixels per point in both directions,
        // which is the factor behind the pixel sizes expected from the crops.
        auto pixeles = cuatro_colores(400, 200);
        if (jpeg) {
            auto j = codec::codificar_jpeg(pixeles, 95);
            im.replaceStreamData(std::string(j.begin(), j.end()),
                                 QPDFObjectHandle::newName("/DCTDecode"),
                                 QPDFObjectHandle::newNull());
        } else {
            im.replaceStreamData(std::string(pixeles.pixeles.begin(), pixeles.pixeles.end()),
                                 QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        }
        im.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(400));
        im.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(200));
        im.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        // Runs last, so that a test can override the size and colour entries set above or add new
        // ones.
        if (cambio)
            cambio(q, im);
    });
}

} // namespace

TEST(Imagenes, RecortarDejaElCuartoSuperiorIzquierdo) {
    for (bool jpeg : {false, true}) {
        SCOPED_TRACE(jpeg ? "JPEG" : "muestras");
        auto pdf = para_recortar(jpeg);
        // The same rectangle with its corners in either order must give the same crop.
        for (Caja caja : {Caja{50, 650, 150, 700}, Caja{150, 700, 50, 650}}) {
            auto r = imagenes::recortar(pdf, 0, 0, caja);
            EXPECT_EQ(prueba::qpdf_check(r), 0);
            auto l = imagenes::listar(r, 0);
            ASSERT_EQ(l.size(), 1u);
            cerca(l[0].caja, {50, 650, 150, 700});
            EXPECT_EQ(l[0].nombre, "PluImg1");
            // The crop is 100 × 50 points, which at two pixels per point leaves 200 × 100 pixels.
            EXPECT_EQ(l[0].ancho_px, 200);
            EXPECT_EQ(l[0].alto_px, 100);
            // A JPEG is still a JPEG after the crop, while plain samples come out
            // Flate-compressed.
            EXPECT_EQ(l[0].filtro, jpeg ? std::optional<std::string>("DCTDecode")
                                        : std::optional<std::string>("FlateDecode"));
            auto im = render(r);
            EXPECT_TRUE(parecido(en(im, 100, 675), ROJO));
            // This point was in the green quarter and the next one in the blue. Both are outside
            // the crop and must now be blank.
            EXPECT_EQ(en(im, 200, 675), BLANCO);
            EXPECT_EQ(en(im, 100, 625), BLANCO);
            auto nombres = nombres_xobjetos(r);
            EXPECT_NE(std::find(nombres.begin(), nombres.end(), "/Im1"), nombres.end());
        }
    }
    // Turned by 90°: the box is mapped through the inverse matrix.
    auto girada = para_recortar(false, {}, "q 0 100 -200 0 250 600 cm /Im1 Do Q");
    // Here x' = 250 - 200y and y' = 600 + 100x, so the crop covers x from 0 to 0.5 and y from 0 to
    // 0.5 in the image's own square. That is its bottom-left quarter, the blue one, 200 × 100
    // pixels.
    auto r = imagenes::recortar(girada, 0, 0, {150, 600, 250, 650});
    auto l = imagenes::listar(r, 0);
    cerca(l.at(0).caja, {150, 600, 250, 650});
    EXPECT_EQ(l[0].ancho_px, 200);
    EXPECT_EQ(l[0].alto_px, 100);
    EXPECT_EQ(en(render(r), 200, 625), AZUL);
    EXPECT_EQ(en(render(r), 100, 625), BLANCO);
}

TEST(Imagenes, RecortarEntera) {
    auto pdf = para_recortar(false);
    // A box that contains the whole image leaves nothing to cut, and the file comes back byte for
    // byte.
    EXPECT_EQ(imagenes::recortar(pdf, 0, 0, {0, 0, 612, 792}), pdf);
    // This box does not touch the image, which covers 50 to 250 by 600 to 700. An empty crop is an
    // error, not a deletion.
    EXPECT_EQ(prueba::error_de([&] {
                  imagenes::recortar(pdf, 0, 0, {300, 300, 400, 400});
              }),
              "el recorte no deja nada de la imagen");
    // Partly outside: cut back to the image, here its left half.
    auto l = imagenes::listar(imagenes::recortar(pdf, 0, 0, {0, 0, 150, 792}), 0);
    // The crop box is limited to x from 50 to 150, half the width of the image and its full
    // height: 200 × 200 pixels.
    EXPECT_EQ(l.at(0).ancho_px, 200);
    EXPECT_EQ(l[0].alto_px, 200);
}

TEST(Imagenes, RecortarConMascaraDeMitadDeResolucion) {
    auto pdf = para_recortar(false, [](QPDF &q, QPDFObjectHandle im) {
        // The mask has half the resolution of the image in each direction, one byte per sample.
        auto m = q.newStream(std::string(200 * 100, '\x80'));
        m.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 200 "
                                              "/Height 100 /ColorSpace /DeviceGray "
                                              "/BitsPerComponent 8 >>"));
        im.getDict().replaceKey("/SMask", m);
    });
    auto r = imagenes::recortar(pdf, 0, 0, {50, 650, 150, 700});
    EXPECT_EQ(prueba::qpdf_check(r), 0);
    auto filas = pdfimages(r);
    ASSERT_EQ(filas.size(), 2u);
    EXPECT_EQ(filas[1].tipo, "smask");
    // The mask is cut by the same fraction as the image, measured on its own pixels: half of 200 ×
    // 100 each way is 100 × 50. Using the pixel rectangle of the image would take the wrong part.
    EXPECT_EQ(filas[1].ancho, "100");
    EXPECT_EQ(filas[1].alto, "50");
}

TEST(Imagenes, RecortesRechazados) {
    const char *const NO_SE_PUEDE = "este tipo de imagen no se puede recortar (solo 8 bits por "
                                    "componente, Flate o JPEG, sin /Decode); puedes reemplazarla";
    const char *const MASCARA = "la máscara de transparencia de la imagen no se puede recortar";
    struct Caso {
        const char *que;
        Bytes pdf;
        const char *error;
    };
    // Builds an edit that sets one dictionary entry. The capture is by value because the returned
    // function outlives this call.
    auto dic = [](const char *clave, const char *valor) {
        return [=](QPDF &, QPDFObjectHandle im) {
            im.getDict().replaceKey(clave, QPDFObjectHandle::parse(valor));
        };
    };
    // Each case spoils one thing and must get its own message. The JPEG case changes only the
    // dictionary: it says 300 pixels wide while the data says 400, and a disagreement of that kind
    // is refused.
    const Caso casos[] = {
        {"en línea", para_recortar(false, {}, EN_LINEA),
         "las imágenes en línea (BI…EI) no se pueden recortar; muévela o reemplázala"},
        {"16 bits", para_recortar(false, dic("/BitsPerComponent", "16")), NO_SE_PUEDE},
        {"/Decode", para_recortar(false, dic("/Decode", "[1 0 1 0 1 0]")), NO_SE_PUEDE},
        {"JPEG de otro tamaño", para_recortar(true, dic("/Width", "300")), NO_SE_PUEDE},
        {"máscara de stencil",
         para_recortar(false,
                       [](QPDF &q, QPDFObjectHandle im) {
                           // At one bit per pixel, a row of 8 takes one byte, so 10 rows take 10.
                           // The data has the right size, and the refusal is due to the kind of
                           // mask.
                           auto m = q.newStream(std::string(10, '\0'));
                           m.replaceDict(
                               QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width "
                                                       "8 /Height 10 /ImageMask true >>"));
                           im.getDict().replaceKey("/Mask", m);
                       }),
         MASCARA},
        {"máscara suave de color",
         para_recortar(false,
                       [](QPDF &q, QPDFObjectHandle im) {
                           // 2 × 2 pixels of three samples, 12 bytes: complete data again, but a
                           // soft mask has to be grey.
                           auto m = q.newStream(std::string(12, '\0'));
                           m.replaceDict(
                               QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image "
                                                       "/Width 2 /Height 2 /ColorSpace "
                                                       "/DeviceRGB /BitsPerComponent 8 >>"));
                           im.getDict().replaceKey("/SMask", m);
                       }),
         MASCARA},
        {"matriz degenerada", para_recortar(false, {}, "1 1 1 1 0 0 cm /Im1 Do"),
         "la imagen tiene una matriz degenerada"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.que);
        // The inline image sits between y = 150 and y = 250, outside this crop box, and still gets
        // the message about inline images. Its kind is checked before the overlap.
        EXPECT_EQ(prueba::error_de([&] {
                      imagenes::recortar(c.pdf, 0, 0, {50, 650, 150, 700});
                  }),
                  c.error);
    }
    // A colour-key array still fits the cut pixels and is kept.
    auto clave = para_recortar(false, dic("/Mask", "[0 0 0 0 0 0]"));
    auto r = imagenes::recortar(clave, 0, 0, {50, 650, 150, 700});
    EXPECT_TRUE(imagenes::listar(r, 0).at(0).mascara);
}

TEST(Imagenes, TamanoDeLaCabecera) {
    prueba::CarpetaTemporal t;
    // The sides are odd and unequal, so swapped or rounded dimensions would show.
    auto im = cuatro_colores(37, 21);
    prueba::escribir(t / "a.png", png(im));
    struct Caso {
        const char *que;
        Bytes archivo;
    };
    std::vector<Caso> casos = {
        {"PNG", png(im)},
        {"JPEG", codec::codificar_jpeg(im, 80)},
        {"TIFF", codec::codificar_tiff(im)},
    };
    // Lossy and lossless WebP store their size in different headers, so both are generated, from
    // the PNG written above.
    for (auto [que, opciones] :
         {std::pair{"WebP", std::vector<std::string>{"-q", "80"}},
          std::pair{"WebP sin pérdida", std::vector<std::string>{"-lossless"}}}) {
        std::vector<std::string> orden{"cwebp", "-quiet"};
        orden.insert(orden.end(), opciones.begin(), opciones.end());
        orden.insert(orden.end(), {(t / "a.png").string(), "-o", (t / "a.webp").string()});
        ASSERT_EQ(prueba::ejecutar(orden).estado, 0);
        casos.push_back({que, prueba::leer(t / "a.webp")});
    }
    for (const auto &c : casos) {
        SCOPED_TRACE(c.que);
        EXPECT_EQ(imagenes::tamano_archivo(c.archivo), (std::pair<uint32_t, uint32_t>{37, 21}));
    }
    EXPECT_EQ(prueba::error_de([] { imagenes::tamano_archivo(Bytes{'x'}); }),
              "imagen ilegible: formato de imagen no reconocido");
}

// ---------------------------------------------------------------------------------------------
// Images drawn under a clip, as word processors draw them.

namespace {

// A page-space matrix as content syntax.
std::string texto_cm(const Matriz &m) {
    // std::to_string writes fixed notation with six decimals. PDF numbers do not allow exponents,
    // which stream output could produce for small values.
    std::string r;
    for (float v : m)
        r += std::to_string(v) + " ";
    return r + "cm ";
}

} // namespace

// Each edit carries the clip with the image: the page looks exactly like one drawn with the image
// and its clips moved by the edit's matrix, and the drawing that shares a clip with the image
// keeps it where it was. The clip cuts the image's right tenth, so a mirror shows whether the
// hidden part stayed hidden.
TEST(Imagenes, UnaImagenRecortadaLlevaSuRecorte) {
    // As LibreOffice writes it: the image alone in its clip, after a page-wide clip of its own.
    const std::string base = "0.1 w q 0 0 300 300 re W* n q 0 0 1 rg 200 250 60 30 re f Q Q ";
    // The clip covers x from 50 to 140 while the image reaches 150, so the last ten points are
    // hidden.
    const std::string recorte = "50 150 90 50 re W* n ";
    const std::string dibujo = "100 0 0 50 50 150 cm /Im1 Do ";
    // A clip shared with a blue band before the image and a green one after it.
    const std::string comun = "40 140 120 70 re W n ";
    // Both bands stick out of the shared clip, which spans 40 to 160 by 140 to 210. If an edit
    // moved or lost that clip for its neighbours, more or less of the bands would show.
    const std::string azul = "0 0 1 rg 30 130 150 20 re f ";
    const std::string verde = "0 1 0 rg 30 205 150 20 re f ";

    struct Variante {
        const char *que;
        std::string pagina;
        std::function<std::string(const std::string &movida, const std::string &extra)> esperada;
    };
    const Variante variantes[] = {
        {"solo la imagen en su recorte", base + "q " + recorte + "q " + dibujo + "Q Q",
         [&](const std::string &m, const std::string &extra) {
             // The edit's matrix comes before the clip, so the clip moves together with the image.
             // The box added by a crop is cut on top of it.
             return base + "q " + m + recorte + extra + dibujo + "Q";
         }},
        {"un recorte compartido",
         "q " + comun + azul + "q " + recorte + "q " + dibujo + "Q Q " + verde + "Q",
         [&](const std::string &m, const std::string &extra) {
             // The shared state is closed after the blue band, the image gets its own block with
             // both clips under the edit's matrix, and the clip is then set up again, unmoved, for
             // the green band.
             return "q " + comun + azul + "Q q " + m + comun + recorte + extra + dibujo + "Q q " +
                    comun + verde + "Q";
         }},
    };
    struct Caso {
        const char *que;
        std::function<Bytes(const Bytes &)> editar;
        Matriz m;          // the page-space matrix the edit applies
        std::string extra; // a clip the edit adds (the crop box)
        Caja caja;         // the image's box afterwards
    };
    // The image starts at {50,150,150,200}, with its centre at (100,175). Moving adds (100,-120).
    // Turning by 90° about the centre gives x' = 275 - y and y' = 75 + x, so the box becomes 75 to
    // 125 by 125 to 225. Mirroring gives x' = 200 - x, which takes the hidden strip from 140-150
    // to 50-60.
    const Caso casos[] = {
        {"mover",
         [](const Bytes &p) {
             return imagenes::colocar(p, 0, 0, {150, 30, 250, 80});
         },
         {1, 0, 0, 1, 100, -120},
         "",
         {150, 30, 250, 80}},
        {"cambiar el tamaño",
         [](const Bytes &p) {
             // 100 × 50 becomes 120 × 60, a factor of 1.2. The offsets follow from the corner: 150
             // - 1.2·50 = 90 and 20 - 1.2·150 = -160.
             return imagenes::colocar(p, 0, 0, {150, 20, 270, 80});
         },
         {1.2f, 0, 0, 1.2f, 90, -160},
         "",
         {150, 20, 270, 80}},
        {"girar 90",
         [](const Bytes &p) { return imagenes::girar(p, 0, 0, 90); },
         {0, 1, -1, 0, 275, 75},
         "",
         {75, 125, 125, 225}},
        {"voltear",
         [](const Bytes &p) { return imagenes::voltear(p, 0, 0, true); },
         {-1, 0, 0, 1, 200, 0},
         "",
         {50, 150, 150, 200}},
        {"recortar",
         [](const Bytes &p) {
             // A crop leaves the image where it is, hence the identity matrix. What it adds is the
             // clip to the crop box, here the top-left quarter.
             return imagenes::recortar(p, 0, 0, {50, 175, 100, 200});
         },
         {1, 0, 0, 1, 0, 0},
         "50 175 50 25 re W n ",
         {50, 175, 100, 200}},
    };
    for (const auto &v : variantes) {
        SCOPED_TRACE(v.que);
        auto pdf = con_colores(prueba::pdf_con_contenido({Hoja{{v.pagina}}}));
        for (const auto &c : casos) {
            SCOPED_TRACE(c.que);
            auto editado = c.editar(pdf);
            EXPECT_EQ(prueba::qpdf_check(editado), 0);
            cerca(imagenes::listar(editado, 0).at(0).caja, c.caja);
            auto esperada = con_colores(
                prueba::pdf_con_contenido({Hoja{{v.esperada(texto_cm(c.m), c.extra)}}}));
            auto im = render(editado);
            EXPECT_LT(diferencia(im, render(esperada)), 0.002);
            // Something of the image shows at its new place.
            auto centro = en(im, (c.caja[0] + c.caja[2]) / 2 - 1, (c.caja[1] + c.caja[3]) / 2 + 1);
            // Guards against two blank pages comparing equal. The point is one off the centre,
            // because the centre itself lies on the border between colours.
            EXPECT_NE(centro, BLANCO);
            // A second edit still finds and carries it.
            if (std::string(c.que) == "mover") {
                // The second move starts from the box left by the first, but the expected page is
                // drawn from the original with the sum of both: 100 across, and -120 + 200 = 80
                // up. A clip left behind by the first edit would hide part of the image.
                auto dos = imagenes::colocar(editado, 0, 0, {150, 230, 250, 280});
                auto otra = con_colores(prueba::pdf_con_contenido(
                    {Hoja{{v.esperada(texto_cm({1, 0, 0, 1, 100, 80}), "")}}}));
                EXPECT_LT(diferencia(render(dos), render(otra)), 0.002);
            }
        }
    }
}

// A document LibreOffice wrote: its image, clipped to its frame, moved 300 points down shows there
// whole, its old place is empty, and nothing else on the page changes.
TEST(Imagenes, LaImagenDeUnDocumentoDeLibreOfficeSeVeDondeSeMueve) {
    // The test needs an installed office suite. Without one it is skipped on a developer's
    // machine, but it fails where the variable CI is "true", so that the check cannot drop out
    // there unnoticed.
    if (prueba::ejecutar({"soffice", "--version"}).estado != 0) {
        const char *ci = std::getenv("CI");
        if (ci && std::string(ci) == "true")
            FAIL() << "LibreOffice (soffice) no está instalado";
        GTEST_SKIP() << "LibreOffice (soffice) no está instalado";
    }
    prueba::CarpetaTemporal t;
    // A flat ODT whose one image is a frame holding the PNG in base64.
    prueba::escribir(t / "c.png", png(cuatro_colores(40, 24)));
    // -w0 turns off line wrapping, so the output can be pasted into the XML as one piece.
    auto b64 = prueba::ejecutar({"base64", "-w0", (t / "c.png").string()});
    ASSERT_EQ(b64.estado, 0);
    // The frame of 6 × 3.6 cm has the 5:3 proportions of the 40 × 24 image, so the picture fills
    // it without distortion.
    const std::string odt =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
        "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
        "<office:body><office:text><text:p>Un texto antes de la imagen.</text:p><text:p>"
        "<draw:frame draw:name=\"img1\" text:anchor-type=\"as-char\" svg:width=\"6cm\" "
        "svg:height=\"3.6cm\"><draw:image><office:binary-data>" +
        b64.salida +
        "</office:binary-data></draw:image></draw:frame></text:p><text:p>Y otro después."
        "</text:p></office:text></office:body></office:document>";
    prueba::escribir(t / "doc.fodt", Bytes(odt.begin(), odt.end()));
    // A profile inside the temporary folder keeps the run independent of the user's own settings
    // and of an instance that is already open. The time limit stops a hung conversion from
    // blocking the suite.
    auto s = prueba::ejecutar({"timeout", "240", "soffice",
                               "-env:UserInstallation=file://" + (t / "perfil").string(),
                               "--headless", "--convert-to", "pdf", "--outdir",
                               (t / "salida").string(), (t / "doc.fodt").string()});
    ASSERT_EQ(s.estado, 0) << s.salida << s.errores;
    auto pdf = prueba::leer(t / "salida" / "doc.pdf");
    // It draws the image in a clip of its frame.
    ASSERT_NE(flujos(pdf).at(0).find("re\nW* n"), std::string::npos);

    auto l = imagenes::listar(pdf, 0);
    ASSERT_EQ(l.size(), 1u);
    const Caja vieja = l[0].caja;
    // Same size, moved 100 points to the right as well as down, so the edit is a pure translation.
    const Caja nueva{vieja[0] + 100, vieja[1] - 300, vieja[2] + 100, vieja[3] - 300};
    auto movido = imagenes::colocar(pdf, 0, 0, nueva);
    EXPECT_EQ(prueba::qpdf_check(movido), 0);

    auto antes = render(pdf), despues = render(movido);
    auto colores = cuadrantes(despues, nueva);
    const std::array<Color, 4> esperados{ROJO, VERDE, AZUL, NEGRO};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(parecido(colores[i], esperados[i])) << i;
    for (const auto &c : cuadrantes(despues, vieja))
        EXPECT_EQ(c, BLANCO);
    // Every pixel away from both boxes is as it was.
    auto fuera = [&](uint32_t col, uint32_t fila) {
        // At one pixel per point, the centre of a pixel is half a point in from its edges, and the
        // row is turned into a height from the bottom. The margin of two points around both boxes
        // leaves out edge pixels that the image may have tinted.
        float x = col + 0.5f, y = static_cast<float>(antes.alto) - fila - 0.5f;
        for (const Caja &c : {vieja, nueva})
            if (x > c[0] - 2 && x < c[2] + 2 && y > c[1] - 2 && y < c[3] + 2)
                return false;
        return true;
    };
    // Must hold before the loop, which uses one index for both buffers.
    ASSERT_EQ(antes.pixeles.size(), despues.pixeles.size());
    size_t distintos = 0, texto = 0;
    for (uint32_t fila = 0; fila < antes.alto; ++fila)
        for (uint32_t col = 0; col < antes.ancho; ++col) {
            if (!fuera(col, fila))
                continue;
            // Index of the pixel's first channel, the one compared below and also used to
            // recognise dark text.
            size_t k = (static_cast<size_t>(fila) * antes.ancho + col) * antes.canales;
            distintos += antes.pixeles[k] != despues.pixeles[k];
            texto += antes.pixeles[k] < 128;
        }
    // No tolerance here: outside the two boxes the edit must not change a single compared sample.
    EXPECT_EQ(distintos, 0u);
    EXPECT_GT(texto, 100u); // the text is there to compare
}

} // namespace prueba_imagenes
