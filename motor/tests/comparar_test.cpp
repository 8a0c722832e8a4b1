/*
 * Checks the comparison of two PDFs at several depths: word order and boxes, the raw edit search,
 * the pixel zones, the full comparison, and the annotated copies made from its result. The small
 * helpers at the top build page content or turn results into text; the tests feed those PDFs, or
 * hand-made words and images, to the code and match what comes back against tables. Where the
 * answer could be misread by the same library that produced it, pdftotext and qpdf are run as
 * outside readers, so both must be installed. The annotation test depends on the comparison
 * running first, since its result is what gets drawn.
 */
#include "contenido_prueba.h"
#include "motor/comparar.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace prueba_comparar {

using namespace plumara_core;
using namespace plumara_core::comparar;
using prueba::Bytes;

namespace {

// An inserted change has an empty `antes` and a deleted one an empty `despues`. Words within a
// side are joined by one space, even where the source had a line or page break.
struct Esperado {
    TipoCambio tipo;
    std::string antes, despues;
};

// One JSON line per change. It serves as the failure message and, in the visual test, as the form
// in which two lists are compared, so only what `a_json` writes takes part there.
std::string describir(const std::vector<Cambio> &cs) {
    std::ostringstream s;
    for (const auto &c : cs)
        s << a_json(c).dump() << "\n";
    return s.str();
}

// A page of `ancho` × `alto` points holding the given content stream (fonts /F1 Helvetica …).
Bytes hojas(const std::vector<std::string> &contenidos, double ancho = 300, double alto = 300) {
    // Each string becomes one page, in order.
    std::vector<prueba::Hoja> h;
    for (const auto &c : contenidos)
        h.push_back({{c}});
    return prueba::pdf_con_contenido(h, ancho, alto);
}

// `x`, `y` is the start of the baseline in points from the lower left corner, not the corner of a
// box. The text goes into the PDF string unescaped, so an unbalanced parenthesis or a backslash in
// `t` would change the content stream.
std::string texto_en(float x, float y, const std::string &t, float tam = 12) {
    std::ostringstream s;
    s << "BT /F1 " << tam << " Tf " << x << " " << y << " Td (" << t << ") Tj ET\n";
    return s.str();
}

// A filled rectangle from its lower left corner, where gray 0 is black and 1 is white. The fill
// gray stays in force for whatever follows on the page, which is why callers put the square after
// the text.
std::string cuadro(float x, float y, float w, float h, float gris) {
    std::ostringstream s;
    s << gris << " g " << x << " " << y << " " << w << " " << h << " re f\n";
    return s.str();
}

// Takes the page last, with 0 as default, while `Palabra` itself holds it right after the text.
Palabra palabra(std::string t, float x0, float y0, float x1, float y1, uint32_t pagina = 0) {
    return Palabra{std::move(t), pagina, x0, y0, x1, y1};
}

std::vector<std::string> textos(const std::vector<Palabra> &ps) {
    std::vector<std::string> r;
    for (const auto &p : ps)
        r.push_back(p.texto);
    return r;
}

} // namespace

