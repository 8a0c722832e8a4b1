// Marks, drawn and image signatures, the eraser, replace-text marks, image stamps and pages as
// Form XObjects; results checked with qpdf, pdfimages, pdffonts and pdftoppm.

#include "anotaciones_prueba.h"
#include "motor/anotaciones.h"
#include "motor/codec.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace prueba_anotaciones_marcas {

using namespace plumara_core;
using namespace plumara_core::anotaciones;
using prueba::Bytes;
using prueba::error_de;
using prueba::Leido;
using prueba::reales;

namespace {

namespace geo = anotaciones::geometria;

// The size check is fatal only inside this helper: a mismatch returns here before a[i] or b[i] can
// run past the end, and the calling test carries on. Passing an empty expected vector therefore
// asserts that the value read is empty too.
void cerca(const std::vector<float> &a, const std::vector<float> &b, float tol = 0.002f) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "posición " << i;
}

// Each stroke comes back as a flat list x0, y0, x1, y1 and so on, so a stroke of n points has 2n
// numbers and its last x sits at size() - 2. An empty stroke stays as an empty entry, which keeps
// the indices equal to those of /InkList.
std::vector<std::vector<float>> tinta(QPDFObjectHandle a) {
    std::vector<std::vector<float>> r;
    for (auto &t : a.getKey("/InkList").getArrayAsVector())
        r.push_back(reales(t));
    return r;
}

std::string contenido(QPDFObjectHandle s) {
    // The data is decoded through the general-purpose filters first, so the expected strings can
    // be compared with plain operators even if the stream was stored compressed.
    auto b = s.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char *>(b->getBuffer()), b->getSize());
}

// A PNG of w × h pixels of one colour; `alfa` for every pixel but the first, which is opaque.
Bytes png(uint32_t w, uint32_t h, std::array<uint8_t, 3> rgb, std::optional<uint8_t> alfa = {}) {
    codec::Imagen im;
    im.ancho = w;
    im.alto = h;
    im.canales = alfa ? codec::Canales::Rgba : codec::Canales::Rgb;
    // Samples are interleaved, so the alpha byte has to follow its own three colour bytes. With 4
    // × 3 pixels and alfa 128, pixel 0 gets 255 and the other eleven get 128, which leaves the
    // image with more than one alpha value.
    for (uint32_t i = 0; i < w * h; ++i) {
        im.pixeles.insert(im.pixeles.end(), rgb.begin(), rgb.end());
        if (alfa)
            im.pixeles.push_back(i == 0 ? 255 : *alfa);
    }
    return codec::codificar_png(im);
}

// One PDF page with the given box keys, /Rotate and content, built as text objects.
Bytes pagina_suelta(const std::string &claves_pagina, const std::string &claves_arbol = "") {
    return prueba::con_objetos(prueba::pdf_de_prueba(), [&](QPDF &q) {
        auto p = q.getAllPages().at(0);
        auto arbol = p.getKey("/Parent");
        // These four keys can be inherited from the page tree. They are removed from the page and
        // from its parent, otherwise a value left on the parent would fill in for a key the case
        // means to be absent.
        for (const auto &k : {"/MediaBox", "/CropBox", "/Rotate", "/Resources"}) {
            p.removeKey(k);
            arbol.removeKey(k);
        }
        // Parsing with the document as context lets the text contain indirect references. Keys
        // given here are set on the page itself; those in claves_arbol go to its parent and reach
        // the page only by inheritance.
        auto extra = QPDFObjectHandle::parse(&q, "<< " + claves_pagina + " >>");
        for (auto &[k, v] : extra.getDictAsMap())
            p.replaceKey(k, v);
        auto extra_arbol = QPDFObjectHandle::parse(&q, "<< " + claves_arbol + " >>");
        for (auto &[k, v] : extra_arbol.getDictAsMap())
            arbol.replaceKey(k, v);
    });
}