// Each case goes through the whole path, from two generated PDFs to the list of changes, and the
// totals in the result are then checked against a count made from that list.
TEST(Comparar, DiferenciaDePalabrasEnParesGenerados) {
    using T = TipoCambio;
    struct Caso {
        const char *nombre;
        std::vector<std::string> antes, despues;
        std::vector<Esperado> cambios;
    };
    // A string is a page and `\n` a line within it. The deletion over a page break must come out
    // as one change, not one for each page. With repeated words any of the equal copies could be
    // the new one, so the case only fixes that a single «el» is inserted.
    const Caso casos[] = {
        {"idénticos", {"uno dos tres\ncuatro"}, {"uno dos tres\ncuatro"}, {}},
        {"una palabra sustituida",
         {"el gato come pescado"},
         {"el perro come pescado"},
         {{T::Sustituido, "gato", "perro"}}},
        {"una insertada", {"el gato come"}, {"el gato negro come"}, {{T::Insertado, "", "negro"}}},
        {"mayúsculas", {"Hola mundo"}, {"hola mundo"}, {{T::Sustituido, "Hola", "hola"}}},
        {"borrado que cruza un salto de página",
         {"uno dos tres cuatro", "cinco seis siete"},
         {"uno dos", "siete"},
         {{T::Eliminado, "tres cuatro cinco seis", ""}}},
        {"página sin texto", {""}, {"hola mundo"}, {{T::Insertado, "", "hola mundo"}}},
        {"palabras comunes repetidas alrededor",
         {"la casa y la mesa y la silla y la casa"},
         {"la casa y la mesa grande y la silla y la casa"},
         {{T::Insertado, "", "grande"}}},
        {"una repetida insertada",
         {"el el el fin"},
         {"el el el el fin"},
         {{T::Insertado, "", "el"}}},
        {"documentos sin relación",
         {"uno dos tres"},
         {"cuatro cinco\nseis"},
         {{T::Sustituido, "uno dos tres", "cuatro cinco seis"}}},
        {"signos dentro de palabras",
         {"a/b c-d, e."},
         {"a/b c-d; e."},
         {{T::Sustituido, "c-d,", "c-d;"}}},
    };
    const auto &api = pdfium();
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = comparar::comparar(api, prueba::pdf_con_textos(c.antes),
                                    prueba::pdf_con_textos(c.despues), true);
        // Stops the test on a wrong count, because the loop below indexes `r.cambios` by the
        // expected length.
        ASSERT_EQ(r.cambios.size(), c.cambios.size()) << describir(r.cambios);
        // Indexed by the numeric value of the type. Slots 0, 1 and 2 are read below as inserted,
        // deleted and replaced, so reordering those enumerators breaks the totals.
        uint32_t cuenta[4] = {};
        for (size_t i = 0; i < c.cambios.size(); ++i) {
            const auto &x = r.cambios[i];
            EXPECT_EQ(x.tipo, c.cambios[i].tipo) << describir(r.cambios);
            EXPECT_EQ(x.texto_antes, c.cambios[i].antes);
            EXPECT_EQ(x.texto_despues, c.cambios[i].despues);
            // A side exists only where the change has words: an insertion has no older side, a
            // deletion no newer one, and a replacement has both.
            EXPECT_EQ(x.antes.has_value(), x.tipo != T::Insertado);
            EXPECT_EQ(x.despues.has_value(), x.tipo != T::Eliminado);
            ++cuenta[static_cast<int>(x.tipo)];
        }
        EXPECT_EQ(r.insertados, cuenta[0]);
        EXPECT_EQ(r.eliminados, cuenta[1]);
        EXPECT_EQ(r.sustituidos, cuenta[2]);
        EXPECT_EQ(r.visuales, 0u);
        EXPECT_EQ(r.paginas_antes, c.antes.size());
        EXPECT_EQ(r.paginas_despues, c.despues.size());
    }
}

// The deleted run is «tres cuatro» on page 0 and «cinco seis» on page 1. Its text names all four
// words, but a side holds a single page number, so its boxes stop at the end of page 0.
TEST(Comparar, BorradoEntrePaginasLlevaSoloLasCajasDeSuPrimeraPagina) {
    const auto &api = pdfium();
    const auto antes = prueba::pdf_con_textos({"uno dos tres cuatro", "cinco seis siete"});
    auto r = comparar::comparar(api, antes, prueba::pdf_con_textos({"uno dos", "siete"}), true);
    ASSERT_EQ(r.cambios.size(), 1u);
    const auto ps = palabras(api, antes);
    // Confirms the word order first, since the expected box is built from positions 2 and 3, which
    // must be «tres» and «cuatro».
    ASSERT_EQ(textos(ps),
              (std::vector<std::string>{"uno", "dos", "tres", "cuatro", "cinco", "seis", "siete"}));
    const auto &lado = *r.cambios[0].antes;
    EXPECT_EQ(lado.pagina, 0u);
    ASSERT_EQ(lado.cajas.size(), 1u);
    // One line: the union of «tres» and «cuatro».
    EXPECT_EQ(lado.cajas[0], (Caja{ps[2].x0, std::min(ps[2].y0, ps[3].y0), ps[3].x1,
                                   std::max(ps[2].y1, ps[3].y1)}));
}

// Works on hand-made words, without a PDF, so that the limits of the line grouping can be set to a
// hundredth of a point.
TEST(Comparar, OrdenDeLecturaYCajas) {
    // Heights 10 (y0 from 100 to 110) unless said.
    struct Caso {
        const char *nombre;
        std::vector<Palabra> palabras; // in text-page order
        std::vector<std::string> orden;
    };
    // Two words share a line when their bottoms differ by less than half the smaller height. With
    // heights of 10 the limit is 5, so 4.99 stays on the line and sorts by x, while 5 starts
    // another. «chica» is 4 high, so its limit is 2 and a difference of 2.5 separates it; it goes
    // first because its bottom is higher, although its top is lower. A word without boxes has its
    // minimum corner at VACIA and its maximum at -VACIA.
    const Caso casos[] = {
        {"un exponente a menos de media altura sigue en la línea",
         {palabra("x2", 40, 104.99f, 50, 114.99f), palabra("base", 0, 100, 30, 110)},
         {"base", "x2"}},
        {"a media altura exacta empieza otra",
         {palabra("x2", 40, 105, 50, 115), palabra("base", 0, 100, 30, 110)},
         {"x2", "base"}},
        {"la altura menor manda",
         {palabra("chica", 40, 102.5f, 50, 106.5f), palabra("base", 0, 100, 30, 110)},
         {"chica", "base"}},
        {"columnas con la misma línea base se leen de través",
         {palabra("I1", 0, 200, 20, 210), palabra("I2", 0, 180, 20, 190),
          palabra("D1", 150, 200, 170, 210), palabra("D2", 150, 180, 170, 190)},
         {"I1", "D1", "I2", "D2"}},
        {"una palabra sin cajas va primero y sola",
         {palabra("a", 0, 100, 10, 110), palabra("sin", VACIA, VACIA, -VACIA, -VACIA),
          palabra("b", 20, 100, 30, 110)},
         {"sin", "a", "b"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        // Sorting happens in place, so it needs a copy of the constant case.
        auto ps = c.palabras;
        ordenar_lectura(ps);
        EXPECT_EQ(textos(ps), c.orden);
    }

    // Boxes of a run: a line's words merge, another line starts a box, another page and a word
    // without boxes add nothing.
    const std::vector<Palabra> tramo{
        palabra("sin", VACIA, VACIA, -VACIA, -VACIA),
        palabra("a", 0, 100, 10, 110),
        palabra("b", 20, 101, 30, 112),
        palabra("c", 0, 80, 10, 90),
        palabra("otra", 0, 100, 10, 110, 1),
    };
    // «a» and «b» give x from 0 to 30 and y from 100 to 112, the lowest bottom and the highest top
    // of the two. «c» is 20 points lower and opens the second box.
    auto l = rectangulos(tramo);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->pagina, 0u);
    EXPECT_EQ(l->cajas, (std::vector<Caja>{{0, 100, 30, 112}, {0, 80, 10, 90}}));
    // The text keeps every word of the run, including those that gave no box.
    EXPECT_EQ(unir(tramo), "sin a b c otra");
    // An empty run has no page to name, so there is no side at all rather than one with an empty
    // list.
    EXPECT_FALSE(rectangulos({}));
    EXPECT_EQ(unir({}), "");
    EXPECT_EQ(a_json(*l).dump(), "[0,[[0.0,100.0,30.0,112.0],[0.0,80.0,10.0,90.0]]]");
}

// Compares words and positions with an independent reader. The shared baselines must be read
// across both columns, and «alta», raised 2 points and set smaller, must still follow «base» on
// its line.
TEST(Comparar, PalabrasComoLasLeePdftotext) {
    // Two columns on shared baselines, a raised word, punctuation inside words.
    const auto pdf =
        hojas({texto_en(20, 250, "Primera columna,") + texto_en(20, 230, "segunda linea") +
               texto_en(160, 250, "Derecha/arriba") + texto_en(160, 230, "abajo-del todo") +
               texto_en(20, 150, "base") + texto_en(55, 152, "alta", 8)});
    const auto ps = palabras(pdfium(), pdf);
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"pdftotext", "-bbox", (t / "a.pdf").string(), "-"});
    ASSERT_EQ(s.estado, 0) << s.errores;
    std::vector<Palabra> poppler;
    std::istringstream lineas(s.salida);
    for (std::string l; std::getline(lineas, l);) {
        // Relies on `-bbox` writing each word element on its own line; page and document tags are
        // skipped.
        auto p = l.find("<word ");
        if (p == std::string::npos)
            continue;
        float x0, y0, x1, y1;
        ASSERT_EQ(std::sscanf(l.c_str() + p,
                              "<word xMin=\"%f\" yMin=\"%f\" xMax=\"%f\" yMax=\"%f\"", &x0, &y0,
                              &x1, &y1),
                  4);
        // Takes the raw text between the tags. Entities are not decoded, so the sample words must
        // not contain `&`, `<` or `>`.
        auto a = l.find('>', p) + 1;
        // pdftotext measures y downwards from the top of the page, PDF space upwards. On this 300
        // point page yMax becomes the bottom, `300 - y1`, and yMin the top, `300 - y0`.
        poppler.push_back(palabra(l.substr(a, l.find("</word>") - a), x0, 300 - y1, x1, 300 - y0));
    }
    // pdftotext has its own output order, so its words are put through the same sort before the
    // lists are matched.
    ordenar_lectura(poppler);
    ASSERT_EQ(textos(ps), textos(poppler));
    EXPECT_EQ(textos(ps),
              (std::vector<std::string>{"Primera", "columna,", "Derecha/arriba", "segunda", "linea",
                                        "abajo-del", "todo", "base", "alta"}));
    for (size_t i = 0; i < ps.size(); ++i) {
        SCOPED_TRACE(ps[i].texto);
        EXPECT_NEAR(ps[i].x0, poppler[i].x0, 1.0);
        EXPECT_NEAR(ps[i].x1, poppler[i].x1, 1.0);
        // Only the middle of the height is compared, with 2 points of slack, so the two readers
        // may give a word different heights.
        EXPECT_NEAR((ps[i].y0 + ps[i].y1) / 2, (poppler[i].y0 + poppler[i].y1) / 2, 2.0);
    }
}