// The Form XObject made of the first page of `otro`, with its box, read back from a saved file.
struct Forma {
    // matriz stays empty when the form has no /Matrix, so a case expecting {} checks that the key
    // is absent rather than that it holds an identity matrix.
    std::vector<float> bbox, matriz;
    Rect caja{};
    // The handle belongs to the document held in q, and q has to live as long as flujo is used:
    // qpdf invalidates the objects of a document when that document is destroyed.
    QPDFObjectHandle flujo;
    std::shared_ptr<QPDF> q;
};
Forma forma_de(const Bytes &otro) {
    auto destino = QPDF::create();
    destino->emptyPDF();
    auto [og, caja] = pagina_como_xobjeto(*destino, otro);
    auto s = destino->getObject(og);
    Forma f;
    f.bbox = reales(s.getDict().getKey("/BBox"));
    if (s.getDict().hasKey("/Matrix"))
        f.matriz = reales(s.getDict().getKey("/Matrix"));
    f.caja = caja;
    f.flujo = s;
    f.q = destino;
    return f;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Marks and drawn signatures

TEST(Marcas, TrazosAnchosYDiccionarioDeCadaMarca) {
    struct Caso {
        Marca marca;
        float tam;
        std::vector<std::vector<float>> trazos; // empty: checked apart
        float ancho;
    };
    // All marks are centred on (100, 100). The line reaches tam to each side (90 to 110), while
    // the cross and the circle reach half of it. Widths of the line, tick and circle are tam / 9,
    // so 10 gives 10/9 and 18 gives 2; the cross would get 4.5 / 9 = 0.5 and comes out as 1. The
    // dot is a stroke only 0.01 long whose width of 6 makes it visible.
    const Caso casos[] = {
        {Marca::Punto, 10, {{100, 100, 100.01f, 100}}, 6},
        {Marca::Linea, 10, {{90, 100, 110, 100}}, 10.0f / 9},
        {Marca::Cruz,
         4.5f,
         {{97.75f, 97.75f, 102.25f, 102.25f}, {97.75f, 102.25f, 102.25f, 97.75f}},
         1},
        {Marca::Verificacion, 10, {{95, 100, 98.5f, 96.5f, 105, 104}}, 10.0f / 9},
        {Marca::Circulo, 18, {}, 2},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(static_cast<int>(c.marca));
        auto [pdf, id] =
            marca(pdfium(), prueba::pdf_de_prueba(), 0, c.marca, "Ana", 100, 100, c.tam);
        EXPECT_EQ(prueba::qpdf_check(pdf), 0);
        Leido l(pdf);
        auto a = l.por_nm(id);
        ASSERT_TRUE(a.isDictionary());
        auto t = tinta(a);
        if (c.trazos.empty()) {
            // An empty trazos means the circle. Its 50 numbers are 25 points, the last repeating
            // the first to close the outline, and it starts at the rightmost point: 100 + 18 / 2 =
            // 109.
            ASSERT_EQ(t.size(), 1u);
            ASSERT_EQ(t[0].size(), 50u);
            EXPECT_NEAR(t[0][0], t[0][48], 0.001);
            EXPECT_NEAR(t[0][1], t[0][49], 0.001);
            EXPECT_NEAR(t[0][0], 109, 0.001);
        } else {
            ASSERT_EQ(t.size(), c.trazos.size());
            for (size_t i = 0; i < t.size(); ++i)
                cerca(t[i], c.trazos[i]);
        }
        EXPECT_NEAR(a.getKey("/BS").getKey("/W").getNumericValue(), c.ancho, 0.001);
        EXPECT_EQ(a.getKey("/Subj").getUTF8Value(), "Rellenar y firmar");
        cerca(reales(a.getKey("/C")), {0, 0, 0});
        EXPECT_EQ(a.getKey("/CA").getNumericValue(), 1);
        // In the PDF annotation flags 4 is Print alone, so a mark is printed and can still be
        // moved or deleted.
        EXPECT_EQ(a.getKey("/F").getIntValue(), 4);
        EXPECT_TRUE(a.getKey("/Popup").isDictionary());
    }
}

// A drawn signature is an ink annotation that differs from the other drawings by its locked flags
// and its subject. Emptiness is judged over the whole set of strokes, not stroke by stroke.
TEST(Marcas, FirmaTrazadaBloqueadaYVacia) {
    const auto pdf = prueba::pdf_de_prueba();
    // No strokes at all and strokes without points must both be refused, since neither would draw
    // anything.
    for (const auto &vacia :
         {std::vector<std::vector<Punto>>{}, std::vector<std::vector<Punto>>{{}, {}}}) {
        EXPECT_EQ(error_de([&] {
                      firma_trazos(pdfium(), pdf, 0, vacia, {0, 0, 1}, "Ana");
                  }),
                  "la firma está vacía");
    }
    // One stroke with points is enough to be accepted. The empty one beside it is not filtered out
    // and still takes its place as the first entry of /InkList, as checked below.
    auto [nuevo, id] = firma_trazos(pdfium(), pdf, 0, {{}, {{10, 10}, {20, 30}}}, {0, 0, 1}, "Ana");
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
    Leido l(nuevo);
    auto a = l.por_nm(id);
    // 644 = 4 + 128 + 512, which are the PDF flags Print, Locked and LockedContents.
    EXPECT_EQ(a.getKey("/F").getIntValue(), 644);
    EXPECT_EQ(a.getKey("/Subj").getUTF8Value(), "Firma");
    EXPECT_NEAR(a.getKey("/BS").getKey("/W").getNumericValue(), 1.6, 0.001);
    auto t = tinta(a);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_TRUE(t[0].empty());
    cerca(t[1], {10, 10, 20, 30});
    // Page arguments count from 0 and messages count from 1, so index 1 of a one-page file is
    // reported as page 2. The stroke has a point so that the emptiness check cannot answer first.
    EXPECT_EQ(error_de([&] {
                  firma_trazos(pdfium(), pdf, 1, {{{1, 1}}}, {0, 0, 0}, "Ana");
              }),
              "la página 2 no existe");
}

// ---------------------------------------------------------------------------------------------
// The eraser

TEST(Goma, DensificarYSimplificar) {
    struct Caso {
        std::vector<Punto> puntos;
        float paso;
        std::vector<Punto> esperado;
    };
    // Each segment is cut into a whole number of equal pieces, rounding down: length 10 with step
    // 2 gives 5 pieces, but with step 6 it gives 10 / 6 = 1 piece, so the spacing may exceed the
    // step. Step 0 is replaced by 0.25, which prevents a division by zero. A repeated point is
    // kept, and an empty stroke gives an empty result.
    const Caso densos[] = {
        {{{0, 0}, {10, 0}}, 2, {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {10, 0}}},
        {{{0, 0}, {10, 0}}, 6, {{0, 0}, {10, 0}}},
        {{{0, 0}, {1, 0}}, 0, {{0, 0}, {0.25f, 0}, {0.5f, 0}, {0.75f, 0}, {1, 0}}},
        {{{0, 0}, {0, 0}, {0, 3}}, 1, {{0, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {{}, 1, {}},
    };
    for (const auto &c : densos) {
        SCOPED_TRACE(c.paso);
        EXPECT_EQ(densificar(c.puntos, c.paso), c.esperado);
    }
    // The first two cases share their points: the middle one is 0.1 off the straight line, so a
    // tolerance of 0.5 drops it and 0.05 keeps it. Two points stay even with a tolerance of 100.
    // In the last case (1, 0.4) lies on the line from (0, 0) to (2, 0.8) and goes, while (2, 0.8)
    // is 0.8 away from the line to (3, 0) and stays.
    const Caso simples[] = {
        {{{0, 0}, {5, 0.1f}, {10, 0}}, 0.5f, {{0, 0}, {10, 0}}},
        {{{0, 0}, {5, 0.1f}, {10, 0}}, 0.05f, {{0, 0}, {5, 0.1f}, {10, 0}}},
        {{{0, 0}, {5, 5}}, 100, {{0, 0}, {5, 5}}},
        // The distance is measured from the last point kept, not the last point seen.
        {{{0, 0}, {1, 0.4f}, {2, 0.8f}, {3, 0}}, 0.5f, {{0, 0}, {2, 0.8f}, {3, 0}}},
    };
    for (const auto &c : simples) {
        SCOPED_TRACE(c.paso);
        EXPECT_EQ(simplificar(c.puntos, c.paso), c.esperado);
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto &malos : {std::vector<Punto>{{0, 0}, {inf, 0}}, std::vector<Punto>{{nan, 1}}})
        EXPECT_EQ(error_de([&] { densificar(malos, 1); }), "coordenadas no válidas");
    // 3e38 is still a finite float, so it passes the coordinate check; at step 1 it would need
    // about 3e38 points. The size limit has to stop it before memory is reserved or a count
    // overflows.
    EXPECT_EQ(error_de([&] {
                  densificar(std::vector<Punto>{{0, 0}, {3e38f, 0}}, 1);
              }),
              "el dibujo es demasiado grande para la goma");
}

namespace {

// A page with ink drawings added by the engine: each (strokes, locked).
struct ConTinta {
    // ids[i] is the name of the i-th drawing passed to con_tinta, in the same order.
    Bytes pdf;
    std::vector<std::string> ids;
};
ConTinta con_tinta(const std::vector<std::pair<std::vector<std::vector<Punto>>, bool>> &dibujos) {
    ConTinta r{prueba::pdf_de_prueba(), {}};
    for (const auto &[trazos, bloqueada] : dibujos) {
        auto a = Anotacion::nueva(0, Tipo::Dibujo, geo::Trazos{trazos}, {0, 0, 0, 0}, "Ana");
        a.bloqueada = bloqueada;
        auto [pdf, id] = agregar(pdfium(), r.pdf, a);
        // Every drawing is added to the output of the previous one, so the final file holds them
        // all. Adding to the starting file each time would keep only the last.
        r.pdf = std::move(pdf);
        r.ids.push_back(id);
    }
    return r;
}

} // namespace

// Three outcomes of one eraser pass are covered: a stroke cut in two, a drawing erased completely
// and a locked drawing left alone.
TEST(Goma, CortaBorraYRespetaFirmas) {
    // The first and third drawings have the same coordinates and differ only in the lock, so the
    // eraser passes over both. That makes the lock the only reason for the third to survive.
    auto t = con_tinta({{{{{100, 100}, {200, 100}}}, false},
                        {{{{100, 300}, {120, 300}}}, false},
                        {{{{100, 100}, {200, 100}}}, true}});
    // Across the middle of the first drawing and over the whole of the second.
    std::vector<Punto> camino{{150, 90}, {150, 110}, {150, 300}, {90, 300}, {130, 300}};
    auto [pdf, tocadas] = borrar_tinta(pdfium(), t.pdf, 0, camino, 5);
    // The count covers the drawing that was cut and the one that was deleted, but not the locked
    // one.
    EXPECT_EQ(tocadas, 2u);
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    Leido l(pdf);
    auto primera = l.por_nm(t.ids[0]);
    ASSERT_TRUE(primera.isDictionary());
    auto trozos = tinta(primera);
    ASSERT_EQ(trozos.size(), 2u);
    EXPECT_NEAR(trozos[0].front(), 100, 0.01);
    // The eraser covers x from 145 to 155 at y = 100. Sampled every 2.5 (half the radius), the
    // stroke has points at 145 and 155 that lie exactly 5 away and go too, so the pieces end near
    // 142.5 and start again near 157.5. The bounds leave room for that sampling.
    EXPECT_LT(trozos[0][trozos[0].size() - 2], 146);
    EXPECT_GT(trozos[1].front(), 154);
    EXPECT_NEAR(trozos[1][trozos[1].size() - 2], 200, 0.01);
    // Simplified back to the ends of each straight piece.
    EXPECT_EQ(trozos[0].size(), 4u);
    EXPECT_TRUE(l.por_nm(t.ids[1]).isNull());
    EXPECT_EQ(tinta(l.por_nm(t.ids[2])).at(0), (std::vector<float>{100, 100, 200, 100}));
    // No popup of the deleted drawing is left on the page.
    for (auto &a : l.anotaciones(0)) {
        if (a.getKey("/Subtype").getName() == "/Popup") {
            EXPECT_NE(a.getKey("/Parent").getKey("/NM").getUTF8Value(), t.ids[1]);
        }
    }
    // The cut drawing remains a single annotation with two strokes; with the locked one that makes
    // 2, not 3.
    EXPECT_EQ(listar(pdf).size(), 2u);
}

TEST(Goma, SinContactoRadioCeroYAnotacionSinNombre) {
    auto t = con_tinta({{{{{0, 0}, {10, 0}}}, false}});
    auto [igual, cero] = borrar_tinta(pdfium(), t.pdf, 0, std::vector<Punto>{{500, 500}}, 5);
    EXPECT_EQ(cero, 0u);
    EXPECT_EQ(listar(igual).size(), 1u);
    // Radius 0: only a point exactly on a densified stroke point (step 0.25) erases.
    auto [fuera, n0] = borrar_tinta(pdfium(), t.pdf, 0, std::vector<Punto>{{5.1f, 0}}, 0);
    // 5.1 falls between the samples 5 and 5.25, and with radius 0 a distance of 0.1 is already too
    // much.
    EXPECT_EQ(n0, 0u);
    auto [dentro, n1] = borrar_tinta(pdfium(), t.pdf, 0, std::vector<Punto>{{5, 0}}, 0);
    EXPECT_EQ(n1, 1u);
    // 5 is the sample 20 × 0.25, so only that point is removed and the stroke is left as 0 to 4.75
    // and 5.25 to 10.
    EXPECT_EQ(tinta(Leido(dentro).por_nm(t.ids[0])).size(), 2u);

    // Without /NM the drawing is rewritten under its object's name, and keeps being found.
    auto sin_nm = prueba::con_objetos(t.pdf, [&](QPDF &q) {
        for (auto a : QPDFObjectHandle(q.getAllPages().at(0)).getKey("/Annots").getArrayAsVector())
            a.removeKey("/NM");
    });
    auto [pdf, n] = borrar_tinta(pdfium(), sin_nm, 0, std::vector<Punto>{{5, 0}}, 1);
    EXPECT_EQ(n, 1u);
    auto lista = listar(pdf);
    ASSERT_EQ(lista.size(), 1u);
    // The name is built from the object number and generation of the annotation. Finding it again
    // through por_nm shows that the rewrite stored it, so an id from listar stays usable on the
    // new file.
    EXPECT_TRUE(std::regex_match(lista[0].id, std::regex("obj-[0-9]+-0")));
    EXPECT_TRUE(Leido(pdf).por_nm(lista[0].id).isDictionary());

    // The missing page is reported even though the path is empty and there would be nothing to
    // erase.
    EXPECT_EQ(error_de([&] { borrar_tinta(pdfium(), t.pdf, 1, std::vector<Punto>{}, 1); }),
              "la página 2 no existe");
    EXPECT_EQ(error_de([&] {
                  borrar_tinta(pdfium(), t.pdf, 0, std::vector<Punto>{{0, 0}},
                               std::numeric_limits<float>::infinity());
              }),
              "coordenadas no válidas");
}

// The expected result is computed here by brute force with the same steps the eraser must follow:
// sample stroke and path every r / 2, drop the touched samples, split there, and simplify each
// piece with tolerance r / 4. A change to any of those constants in the engine has to be made here
// as well.
TEST(Goma, LaRejillaDaLoMismoQueTodosLosPares) {
    // Strokes and an eraser path that wander over each other at many radii; the oracle tests
    // every pair.
    std::vector<std::vector<Punto>> trazos;
    // The strokes are sine waves shifted by k, so they cross each other and the falling eraser
    // path at irregular, often negative or fractional offsets from any cell border a grid may use.
    for (int k = 0; k < 6; ++k) {
        std::vector<Punto> s;
        for (int i = 0; i < 30; ++i)
            s.push_back({100 + 7.3f * i + 3 * k, 100 + 40 * std::sin(0.4f * i + k)});
        trazos.push_back(s);
    }
    std::vector<Punto> camino;
    for (int i = 0; i < 40; ++i)
        camino.push_back({90 + 6.1f * i, 140 - 2.2f * i});
    auto t = con_tinta({{trazos, false}});
    // Radius 0 relies on the minimum sampling step of densificar; the larger radii reach several
    // strokes at once.
    for (float r : {0.0f, 0.3f, 1.0f, 2.5f, 7.0f, 19.0f}) {
        SCOPED_TRACE(r);
        auto goma = densificar(camino, r / 2);
        std::vector<std::vector<Punto>> esperados;
        bool tocado = false;
        for (const auto &s : trazos) {
            std::vector<Punto> actual;
            for (const auto &q : densificar(s, r / 2)) {
                bool toca = false;
                for (const auto &e : goma)
                    toca |= (e[0] - q[0]) * (e[0] - q[0]) + (e[1] - q[1]) * (e[1] - q[1]) <= r * r;
                // A touched sample ends the current piece and belongs to neither side. Pieces of a
                // single point are discarded because they no longer form a line, and the piece is
                // cleared in both cases so that its points do not leak into the next one.
                if (toca) {
                    tocado = true;
                    if (actual.size() >= 2)
                        esperados.push_back(simplificar(actual, r / 4));
                    actual.clear();
                } else {
                    actual.push_back(q);
                }
            }
            // The piece after the last touched sample has no later touch to close it, so it is
            // added here. A stroke that was not touched arrives whole by the same route, which
            // means it is sampled and simplified as well once another stroke of its drawing is
            // touched.
            if (actual.size() >= 2)
                esperados.push_back(simplificar(actual, r / 4));
        }
        // When nothing is touched the drawing must keep its original points, not a sampled and
        // simplified copy of them.
        if (!tocado)
            esperados = trazos;
        auto [pdf, n] = borrar_tinta(pdfium(), t.pdf, 0, camino, r);
        // All six strokes belong to one annotation, and the count is of annotations, so it is 1
        // however many strokes were cut.
        EXPECT_EQ(n, tocado ? 1u : 0u);
        auto l = listar(pdf);
        ASSERT_EQ(l.size(), 1u);
        const auto &leidos = std::get<geo::Trazos>(l[0].geometria).trazos;
        ASSERT_EQ(leidos.size(), esperados.size());
        for (size_t i = 0; i < leidos.size(); ++i) {
            ASSERT_EQ(leidos[i].size(), esperados[i].size());
            for (size_t j = 0; j < leidos[i].size(); ++j) {
                EXPECT_NEAR(leidos[i][j][0], esperados[i][j][0], 0.001);
                EXPECT_NEAR(leidos[i][j][1], esperados[i][j][1], 0.001);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Replace-text marks

TEST(ReemplazarTexto, CaretYTachadoAgrupados) {
    struct Caso {
        std::vector<std::array<float, 8>> cuadros;
        std::optional<Color> color;
        std::vector<float> caret;
        std::vector<float> color_esperado;
    };
    // Quads run top left, top right, bottom left, bottom right. The caret is a square of 0.6 ×
    // height centred on the right end of the line and lowered by a quarter of the height: for
    // height 12 that is 7.2 wide, x from 296.4 to 303.6, and y from 708 - 3 = 705 to 712.2. With
    // height taken as 6 it is 3.6 wide and starts at 716 - 1.5 = 714.5. Without a colour the mark
    // falls back to the red of the first case.
    const Caso casos[] = {
        {{{100, 720, 300, 720, 100, 708, 300, 708}},
         std::nullopt,
         {296.4f, 705, 303.6f, 712.2f},
         {0.85f, 0.1f, 0.1f}},
        // Height 4 counts as 6; the caret goes to the last line given, not the lowest.
        {{{100, 600, 200, 600, 100, 590, 200, 590}, {100, 720, 300, 720, 100, 716, 300, 716}},
         Color{0, 0, 1},
         {298.2f, 714.5f, 301.8f, 718.1f},
         {0, 0, 1}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.cuadros.size());
        auto [pdf, id] = reemplazar_texto(pdfium(), prueba::pdf_de_prueba(), 0, c.cuadros, "nuevo",
                                          c.color, "Ana");
        EXPECT_EQ(prueba::qpdf_check(pdf), 0);
        Leido l(pdf);
        auto caret = l.por_nm(id);
        ASSERT_TRUE(caret.isDictionary());
        EXPECT_EQ(caret.getKey("/Subtype").getName(), "/Caret");
        cerca(reales(caret.getKey("/Rect")), c.caret);
        EXPECT_EQ(caret.getKey("/IT").getName(), "/Replace");
        EXPECT_EQ(caret.getKey("/Subj").getUTF8Value(), "Reemplazar texto");
        EXPECT_EQ(caret.getKey("/Contents").getUTF8Value(), "nuevo");
        EXPECT_TRUE(caret.getKey("/Popup").isDictionary());
        cerca(reales(caret.getKey("/C")), c.color_esperado);
        QPDFObjectHandle tachado;
        for (auto &a : l.anotaciones(0))
            if (a.getKey("/Subtype").getName() == "/StrikeOut")
                tachado = a;
        ASSERT_TRUE(tachado.isDictionary());
        std::vector<float> quads;
        // All lines share one strike-out annotation, with their quads joined in the order given.
        for (const auto &q : c.cuadros)
            quads.insert(quads.end(), q.begin(), q.end());
        cerca(reales(tachado.getKey("/QuadPoints")), quads);
        // /IRT pointing at the caret together with /RT /Group is how PDF ties two annotations into
        // one comment. Subject and popup therefore sit on the caret alone, and the list, move and
        // delete checks below depend on this link.
        EXPECT_EQ(tachado.getKey("/IRT").getObjGen(), caret.getObjGen());
        EXPECT_EQ(tachado.getKey("/RT").getName(), "/Group");
        EXPECT_EQ(tachado.getKey("/IT").getName(), "/StrikeOutTextEdit");
        EXPECT_EQ(tachado.getKey("/Contents").getUTF8Value(), "nuevo");
        EXPECT_FALSE(tachado.hasKey("/Subj"));
        EXPECT_FALSE(tachado.hasKey("/Popup"));
        cerca(reales(tachado.getKey("/C")), c.color_esperado);

        // One comment listed; moving and deleting the caret take the strike-out along.
        auto lista = listar(pdf);
        ASSERT_EQ(lista.size(), 1u);
        EXPECT_EQ(lista[0].id, id);
        auto movido = mover(pdfium(), pdf, id, 10, -5);
        Leido lm(movido);
        for (auto &a : lm.anotaciones(0)) {
            if (a.getKey("/Subtype").getName() == "/StrikeOut") {
                EXPECT_NEAR(reales(a.getKey("/QuadPoints"))[0], c.cuadros[0][0] + 10, 0.01);
            }
        }
        auto sin = eliminar(pdf, id);
        EXPECT_TRUE(Leido(sin).anotaciones(0).empty());
    }
    // Page 7 does not exist either, but the missing selection is reported first. The next check
    // passes a quad so that the page error can appear.
    EXPECT_EQ(error_de([] {
                  reemplazar_texto(pdfium(), prueba::pdf_de_prueba(), 7, {}, "x", {}, "Ana");
              }),
              "no hay texto seleccionado");
    const std::array<float, 8> q{1, 2, 3, 2, 1, 0, 3, 0};
    EXPECT_EQ(error_de([&] {
                  reemplazar_texto(pdfium(), prueba::pdf_de_prueba(), 1, {&q, 1}, "x", {}, "Ana");
              }),
              "la página 2 no existe");
}

// ---------------------------------------------------------------------------------------------
// Image stamps

namespace {

// `pdfimages -list` rows after the two header lines, split into words.
std::vector<std::vector<std::string>> imagenes(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"pdfimages", "-list", (t / "a.pdf").string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    std::vector<std::vector<std::string>> r;
    std::istringstream in(s.salida);
    std::string linea;
    // i counts the header lines too, so it has to advance for lines that are skipped.
    for (int i = 0; std::getline(in, linea); ++i)
        if (i >= 2 && !linea.empty())
            r.push_back(prueba::palabras(linea));
    return r;
}

// A fatal assertion needs a function returning void, so a missing stamp is only recorded here and
// the handle is returned anyway.
QPDFObjectHandle sello_de(Leido &l, const std::string &id) {
    auto a = l.por_nm(id);
    EXPECT_TRUE(a.isDictionary());
    return a;
}

} // namespace

TEST(SelloImagen, ImagenesMascaraYColocacion) {
    const auto pdf = prueba::pdf_de_prueba();
    codec::Imagen gris{3, 2, codec::Canales::Gris, {0, 50, 100, 150, 200, 250}};
    struct Caso {
        std::string nombre;
        Bytes datos;
        // pdfimages lists a soft mask as a row of its own, so a translucent image counts as 2.
        size_t imagenes; // pdfimages rows
        bool mascara;
    };
    const Caso casos[] = {
        {"opaca", png(4, 3, {255, 0, 0}), 1, false},
        {"translúcida", png(4, 3, {0, 0, 255}, 128), 2, true},
        {"jpeg gris", codec::codificar_jpeg(gris, 90), 1, false},
    };
    // The third value becomes /Subj, the fourth is the caption and the last one locks the stamp;
    // leaving the third or fourth unset omits that part.
    OpcionesSello o{"Ana", "nota", "Sello", std::nullopt, {0.12f, 0.16f, 0.42f}, false};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto [nuevo, id] = sello_imagen(pdf, 0, {100, 200, 300, 300}, {false, c.datos}, o);
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        auto filas = imagenes(nuevo);
        ASSERT_EQ(filas.size(), c.imagenes);
        EXPECT_EQ(filas[0][2], "image");
        // The columns are type at 2, colour space at 5 and bits per component at 7. The grey JPEG
        // must also come out as rgb, because images are embedded with three channels whatever they
        // were read as.
        EXPECT_EQ(filas[0][5], "rgb");
        EXPECT_EQ(filas[0][7], "8");
        if (c.mascara) {
            EXPECT_EQ(filas[1][2], "smask");
        }
        Leido l(nuevo);
        auto a = sello_de(l, id);
        EXPECT_EQ(a.getKey("/Subtype").getName(), "/Stamp");
        EXPECT_EQ(a.getKey("/IT").getName(), "/StampImage");
        EXPECT_EQ(a.getKey("/F").getIntValue(), 4);
        EXPECT_FALSE(a.hasKey("/PlumaraSello"));
        EXPECT_FALSE(a.hasKey("/Popup"));
        auto ap = a.getKey("/AP").getKey("/N");
        // An image fills the unit square, so the matrix scales it by the box's width and height,
        // 300 - 100 and 300 - 200, and moves it to the lower left corner (100, 200).
        EXPECT_EQ(contenido(ap), "q 200 0 0 100 100 200 cm /S0 Do Q\n");
        cerca(reales(ap.getDict().getKey("/BBox")), {100, 200, 300, 300});
        auto dibujo = ap.getDict().getKey("/Resources").getKey("/XObject").getKey("/S0");
        EXPECT_EQ(dibujo.getDict().hasKey("/SMask"), c.mascara);
        if (c.nombre == "jpeg gris") {
            auto b = dibujo.getStreamData(qpdf_dl_generalized);
            // 3 × 2 pixels × 3 channels = 18 bytes. Bytes 3 to 5 are the second pixel, whose
            // channels must be equal because the source was grey; JPEG loss makes their exact
            // value unsuitable for a check.
            ASSERT_EQ(b->getSize(), 18u);
            EXPECT_EQ(b->getBuffer()[3], b->getBuffer()[4]);
            EXPECT_EQ(b->getBuffer()[4], b->getBuffer()[5]);
        }
    }
    EXPECT_EQ(error_de([&] {
                  sello_imagen(pdf, 1, {0, 0, 1, 1}, {false, png(1, 1, {})}, o);
              }),
              "la página 2 no existe");
    // Only the start of the message is compared, as the rest carries the detail of the failure.
    auto malo = error_de([&] { sello_imagen(pdf, 0, {0, 0, 1, 1}, {false, Bytes{1, 2, 3}}, o); });
    EXPECT_EQ(malo.rfind("la imagen no es válida (PNG, JPEG o TIFF): ", 0), 0u) << malo;
}

TEST(SelloImagen, LeyendaYBloqueo) {
    struct Caso {
        Rect caja;
        std::string leyenda;
        std::string esperado;
    };
    // The caption takes a strip at the bottom and the image gets the rest: 100 = 86 + 14 and 20 =
    // 14 + 6. The font size is 0.72 of the strip (10.08 and 4.32) and the baseline lies a quarter
    // of it above the box's bottom. Centring estimates 0.52 of the font size per character instead
    // of real glyph widths: ten characters give 52.416, so x = 100 - 26.208 = 73.792.
    const Caso casos[] = {
        {{0, 0, 200, 100},
         "0123456789",
         "q 200 0 0 86 0 14 cm /S0 Do Q\nBT /Helv 10.08 Tf 1 0 0 rg 1 0 0 1 73.792 3.5 Tm "
         "(0123456789) Tj ET\n"},
        {{10, 10, 110, 30},
         "ab",
         "q 100 0 0 14 10 16 cm /S0 Do Q\nBT /Helv 4.32 Tf 1 0 0 rg 1 0 0 1 57.754 11.5 Tm (ab) "
         "Tj ET\n"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.leyenda);
        OpcionesSello o{"Ana", "", std::nullopt, c.leyenda, {1, 0, 0}, true};
        auto [pdf, id] =
            sello_imagen(prueba::pdf_de_prueba(), 0, c.caja, {false, png(2, 2, {0, 255, 0})}, o);
        Leido l(pdf);
        auto a = sello_de(l, id);
        EXPECT_EQ(a.getKey("/F").getIntValue(), 644);
        EXPECT_FALSE(a.hasKey("/Subj"));
        auto ap = a.getKey("/AP").getKey("/N");
        EXPECT_EQ(contenido(ap), c.esperado);
        // The font must be registered under the same name that the content stream selects with Tf,
        // or the caption would not be drawn with it.
        EXPECT_EQ(ap.getDict()
                      .getKey("/Resources")
                      .getKey("/Font")
                      .getKey("/Helv")
                      .getKey("/BaseFont")
                      .getName(),
                  "/Helvetica");
    }
}

// mover and eliminar address an annotation by its id, so two stamps sharing one could not be told
// apart. The two calls differ only in their input file, and the second stamps the output of the
// first.
TEST(SelloImagen, DosSellosDelMismoInstanteTienenNombresDistintos) {
    OpcionesSello o{"Ana", "", std::nullopt, std::nullopt, {0, 0, 0}, false};
    auto [a, id1] =
        sello_imagen(prueba::pdf_de_prueba(), 0, {0, 0, 9, 9}, {false, png(1, 1, {})}, o);
    auto [b, id2] = sello_imagen(a, 0, {0, 0, 9, 9}, {false, png(1, 1, {})}, o);
    EXPECT_NE(id1, id2);
    EXPECT_EQ(listar(b).size(), 2u);
}

TEST(SelloImagen, PdfComoSelloSeVeEnSuCaja) {
    // A page with one black square and text, placed into the right half of a blank page.
    auto otro = prueba::con_objetos(
        prueba::pdf_de_prueba({.ancho = 200, .alto = 100, .texto = false}), [](QPDF &q) {
            auto p = q.getAllPages().at(0);
            auto s = QPDFObjectHandle::newStream(&q, "0 g 0 0 200 100 re f\n");
            p.replaceKey("/Contents", s);
        });
    OpcionesSello o{"Ana", "", std::nullopt, std::nullopt, {0, 0, 0}, false};
    auto [pdf, id] = sello_imagen(prueba::pdf_de_prueba({.texto = false}), 0, {306, 0, 612, 792},
                                  {true, otro}, o);
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    Leido l(pdf);
    EXPECT_EQ(sello_de(l, id).getKey("/IT").getName(), "/StampSnapshot");
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    // At 9 dpi the 612 × 792 page becomes roughly 77 × 99 pixels, enough to sample the middle of
    // each half.
    auto s = prueba::ejecutar({"pdftoppm", "-r", "9", "-gray", "-singlefile",
                               (t / "a.pdf").string(), (t / "p").string()});
    ASSERT_EQ(s.estado, 0) << s.errores;
    auto im = prueba::leer_pnm(prueba::leer(t / "p.pgm"));
    // x and y are fractions of the raster measured from its top left corner and must stay below 1,
    // or the index would leave the image.
    auto en = [&](double x, double y) {
        return im.pixeles[static_cast<size_t>(y * im.alto) * im.ancho +
                          static_cast<size_t>(x * im.ancho)];
    };
    EXPECT_LT(en(0.75, 0.5), 40);  // inside the box: the black square stretched over it
    EXPECT_GT(en(0.25, 0.5), 200); // outside: the blank page

    // The fonts of a text page come along once.
    auto texto = prueba::pdf_con_textos({"Hola"});
    auto [con_texto, id2] = sello_imagen(pdf, 0, {0, 0, 100, 100}, {true, texto}, o);
    EXPECT_EQ(prueba::qpdf_check(con_texto), 0);
    // Each font of the stamp's page comes in once more, whatever the target held before.
    auto fuentes = [&](const Bytes &b) {
        prueba::escribir(t / "f.pdf", b);
        auto f = prueba::ejecutar({"pdffonts", (t / "f.pdf").string()});
        EXPECT_EQ(f.estado, 0);
        // The two header lines of pdffonts are subtracted, leaving one line per font.
        return std::count(f.salida.begin(), f.salida.end(), '\n') - 2;
    };
    EXPECT_GT(fuentes(texto), 0);
    EXPECT_EQ(fuentes(con_texto), fuentes(pdf) + fuentes(texto));
    EXPECT_EQ(error_de([&] {
                  sello_imagen(pdf, 0, {0, 0, 1, 1}, {true, Bytes{'x'}}, o);
              }).rfind("el PDF del sello no se puede leer: ", 0),
              0u);
}

// ---------------------------------------------------------------------------------------------
// Pages as Form XObjects and deep copies

TEST(PaginaComoXObjeto, CajasYGiros) {
    struct Caso {
        std::string pagina, arbol;
        std::vector<float> bbox, matriz;
        Rect caja;
    };
    // A malformed /CropBox falls back to /MediaBox, swapped corners are put in order, and a
    // missing box becomes 612 × 792. -270 counts as 90, whereas the real number 90.0 and 45 are
    // treated as no rotation. The matrix also moves the result to the origin: for 90, (x, y) goes
    // to (y, 612 - x), so the box becomes 792 × 612; for 180 with the crop box, (10, 20) goes to
    // (100, 200) and (110, 220) to (0, 0).
    const Caso casos[] = {
        {"", "/MediaBox [0 0 300 400]", {0, 0, 300, 400}, {}, {0, 0, 300, 400}},
        {"/CropBox [1 2 3] /MediaBox [0 0 50 60]", "", {0, 0, 50, 60}, {}, {0, 0, 50, 60}},
        {"/MediaBox [612 792 0 0]", "", {0, 0, 612, 792}, {}, {0, 0, 612, 792}},
        {"", "", {0, 0, 612, 792}, {}, {0, 0, 612, 792}},
        {"/MediaBox [0 0 612 792] /Rotate 90",
         "",
         {0, 0, 612, 792},
         {0, -1, 1, 0, 0, 612},
         {0, 0, 792, 612}},
        {"/MediaBox [0 0 612 792] /Rotate -270",
         "",
         {0, 0, 612, 792},
         {0, -1, 1, 0, 0, 612},
         {0, 0, 792, 612}},
        {"/MediaBox [0 0 612 792] /Rotate 90.0", "", {0, 0, 612, 792}, {}, {0, 0, 612, 792}},
        {"/MediaBox [0 0 612 792] /Rotate 45", "", {0, 0, 612, 792}, {}, {0, 0, 612, 792}},
        {"/MediaBox [0 0 612 792] /CropBox [10 20 110 220] /Rotate 180",
         "",
         {10, 20, 110, 220},
         {-1, 0, 0, -1, 110, 220},
         {0, 0, 100, 200}},
        {"/MediaBox [0 0 100 200]",
         "/Rotate 270",
         {0, 0, 100, 200},
         {0, 1, -1, 0, 200, 0},
         {0, 0, 200, 100}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.pagina + " | " + c.arbol);
        auto f = forma_de(pagina_suelta(c.pagina, c.arbol));
        cerca(f.bbox, c.bbox);
        cerca(f.matriz, c.matriz);
        cerca({f.caja.begin(), f.caja.end()}, {c.caja.begin(), c.caja.end()});
    }
    // A /MediaBox given as a reference to an array.
    auto ref = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto p = q.getAllPages().at(0);
        p.replaceKey("/MediaBox", q.makeIndirectObject(QPDFObjectHandle::parse("[0 0 10 20]")));
    });
    cerca(forma_de(ref).bbox, {0, 0, 10, 20});
}

// Copying has to remember which objects it has already copied. That keeps shared objects shared,
// ends cycles, and stops the page tree of the source from being pulled in.
TEST(PaginaComoXObjeto, CopiaCadaObjetoUnaVezYSinPaginas) {
    // Two names for one font, a resource that points back to itself, /P and /Parent in a
    // dictionary (left out) and in a stream dictionary (kept).
    auto otro = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto p = q.getAllPages().at(0);
        auto fuente = p.getKey("/Resources").getKey("/Font").getKey("/F1");
        // The font must be an indirect object for the comparison below to mean anything: direct
        // objects all report the object number 0, so two separate copies would look identical.
        if (!fuente.isIndirect())
            fuente = q.makeIndirectObject(fuente);
        auto yo = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
        // A copier that did not record the new object before descending into it would follow this
        // self-reference without end.
        yo.replaceKey("/Yo", yo);
        yo.replaceKey("/P", p);
        auto flujo = QPDFObjectHandle::newStream(&q, "datos");
        flujo.getDict().replaceKey("/Parent", p);
        flujo.getDict().replaceKey("/P", p);
        auto r = QPDFObjectHandle::parse(&q, "<< /Font << >> /Properties << >> >>");
        r.getKey("/Font").replaceKey("/F1", fuente);
        r.getKey("/Font").replaceKey("/F2", fuente);
        r.getKey("/Properties").replaceKey("/Yo", yo);
        r.getKey("/Properties").replaceKey("/S", flujo);
        p.replaceKey("/Resources", r);
    });
    auto f = forma_de(otro);
    auto r = f.flujo.getDict().getKey("/Resources");
    auto fuentes = r.getKey("/Font");
    EXPECT_EQ(fuentes.getKey("/F1").getObjGen(), fuentes.getKey("/F2").getObjGen());
    auto yo = r.getKey("/Properties").getKey("/Yo");
    EXPECT_EQ(yo.getKey("/Yo").getObjGen(), yo.getObjGen());
    EXPECT_FALSE(yo.hasKey("/P"));
    auto s = r.getKey("/Properties").getKey("/S");
    EXPECT_TRUE(s.getDict().hasKey("/Parent"));
    EXPECT_TRUE(s.getDict().hasKey("/P"));
    EXPECT_NE(contenido(f.flujo).find("P1"), std::string::npos);
    // The copied stream's /P leads to a copy of the page, which drops its /Parent: no page tree
    // comes along.
    EXPECT_FALSE(s.getDict().getKey("/P").hasKey("/Parent"));

    // Two calls on one target make two sets of copies.
    auto destino = QPDF::create();
    destino->emptyPDF();
    auto [a, ca] = pagina_como_xobjeto(*destino, otro);
    auto [b, cb] = pagina_como_xobjeto(*destino, otro);
    // The record of copied objects lasts for one call, so the second form gets its own font object
    // even though the source is the same.
    auto fa = destino->getObject(a).getDict().getKey("/Resources").getKey("/Font").getKey("/F1");
    auto fb = destino->getObject(b).getDict().getKey("/Resources").getKey("/Font").getKey("/F1");
    EXPECT_NE(fa.getObjGen(), fb.getObjGen());

    auto vacio = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto raiz = q.getRoot().getKey("/Pages");
        raiz.replaceKey("/Kids", QPDFObjectHandle::newArray());
        raiz.replaceKey("/Count", QPDFObjectHandle::newInteger(0));
    });
    EXPECT_EQ(error_de([&] { forma_de(vacio); }), "el PDF del sello no tiene páginas");
    // Encryption is reported through the same prefix as any unreadable stamp, followed by the
    // specific reason.
    auto cifrado = prueba::con_qpdf(prueba::pdf_de_prueba(), {"--encrypt", "", "o", "256", "--"});
    EXPECT_EQ(error_de([&] {
                  forma_de(cifrado);
              }).rfind("el PDF del sello no se puede leer: el documento está protegido", 0),
              0u);
}

TEST(PaginaComoXObjeto, UnaCadenaLargaDeReferenciasNoAgotaLaPila) {
    // 200,000 arrays each holding a reference to the next, hanging from the page's resources.
    auto otro = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        // The chain is built from its far end: the empty array comes first and each new array
        // wraps the one before it, so the page's resources refer to the outermost.
        auto siguiente = q.makeIndirectObject(QPDFObjectHandle::newArray());
        for (int i = 0; i < 200000; ++i) {
            auto a = QPDFObjectHandle::newArray();
            a.appendItem(siguiente);
            siguiente = q.makeIndirectObject(a);
        }
        QPDFObjectHandle(q.getAllPages().at(0))
            .getKey("/Resources")
            .replaceKey("/Cadena", siguiente);
    });
    auto f = forma_de(otro);
    auto o = f.flujo.getDict().getKey("/Resources").getKey("/Cadena");
    int n = 0;
    // The walk is a loop for the same reason the copy must be: one nested call per link would mean
    // 200,000 stack frames. It stops at the innermost array, which has no items and is not
    // counted, so n equals the number of wrapping arrays.
    while (o.isArray() && o.getArrayNItems() == 1) {
        o = o.getArrayItem(0);
        ++n;
    }
    EXPECT_EQ(n, 200000);
}

} // namespace prueba_anotaciones_marcas