TEST(Comparar, DiferenciaReconstruyeYEsMinimaSinAnclas) {
    // Random pairs over small alphabets: the edits rebuild the newer list from the older one.
    std::mt19937 azar(7);
    // The fixed seed and plain `%` repeat the same pairs on every run. The first 200 rounds use 3
    // values, so nearly everything repeats; the last 100 use 40, which leaves values found once
    // and exercises the anchors.
    for (int vuelta = 0; vuelta < 300; ++vuelta) {
        SCOPED_TRACE(vuelta);
        const int alfabeto = vuelta < 200 ? 3 : 40;
        std::vector<uint32_t> a(azar() % 60), b;
        for (auto &x : a)
            x = azar() % alfabeto;
        // b: a with random edits.
        for (auto x : a) {
            // One time in six the element is dropped, one in six a random one goes in before it,
            // and otherwise it is copied. An empty `a` therefore gives an empty `b`.
            int d = static_cast<int>(azar() % 6);
            if (d == 0)
                continue;
            if (d == 1)
                b.push_back(static_cast<uint32_t>(azar() % alfabeto));
            b.push_back(x);
        }
        const auto tramos = diferencia(a, b);
        std::vector<uint32_t> rehecha;
        // `i` and `j` are the next unread positions in `a` and `b`. Each edit replaces `a[a0, a1)`
        // with `b[b0, b1)`, and what lies between edits must be equal on both sides.
        size_t i = 0, j = 0, comunes = 0;
        for (const auto &t : tramos) {
            ASSERT_LE(i, t.a0);
            ASSERT_EQ(t.a0 - i, t.b0 - j) << "tramos iguales de distinto largo";
            // An edit must remove or add something; one that is empty on both sides would be
            // reported as a change with no content.
            ASSERT_TRUE(t.a1 > t.a0 || t.b1 > t.b0);
            // Edits that touch must come as one, so at least one equal element separates each from
            // the previous. The first is exempt because it may start at 0.
            if (&t != &tramos.front()) {
                ASSERT_GT(t.a0, i) << "dos tramos sin nada igual entre ellos";
            }
            for (; i < t.a0; ++i, ++j, ++comunes) {
                ASSERT_EQ(a[i], b[j]);
                rehecha.push_back(a[i]);
            }
            rehecha.insert(rehecha.end(), b.begin() + static_cast<ptrdiff_t>(t.b0),
                           b.begin() + static_cast<ptrdiff_t>(t.b1));
            i = t.a1, j = t.b1;
        }
        // What remains after the last edit is a common tail, so both remainders must have the same
        // length. With no edits this covers the whole list.
        ASSERT_EQ(a.size() - i, b.size() - j);
        comunes += a.size() - i;
        rehecha.insert(rehecha.end(), a.begin() + static_cast<ptrdiff_t>(i), a.end());
        EXPECT_EQ(rehecha, b);
        // Without an element found once on each side of the range left after the common head
        // and tail, the search is Myers's alone and must keep a longest common subsequence.
        size_t p = 0, qa = a.size(), qb = b.size();
        while (p < qa && p < qb && a[p] == b[p])
            ++p;
        // The tail may not run into the head already taken. For `a` = 1 1 and `b` = 1 the head
        // uses up `b`, and without the limits its only element would be matched twice.
        while (qa > p && qb > p && a[qa - 1] == b[qb - 1])
            --qa, --qb;
        bool anclas = false;
        // A value is an anchor only when it occurs exactly once in each trimmed range. If one
        // exists, the round checks the rebuilding but not the length.
        for (uint32_t x = 0; x < static_cast<uint32_t>(alfabeto); ++x)
            anclas |= std::count(a.begin() + static_cast<ptrdiff_t>(p),
                                 a.begin() + static_cast<ptrdiff_t>(qa), x) == 1 &&
                      std::count(b.begin() + static_cast<ptrdiff_t>(p),
                                 b.begin() + static_cast<ptrdiff_t>(qb), x) == 1;
        if (!anclas) {
            // `lcs[x][y]` is the longest common subsequence of the suffixes from `x` and `y`. The
            // extra row and column stay at 0 for empty suffixes, and filling from the end leaves
            // the answer for the full lists in `lcs[0][0]`.
            std::vector<std::vector<size_t>> lcs(a.size() + 1, std::vector<size_t>(b.size() + 1));
            for (size_t x = a.size(); x-- > 0;)
                for (size_t y = b.size(); y-- > 0;)
                    lcs[x][y] = a[x] == b[y] ? lcs[x + 1][y + 1] + 1
                                             : std::max(lcs[x + 1][y], lcs[x][y + 1]);
            EXPECT_EQ(comunes, lcs[0][0]);
        }
    }
}

TEST(Comparar, DiferenciaLargaSinAgotarLaPila) {
    // Long documents whose every word repeats: no anchors at all, and deep divisions.
    std::vector<uint32_t> a(200000), b;
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<uint32_t>(i % 7);
    b = a;
    // Writes 9, a value `a` never has, at 1000, 2000 … 199000. That makes 199 isolated
    // replacements of one element each, the numbers expected below.
    for (size_t i = 1000; i < b.size(); i += 1000)
        b[i] = 9;
    auto t = diferencia(a, b);
    EXPECT_EQ(t.size(), 199u);
    for (const auto &x : t)
        EXPECT_EQ(x.a1 - x.a0, 1u);
}

// One pixel is one point here, and cells are 8 × 8 pixels. Pixel rows run downwards and the boxes
// upwards, hence the page height as the third argument.
TEST(Comparar, ZonasDistintasPorCeldas) {
    // Images of 32 × 24 pixels, white except the listed pixels; the page is 24 points high.
    struct Punto {
        uint32_t x, y;
        uint8_t gris;
    };
    struct Caso {
        const char *nombre;
        std::vector<Punto> cambiados;
        std::vector<Caja> zonas;
    };
    // Pixel (9, 3) at gray 214 differs from white by 41 and falls in column 1, row 0: x from 8 to
    // 16, y from 24 - 8 = 16 to 24. A zone's box covers all its cells, so the U also takes in the
    // unmarked ones between its arms. Those arms meet only in the bottom row, so zones begun apart
    // must be merged later.
    const Caso casos[] = {
        {"una diferencia de 40 no cuenta", {{3, 3, 215}}, {}},
        {"41 marca su celda", {{9, 3, 214}}, {{8, 16, 16, 24}}},
        {"celdas que se tocan por una esquina forman una zona",
         {{1, 1, 0}, {9, 9, 0}},
         {{0, 8, 16, 24}}},
        {"una celda sin marcar entre ellas separa dos zonas",
         {{1, 1, 0}, {17, 1, 0}},
         {{0, 16, 8, 24}, {16, 16, 24, 24}}},
        {"el orden es el de su primera celda por filas",
         {{25, 1, 0}, {1, 17, 0}, {1, 9, 0}},
         {{24, 16, 32, 24}, {0, 0, 8, 16}}},
        {"una zona en forma de U es una sola",
         {{1, 1, 0}, {1, 9, 0}, {9, 17, 0}, {17, 9, 0}, {17, 1, 0}},
         {{0, 0, 24, 24}}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        Gris a{32, 24, std::vector<uint8_t>(32 * 24, 255)}, b = a;
        for (const auto &p : c.cambiados)
            b.pixeles[p.y * 32 + p.x] = p.gris;
        EXPECT_EQ(zonas_distintas(a, b, 24), c.zonas);
    }
    // Cells at the edges may be partial: 10 × 10 pixels are 2 × 2 cells.
    Gris a{10, 10, std::vector<uint8_t>(100, 0)}, b = a;
    // Pixel 99 is (9, 9), in cell (1, 1). The box keeps the full cell size, so it passes the page
    // edges: x up to 16 and y from 10 - 16 = -6 to 10 - 8 = 2.
    b.pixeles[99] = 255;
    EXPECT_EQ(zonas_distintas(a, b, 10), (std::vector<Caja>{{8, -6, 16, 2}}));
}

TEST(Comparar, CambiosVisuales) {
    const auto &api = pdfium();
    const std::string texto = texto_en(20, 260, "Hola mundo");
    std::string mucho_texto;
    // Spreads 20 lines from y = 60 to 725 with five different left edges, so that a small shift or
    // change of scale would show somewhere on the page.
    for (int i = 0; i < 20; ++i)
        mucho_texto += texto_en(
            30 + 20 * (i % 5), 60 + 35 * i,
            "Renglon " + std::to_string(i) + " que llega hasta el margen derecho de la pagina", 11);
    // An empty `esperados` leaves only the count checked, as in the half point case, which expects
    // 2 changes and lists none.
    struct Caso {
        const char *nombre;
        Bytes antes, despues;
        bool solo_texto;
        uint32_t visuales;
        std::vector<Cambio> esperados; // only the visual ones
    };
    // Boxes are whole 8 point cells counted from the top left. The square from y = 40 to 80 lies
    // 220 to 260 below the top of a 300 point page, which touches the rows from 216 to 264, so its
    // box runs from 36 to 84. In the half point case the square stands in two separate places,
    // giving two zones. At two points apart the pages are not compared: one change without boxes
    // reports the size, and the added square is not listed.
    const Caso casos[] = {
        {"idénticos",
         hojas({texto + cuadro(200, 40, 40, 40, 0.5f)}),
         hojas({texto + cuadro(200, 40, 40, 40, 0.5f)}),
         false,
         0,
         {}},
        {"un dibujo cambiado lejos del texto",
         hojas({texto + cuadro(200, 40, 40, 40, 0.8f)}),
         hojas({texto + cuadro(200, 40, 40, 40, 0.1f)}),
         false,
         1,
         {{TipoCambio::Visual, "", "", Lado{0, {{200, 36, 240, 84}}},
           Lado{0, {{200, 36, 240, 84}}}}}},
        {"solo texto no dibuja nada",
         hojas({texto + cuadro(200, 40, 40, 40, 0.8f)}),
         hojas({texto + cuadro(200, 40, 40, 40, 0.1f)}),
         true,
         0,
         {}},
        {"una palabra cambiada no es un cambio visual",
         hojas({texto}),
         hojas({texto_en(20, 260, "Hola gente")}),
         false,
         0,
         {}},
        {"3 contra 5 páginas compara tres pares",
         hojas({texto, texto, texto}),
         hojas({texto, texto, texto + cuadro(8, 8, 8, 8, 0), cuadro(100, 100, 50, 50, 0),
                cuadro(100, 100, 50, 50, 0)}),
         false,
         1,
         {{TipoCambio::Visual, "", "", Lado{2, {{8, 4, 16, 20}}}, Lado{2, {{8, 4, 16, 20}}}}}},
        {"medio punto de diferencia se compara",
         hojas({cuadro(200, 40, 40, 40, 0)}, 300, 300),
         hojas({cuadro(16, 40, 40, 40, 0)}, 300.5, 300),
         false,
         2,
         {}},
        // Under a point apart, the same page drawn at the same scale: nothing moves.
        {"612 y 612,5 de ancho con el mismo texto",
         hojas({mucho_texto}, 612, 792),
         hojas({mucho_texto}, 612.5, 792),
         false,
         0,
         {}},
        {"792 y 792,6 de alto con el mismo texto",
         hojas({mucho_texto}, 612, 792),
         hojas({mucho_texto}, 612, 792.6f),
         false,
         0,
         {}},
        {"dos puntos: tamaño distinto y nada dibujado",
         hojas({texto}, 300, 300),
         hojas({texto + cuadro(0, 0, 50, 50, 0)}, 302, 300),
         false,
         1,
         {{TipoCambio::Visual, "Tamaño de página distinto", "", Lado{0, {}}, Lado{0, {}}}}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = comparar::comparar(api, c.antes, c.despues, c.solo_texto);
        EXPECT_EQ(r.visuales, c.visuales) << describir(r.cambios);
        std::vector<Cambio> visuales;
        // Word changes are left out, since cases such as «mundo» against «gente» produce them as
        // well.
        for (const auto &x : r.cambios)
            if (x.tipo == TipoCambio::Visual)
                visuales.push_back(x);
        EXPECT_EQ(visuales.size(), c.visuales);
        if (!c.esperados.empty()) {
            EXPECT_EQ(describir(visuales), describir(c.esperados));
        }
    }
}

namespace {

// Values as read from the file, with `pagina` counted from 0. A key the annotation lacks gives an
// empty string or list.
struct AnotacionLeida {
    uint32_t pagina;
    std::string subtipo, contenido, autor;
    std::vector<double> color, cuadros, rect;
};

// The markup annotations of a file as `qpdf --json` shows them, page by page.
std::vector<AnotacionLeida> anotaciones_qpdf(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar(
        {"qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", (t / "a.pdf").string()});
    // Not an ASSERT, because those return without a value and this function must return a list.
    EXPECT_EQ(s.estado, 0) << s.errores;
    auto j = Json::parse(s.salida);
    auto objetos = j["qpdf"][1];
    // qpdf lists objects under keys such as `obj:5 0 R`, and this follows one reference to its
    // value. Annotations must therefore be indirect objects, not written inside the page's list.
    auto valor = [&](const Json &ref) { return objetos["obj:" + ref.get<std::string>()]["value"]; };
    auto texto = [](const Json &v) {
        std::string s = v.is_string() ? v.get<std::string>() : "";
        // In this JSON version qpdf marks text strings with `u:`, so `u:nueva` becomes «nueva».
        return s.rfind("u:", 0) == 0 ? s.substr(2) : s;
    };
    auto numeros = [](const Json &v) {
        std::vector<double> r;
        if (v.is_array())
            for (const auto &x : v)
                r.push_back(x.get<double>());
        return r;
    };
    std::vector<AnotacionLeida> r;
    for (uint32_t p = 0; p < j["pages"].size(); ++p) {
        const Json pagina = valor(j["pages"][p]["object"]);
        for (const auto &ref : pagina["/Annots"]) {
            auto d = valor(ref);
            // A popup is only the window of another annotation; counting it would shift the
            // positions the test relies on.
            if (d["/Subtype"] == "/Popup")
                continue;
            r.push_back({p, d["/Subtype"].get<std::string>(), texto(d["/Contents"]), texto(d["/T"]),
                         numeros(d["/C"]), numeros(d["/QuadPoints"]), numeros(d["/Rect"])});
        }
    }
    return r;
}

// A different length returns from this helper only, so the calling test goes on with its next
// check.
void cerca(const std::vector<double> &a, const std::vector<double> &b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 0.01) << i;
}

} // namespace

// Makes a change of each type in one pair of pages, draws them into copies of both documents and
// reads the copies back with qpdf.
TEST(Comparar, CopiasAnotadasComoLasLeeQpdf) {
    const auto &api = pdfium();
    // alfa → beta, «nueva» inserted, «vieja» deleted (on its own line), a square redrawn.
    const auto antes = hojas({texto_en(20, 260, "uno alfa dos") + texto_en(20, 200, "tres vieja") +
                              texto_en(20, 150, "cuatro") + cuadro(200, 40, 40, 40, 0.9f)});
    const auto despues = hojas({texto_en(20, 260, "uno beta dos") + texto_en(20, 200, "tres") +
                                texto_en(20, 150, "cuatro nueva") + cuadro(200, 40, 40, 40, 0)});
    const auto r = comparar::comparar(api, antes, despues, false);
    ASSERT_EQ(r.cambios.size(), 4u) << describir(r.cambios);
    auto [vieja, nueva] = informe_anotado(api, antes, despues, r);
    EXPECT_EQ(prueba::qpdf_check(vieja), 0);
    EXPECT_EQ(prueba::qpdf_check(nueva), 0);

    auto en_vieja = anotaciones_qpdf(vieja);
    auto en_nueva = anotaciones_qpdf(nueva);
    // The older copy gets the replaced and the deleted word; the newer one gets the replaced word,
    // the inserted one and the square. A visual change is marked only in the newer copy, though it
    // has a side in both.
    ASSERT_EQ(en_vieja.size(), 2u);
    ASSERT_EQ(en_nueva.size(), 3u);
    // Holds references into the lists read above and into `r.cambios`, so none of them may be
    // altered while the rows are in use.
    struct Fila {
        const AnotacionLeida &leida;
        std::string subtipo, contenido;
        std::vector<double> color;
        const Cambio &cambio;
        bool lado_nuevo;
    };
    const Fila filas[] = {
        {en_nueva[0], "/Highlight", "«alfa» → «beta»", {0.15, 0.4, 0.9}, r.cambios[0], true},
        {en_vieja[0], "/StrikeOut", "«alfa» → «beta»", {0.85, 0.1, 0.1}, r.cambios[0], false},
        {en_vieja[1], "/StrikeOut", "Eliminado: vieja", {0.85, 0.1, 0.1}, r.cambios[1], false},
        {en_nueva[1], "/Highlight", "Insertado: nueva", {0.1, 0.65, 0.3}, r.cambios[2], true},
        {en_nueva[2],
         "/Square",
         "Cambio en imagen o gráfico",
         {0.95, 0.55, 0.1},
         r.cambios[3],
         true},
    };
    for (const auto &f : filas) {
        SCOPED_TRACE(f.contenido + " " + f.subtipo);
        EXPECT_EQ(f.leida.subtipo, f.subtipo);
        EXPECT_EQ(f.leida.contenido, f.contenido);
        EXPECT_EQ(f.leida.autor, "Comparar");
        cerca(f.leida.color, f.color);
        const Lado &l = f.lado_nuevo ? *f.cambio.despues : *f.cambio.antes;
        EXPECT_EQ(f.leida.pagina, l.pagina);
        if (f.subtipo == "/Square") {
            const Caja &c = l.cajas.at(0);
            // The rectangle as given (a border may grow it by its width at most).
            EXPECT_LE(f.leida.rect[0], c[0]);
            EXPECT_GE(f.leida.rect[2], c[2]);
            continue;
        }
        std::vector<double> q;
        // Eight numbers for each box, in the order top left, top right, bottom left, bottom right.
        // The box 0, 80, 10, 90 gives 0 90 10 90 0 80 10 80.
        for (const Caja &c : l.cajas)
            q.insert(q.end(), {c[0], c[3], c[2], c[3], c[0], c[1], c[2], c[1]});
        cerca(f.leida.cuadros, q);
    }
    // The documents given are not changed; a change without boxes marks nothing.
    const auto b = hojas({texto_en(20, 260, "uno")}, 300, 300);
    // Ten points wider, so the comparison yields just the page size change, whose sides have no
    // boxes. Both documents must then come back byte for byte.
    const auto g = hojas({texto_en(20, 260, "uno")}, 310, 300);
    const auto rt = comparar::comparar(api, b, g, false);
    ASSERT_EQ(rt.visuales, 1u);
    auto [ob, og] = informe_anotado(api, b, g, rt);
    EXPECT_EQ(ob, b);
    EXPECT_EQ(og, g);
}

// The damaged file goes in as the older document and the encrypted one as the newer, so opening
// errors are seen from both positions.
TEST(Comparar, ErroresDeApertura) {
    const auto &api = pdfium();
    const auto bueno = prueba::pdf_con_textos({"hola"});
    const Bytes basura{'n', 'o', ' ', 'p', 'd', 'f'};
    const auto cifrado = prueba::con_qpdf(bueno, {"--encrypt", "u", "o", "256", "--"});
    EXPECT_EQ(prueba::error_de([&] { comparar::comparar(api, basura, bueno, true); }),
              "no se pudo abrir el PDF: el archivo no es un PDF o está dañado");
    EXPECT_EQ(prueba::error_de([&] { comparar::comparar(api, bueno, cifrado, true); }),
              "no se pudo abrir el PDF: hace falta una contraseña o no es correcta");
    // Encrypted but open to anyone: compared, yet its copy cannot take annotations.
    const auto abierto =
        prueba::con_qpdf(prueba::pdf_con_textos({"adiós"}), {"--encrypt", "", "o", "256", "--"});
    auto r = comparar::comparar(api, bueno, abierto, true);
    EXPECT_EQ(r.sustituidos, 1u);
    // Looks for part of the message only, so the words around it may change.
    EXPECT_NE(prueba::error_de([&] {
                  informe_anotado(api, bueno, abierto, r);
              }).find("el documento está protegido"),
              std::string::npos);
}

} // namespace prueba_comparar
