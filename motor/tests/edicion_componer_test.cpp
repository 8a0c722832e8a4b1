/*
 * Tests `edicion::componer` by replacing a paragraph's text in small generated PDFs and reading
 * the result back. An `Edicion` opens the document and finds the paragraph and its neighbours;
 * `texto` or `componer` then adds new text objects to that open document and returns an `Informe`.
 * Checks look at the report's fields and at the saved bytes, reopened through PDFium or handed to
 * qpdf and pdffonts. The old paragraph stays on the page, so new objects are told apart by
 * ordinal. An edit changes the document, so an `Edicion` serves a single edit. The spacing tests
 * also call `edicion::espaciado` on hand-built lines.
 */
#include "contenido_prueba.h"
#include "motor/edicion.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace prueba_edicion_componer {

using namespace plumara_core;
using edicion::AjustesEdicion;
using edicion::Informe;
using edicion::TramoRico;
using prueba::Bytes;

namespace {

// One edit on an open document: the paragraph, its neighbours and the page font context.
struct Edicion {
    // The order of these members matters: they are initialised as declared, and both `doc` and
    // `contexto` read `pdf` after `b` has been moved into it. `doc` is opened on its own shared
    // copy of the bytes.
    Bytes pdf;
    DocumentoPdfium doc;
    analisis::ContextoFuentes contexto;
    analisis::Parrafo parrafo;
    std::vector<edicion::Vecino> vecinos;

    explicit Edicion(Bytes b, uint32_t indice = 0)
        : pdf(std::move(b)),
          doc(DocumentoPdfium::abrir(pdfium(), std::make_shared<const Bytes>(pdf))),
          contexto(analisis::ContextoFuentes::de_bytes(pdf, 1)) {
        // The first page is index 0 for calls on `doc`, but number 1 for calls that take raw
        // bytes, such as `de_bytes` above or `texto_de_pagina` in the tests.
        std::tie(parrafo, vecinos) = edicion::parrafo_y_vecinos(doc, 0, indice, contexto);
    }

    Informe componer(std::vector<TramoRico> tramos, const AjustesEdicion &a = {}) {
        return edicion::componer(doc, 0, parrafo, vecinos, tramos, contexto, a);
    }
    Informe texto(const std::string &t, const AjustesEdicion &a = {}) {
        // The plain string is applied over the paragraph's own rich runs, while a direct caller of
        // `componer` supplies the runs and their styles itself.
        auto nuevos = edicion::aplicar_texto(edicion::tramos_ricos(parrafo), t);
        return componer(nuevos, a);
    }
    // The new text objects, as the analysis reads them from the saved document.
    std::vector<analisis::Tramo> nuevos(const Informe &inf) {
        auto guardado = doc.guardar();
        auto d = DocumentoPdfium::abrir(pdfium(), std::make_shared<const Bytes>(guardado));
        auto p = cargar_pagina(d, 0);
        std::vector<analisis::Tramo> r;
        // `textos_previos` is the number of text objects the page had before the edit. Ordinals
        // start at 0, so with 4 old objects the new ones are 4 and up; this holds as long as new
        // objects go after the old ones and none of those is removed first.
        for (auto &t : analisis::tramos(pdfium(), p.get(), nullptr))
            if (t.ordinal >= inf.textos_previos)
                r.push_back(t);
        return r;
    }
};

// A page in Helvetica (not embedded), 10 points, two lines of a left-aligned paragraph.
Bytes helvetica(const std::string &texto = "Hola mundo cruel", float tam = 10) {
    // `texto` goes into a PDF literal string without escaping, so it must not hold backslashes or
    // unbalanced parentheses. The fixed leading of 14 puts the two baselines at 200 and 186
    // whatever `tam` is, and later expectations rely on those numbers.
    auto t = std::to_string(tam);
    return prueba::pdf_con_contenido({{{"BT /F1 " + t + " Tf 50 200 Td (" + texto +
                                        ") Tj 0 -14 Td (segunda linea del parrafo) Tj ET"}}},
                                     400, 300);
}

TramoRico rico(const std::string &texto, float tam = 10) {
    TramoRico t;
    t.texto = texto;
    t.estilo.tam = tam;
    return t;
}

std::string mensaje(Edicion &e, std::vector<TramoRico> tramos, const AjustesEdicion &a) {
    // Gives the message of the error that composing throws, or an empty string when the edit is
    // accepted, which is how the table of settings marks its valid cases.
    return prueba::error_de([&] { e.componer(tramos, a); });
}

AjustesEdicion con_caja(float izq, float der, std::optional<float> base = std::nullopt) {
    AjustesEdicion a;
    // `izq` and `der` are page coordinates, not a width: 50 and 150 make a frame 100 points wide.
    // `base` is the first baseline; when left out, the composer chooses it.
    a.caja = edicion::Marco{izq, der, base};
    return a;
}

AjustesEdicion con_interlineado(float v) {
    AjustesEdicion a;
    a.interlineado = v;
    return a;
}

// The fonts pdffonts lists, by name.
std::set<std::string> fuentes_pdffonts(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto salida = prueba::ejecutar({"pdffonts", (t / "a.pdf").string()}).salida;
    std::set<std::string> r;
    std::istringstream lineas(salida);
    std::string l;
    // The first two lines pdffonts prints are the column titles and a row of dashes. The name is
    // the first column, so it ends at the first space; any subset prefix stays part of it.
    for (int i = 0; std::getline(lineas, l); ++i)
        if (i >= 2)
            r.insert(l.substr(0, l.find(' ')));
    return r;
}

bool incluye(const std::set<std::string> &a, const std::set<std::string> &b) {
    // True when `a` holds all of `b`, so the order of the arguments matters: `incluye(antes,
    // despues)` says that no font was added. `std::includes` needs sorted ranges, which `std::set`
    // gives.
    return std::includes(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace

TEST(EdicionComponer, SettingsAreCheckedBeforeAnyObject) {
    const float nan = std::nanf("");
    struct Caso {
        std::string nombre;
        float tam; // of the page's lines
        std::vector<TramoRico> tramos;
        AjustesEdicion ajustes;
        std::string error; // empty: accepted
    };
    // The frame must be at least 12 points and twice the body wide, with a little tolerance:
    // 11.995 passes, while 11.98 fails even though the message rounds it to 12.0. The case at 14
    // shows that the body is the page's: the new run is 10, which would need only 20 points, yet
    // the minimum is 28. Line spacing is held between 0.8 and 3 times the body, ends included, and
    // there the new run's size counts, raised to 1 if smaller: 0.7 would suit a body of 0.5 but
    // not one of 1.
    const std::vector<Caso> casos = {
        {"vacío", 10, {rico(""), rico("  \n ")}, {}, "el texto nuevo está vacío"},
        {"sin tramos", 10, {}, {}, "el texto nuevo está vacío"},
        {"caja no finita",
         10,
         {rico("x")},
         con_caja(nan, 100),
         "la caja de texto nueva no es válida"},
        {"base no finita",
         10,
         {rico("x")},
         con_caja(0, 100, INFINITY),
         "la caja de texto nueva no es válida"},
        {"mínimo 12: 11.995 vale", 5, {rico("x", 5)}, con_caja(50, 61.995f), ""},
        {"mínimo 12: 11.98 no",
         5,
         {rico("x", 5)},
         con_caja(50, 61.98f),
         "la caja de texto es demasiado estrecha: 12.0 pt (mínimo 12.0 pt)"},
        {"mínimo el doble del cuerpo",
         14,
         {rico("x")},
         con_caja(50, 70),
         "la caja de texto es demasiado estrecha: 20.0 pt (mínimo 28.0 pt)"},
        {"interlineado 8", 10, {rico("x")}, con_interlineado(8), ""},
        {"interlineado 30", 10, {rico("x")}, con_interlineado(30), ""},
        {"interlineado 7.9",
         10,
         {rico("x")},
         con_interlineado(7.9f),
         "el interlineado 7.9 pt no es válido para un cuerpo de 10.0 pt"},
        {"interlineado 30.1",
         10,
         {rico("x")},
         con_interlineado(30.1f),
         "el interlineado 30.1 pt no es válido para un cuerpo de 10.0 pt"},
        {"interlineado no finito",
         10,
         {rico("x")},
         con_interlineado(nan),
         "el interlineado nan pt no es válido para un cuerpo de 10.0 pt"},
        {"cuerpo mínimo 1",
         10,
         {rico("x", 0.5f)},
         con_interlineado(0.7f),
         "el interlineado 0.7 pt no es válido para un cuerpo de 1.0 pt"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        Edicion e(helvetica("Hola mundo", c.tam));
        // Comparing saved bytes works because saving an unchanged document twice gives the same
        // output; a rejected edit must leave it in that state.
        auto antes = e.doc.guardar();
        EXPECT_EQ(mensaje(e, c.tramos, c.ajustes), c.error);
        if (!c.error.empty()) {
            EXPECT_EQ(e.doc.guardar(), antes); // nothing was written
        }
    }
}

// A page whose /F1 is a Type 3 font with the font matrix `matriz` and one glyph, "a", a square
// of 40 units, and whose content is `contenido`.
Bytes tipo3(const std::string &matriz, const std::string &contenido) {
    return prueba::con_objetos(prueba::pdf_con_contenido({{{contenido}}}, 400, 300), [&](QPDF &q) {
        auto pagina = QPDFPageDocumentHelper(q).getAllPages().front().getObjectHandle();
        auto fuente = QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 40 40] /FontMatrix [" + matriz +
            " 0 0] /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
            "/Widths [40] >>");
        auto procs = QPDFObjectHandle::newDictionary();
        // `d1` declares an advance of 40 and a box of 40 by 40, and the rectangle fills it. With
        // an identity font matrix at 0.24 points the glyph is 40 × 0.24 = 9.6 points tall, the
        // height the tests below count on.
        procs.replaceKey("/a", QPDFObjectHandle::newStream(&q, "40 0 0 0 40 40 d1 0 0 40 40 re f"));
        // A PDF stream can only be an indirect object; `newStream` creates it inside `q`, so the
        // dictionary holds a reference to it.
        fuente.replaceKey("/CharProcs", procs);
        pagina.getKey("/Resources").getKey("/Font").replaceKey("/F1", q.makeIndirectObject(fuente));
    });
}

// Text whose size (font size × the matrix's vertical scale) does not say how tall it draws and
// that does not lie level: a line turned a quarter, a line written upside down (also by a Type 3
// font's own matrix). New text set level at that size would vanish or lie where the old text
// did not: the edit is refused, nothing written.
TEST(EdicionComponer, TextDrawnTallerThanItsSizeIsRefused) {
    auto linea = [](const std::string &matriz) {
        return prueba::pdf_con_contenido(
            {{{"BT /F1 10 Tf " + matriz + " Tm (Hola mundo cruel) Tj ET"}}}, 400, 300);
    };
    struct Caso {
        std::string nombre;
        Bytes pdf;
        std::string error; // its beginning
    };
    // The size in each message is the font size times the vertical scale of the text matrix: 10 ×
    // 0 = 0.0 for the quarter turn, 10 × -1 = -10.0 upside down, 10 × 0.7071 = 7.1 for the slant.
    // The Type 3 run states 0.24, shown as 0.2, but draws 40 × 0.24 = 9.6. Only that case pins the
    // drawn height; the others compare the start of the message.
    const std::vector<Caso> casos = {
        {"Type 3 cabeza abajo por su matriz",
         tipo3("1 0 0 -1", "BT /F1 0.24 Tf 50 200 Td (aaa aa) Tj ET"),
         "el texto del párrafo está girado o su tamaño (0.2 pt) no corresponde a lo que dibuja "
         "(9.6 pt de alto)"},
        {"girado un cuarto", linea("0 1 -1 0 100 50"),
         "el texto del párrafo está girado o su tamaño (0.0 pt)"},
        {"cabeza abajo", linea("-1 0 0 -1 300 200"),
         "el texto del párrafo está girado o su tamaño (-10.0 pt)"},
        {"inclinado", linea("0.7071 0.7071 -0.7071 0.7071 100 50"),
         "el texto del párrafo está girado o su tamaño (7.1 pt)"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        Edicion e(c.pdf);
        auto antes = e.doc.guardar();
        // The replacement is the paragraph's own first word, so the edit asks for no character
        // that the page does not already show.
        auto error = prueba::error_de([&] { e.texto(prueba::palabras(e.parrafo.texto())[0]); });
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        EXPECT_TRUE(e.doc.guardar() == antes) << "la página ha cambiado";
    }
    // Level text at its size passes.
    Edicion e(linea("1 0 0 1 50 200"));
    EXPECT_NO_THROW(e.texto("mundo Hola cruel"));
}

// Type 3 glyphs drawn level at 9.6 points whatever size the run states: through a font matrix of
// whole units at 0.24 points, through one that turns y over for text the text matrix or the CTM
// turns over again, through a hundredth at 24 points. The new text takes the size the glyphs
// draw at (their height is most of an em), on the old baseline, and reads back.
TEST(EdicionComponer, Type3TextTakesTheSizeItsGlyphsDraw) {
    struct Caso {
        std::string nombre, matriz, contenido;
    };
    // All four reach the same 9.6 points at baseline 200. Two negative vertical scales cancel out
    // in the second and third; in the third the CTM maps y = 100 to 300 - 100 = 200. In the last,
    // 40 units × 0.01 × 24 gives 9.6.
    const std::vector<Caso> casos = {
        {"matriz de unidades", "1 0 0 1", "BT /F1 0.24 Tf 50 200 Td (aaa aa) Tj ET"},
        {"vuelta por la fuente y el texto", "1 0 0 -1",
         "BT /F1 1 Tf 0.24 0 0 -0.24 50 200 Tm (aaa aa) Tj ET"},
        {"vuelta por la fuente y la CTM", "1 0 0 -1",
         "q 1 0 0 -1 0 300 cm BT /F1 0.24 Tf 50 100 Td (aaa aa) Tj ET Q"},
        {"matriz de centésimas", "0.01 0 0 0.01", "BT /F1 24 Tf 50 200 Td (aaa aa) Tj ET"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        Edicion e(tipo3(c.matriz, c.contenido));
        ASSERT_EQ(e.parrafo.lineas.size(), 1u);
        // Swapping the two words matters for the text search below: the old "aaa aa", which is
        // still on the page, does not contain "aa aaa".
        auto inf = e.texto("aa aaa");
        auto nuevos = e.nuevos(inf);
        ASSERT_FALSE(nuevos.empty());
        for (const auto &t : nuevos) {
            // The new size may not be less than the glyph height nor more than 1.25 times it. A
            // size copied from the run, 0.24 or 1, would fail here.
            EXPECT_GE(t.tam, 9.6f);
            EXPECT_LE(t.tam, 12.0f);
            EXPECT_NEAR(t.base, 200.0f, 0.01f);
        }
        auto guardado = e.doc.guardar();
        auto texto = prueba::texto_de_pagina(guardado, 1);
        EXPECT_NE(texto.find("aa aaa"), std::string::npos) << texto;
        EXPECT_EQ(prueba::qpdf_check(guardado), 0);
    }
}

TEST(EdicionComponer, LinesBreakAtLineFeedsAndFitTheFrame) {
    struct Caso {
        std::string texto;
        uint32_t lineas;
        uint32_t piezas;
    };
    // A blank line takes up a line of height but writes no object, hence 3 lines and 2 pieces. A
    // line feed at the very end opens no further line.
    const std::vector<Caso> casos = {
        {"uno\ndos", 2, 2},
        {"uno\n\ndos", 3, 2},
        {"uno\n", 1, 1},
        {"uno dos tres", 1, 1},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        Edicion e(helvetica());
        auto inf = e.texto(c.texto);
        EXPECT_EQ(inf.lineas_antes, 2u);
        EXPECT_EQ(inf.lineas_despues, c.lineas);
        EXPECT_EQ(inf.piezas, c.piezas);
        auto nuevos = e.nuevos(inf);
        ASSERT_EQ(nuevos.size(), c.piezas);
        // Line k sits at the first baseline minus k times the paragraph's spacing (14).
        EXPECT_NEAR(nuevos.back().base, 200 - 14.0 * (c.lineas - 1), 0.01);
        EXPECT_NEAR(nuevos.front().x, 50, 0.01);
    }
    // A long text in a narrow frame breaks into lines no wider than the frame.
    Edicion e(helvetica());
    auto inf =
        e.texto("una frase larga que no cabe en una sola linea de la caja", con_caja(50, 150, 200));
    EXPECT_GT(inf.lineas_despues, 2u);
    // The bound is one em of the 10-point body plus half a point beyond the frame's right edge at
    // 150, so it catches a line that failed to break, not a slight overhang.
    for (const auto &t : e.nuevos(inf))
        EXPECT_LE(t.derecha, 150.5 + 10);
}

TEST(EdicionComponer, AlignmentPlacesTheLines) {
    const std::string texto =
        "palabras que llenan mas de una linea en esta caja estrecha de prueba";
    for (uint8_t al :
         {analisis::IZQUIERDA, analisis::JUSTIFICADA, analisis::CENTRADA, analisis::DERECHA}) {
        SCOPED_TRACE(analisis::nombre_alineacion(al));
        Edicion e(helvetica());
        auto a = con_caja(50, 200, 200);
        a.alineacion = al;
        auto inf = e.texto(texto, a);
        EXPECT_EQ(inf.alineacion, al);
        auto nuevos = e.nuevos(inf);
        ASSERT_FALSE(nuevos.empty());
        // The lines, by baseline: their left and right edges.
        std::map<float, std::pair<float, float>, std::greater<float>> lineas;
        for (const auto &t : nuevos) {
            // `try_emplace` leaves an existing entry alone, so the two assignments below widen the
            // line's extent with each further piece.
            auto [it, nueva] = lineas.try_emplace(t.base, t.x, t.derecha);
            it->second.first = std::fmin(it->second.first, t.x);
            it->second.second = std::fmax(it->second.second, t.derecha);
        }
        ASSERT_GE(lineas.size(), 2u);
        auto primera = lineas.begin()->second;
        auto ultima = lineas.rbegin()->second;
        switch (al) {
        case analisis::IZQUIERDA:
            EXPECT_NEAR(primera.first, 50, 0.01);
            EXPECT_LT(ultima.second, 195);
            break;
        case analisis::JUSTIFICADA:
            EXPECT_NEAR(primera.first, 50, 0.01);
            EXPECT_NEAR(primera.second, 200, 1.5); // stretched to the frame
            EXPECT_LT(ultima.second, 195);         // the last line keeps natural spacing
            // every word of a stretched line is its own object
            EXPECT_GT(inf.piezas, lineas.size());
            break;
        case analisis::CENTRADA:
            // The middle of the frame is (50 + 200) / 2 = 125.
            for (const auto &[b, l] : lineas)
                EXPECT_NEAR((l.first + l.second) / 2, 125, 1.5);
            break;
        case analisis::DERECHA:
            for (const auto &[b, l] : lineas)
                EXPECT_NEAR(l.second, 200, 1.5);
            break;
        }
        // With a single style and a font that can write the space, a line that is not stretched is
        // one object.
        if (al != analisis::JUSTIFICADA) {
            EXPECT_EQ(inf.piezas, lineas.size());
        }
    }
}

TEST(EdicionComponer, FirstBaselineMovesOnlyBeyondAHundredthAndAHalf) {
    // The old first baseline is 200. A frame 0.04 points away leaves `movido` false, while 0.06
    // above or 3 below sets it, so the limit lies between 0.04 and 0.06 points. The right edge at
    // 300 differs from the paragraph's in each case, so a change of width alone does not count as
    // a move.
    for (auto [dy, movido] : {std::pair{0.04f, false}, {0.06f, true}, {-3.0f, true}}) {
        SCOPED_TRACE(dy);
        Edicion e(helvetica());
        auto inf = e.texto("Hola", con_caja(50, 300, 200 + dy));
        EXPECT_EQ(inf.movido, movido);
    }
}

TEST(EdicionComponer, UnderlineCoversTheSpaceOnlyBetweenUnderlinedWords) {
    struct Caso {
        std::string nombre;
        std::vector<std::pair<std::string, bool>> tramos;
        size_t rectangulos;
    };
    // What decides is the run the space belongs to. In the second case it opens the plain run, so
    // the rule stops at "uno"; in the third a plain word separates the underlined ones, so two
    // rectangles are needed.
    const std::vector<Caso> casos = {
        {"dos subrayadas", {{"uno dos", true}, {" tres", false}}, 1},
        {"subrayada y normal", {{"uno", true}, {" dos", false}}, 1},
        {"separadas por una normal", {{"uno ", true}, {"dos ", false}, {"tres", true}}, 2},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        Edicion e(helvetica());
        std::vector<TramoRico> ts;
        for (const auto &[t, s] : c.tramos) {
            ts.push_back(rico(t));
            ts.back().estilo.subrayado = s;
        }
        auto inf = e.componer(ts);
        ASSERT_EQ(inf.rectangulos.size(), c.rectangulos);
        auto nuevos = e.nuevos(inf);
        ASSERT_FALSE(nuevos.empty());
        const auto &r = inf.rectangulos.front().caja;
        EXPECT_NEAR(r[0], 50, 0.01);
        // The top of the rule lies below the baseline at 200.
        EXPECT_LT(r[3], 200);
        if (c.nombre == "dos subrayadas") {
            // "uno dos" measured in Helvetica 10: the rule ends where "dos" ends.
            float esperado = 50 + 10 * (0.556f * 3 + 0.278f + 0.556f * 2 + 0.5f);
            // In ems: 1.668 for "uno", 0.278 for the space and 1.612 for "dos" make 3.558, so the
            // rule ends at 85.58. One that also covered the space before "tres" would end 2.78
            // points later, well outside the tolerance.
            EXPECT_NEAR(r[2], esperado, 0.3);
        } else if (c.nombre == "subrayada y normal") {
            // Three letters of 0.556 em end at 66.68; with the space after them the rule would
            // reach 69.46 and fail.
            EXPECT_NEAR(r[2], 50 + 10 * 0.556f * 3, 0.3);
        }
    }
}

TEST(EdicionComponer, CharacterSpacingIsTheUpperMedianOfTheSamples) {
    auto linea_con = [](float muestra) {
        analisis::Tramo t, s;
        t.texto = "ab";
        s.texto = "cd";
        t.fuente = s.fuente = "Helvetica";
        t.tam = s.tam = 10;
        // By its font the first run advances 1 em, 10 points, but the second run starts at 10 × (1
        // + `muestra`). The difference is the line's one sample: for 0.04 the second run starts at
        // 10.4 instead of 10.
        t.avance = {{1.0f, 1u}};
        t.x = 0;
        s.x = 10 * (1 + muestra);
        t.derecha = s.x;
        s.derecha = s.x + 10;
        analisis::Linea l;
        l.tramos = {t, s};
        return l;
    };
    struct Caso {
        std::vector<float> muestras;
        float esperado;
    };
    // Three samples of this kind are too few, and give 0. In the second case the median, 0.006 em,
    // is small enough to count as natural spacing. The third sorts to 0.02, 0.03, 0.04, 0.05, and
    // the upper of the two middle values is 0.04, not their mean 0.035. In the last, the stray 0.5
    // does not shift the median from -0.03.
    const std::vector<Caso> casos = {
        {{0.02f, 0.03f, 0.05f}, 0},
        {{0.004f, 0.005f, 0.006f, 0.007f}, 0},
        {{0.02f, 0.03f, 0.05f, 0.04f}, 0.04f},
        {{-0.05f, -0.02f, -0.03f, -0.04f, 0.5f}, -0.03f},
    };
    for (const auto &c : casos) {
        std::vector<analisis::Linea> ls;
        for (float m : c.muestras)
            ls.push_back(linea_con(m));
        EXPECT_NEAR(edicion::espaciado(ls, ls[0].tramos[0]), c.esperado, 1e-4);
    }
}

TEST(EdicionComponer, CharacterSpacingOfLinesDrawnAsOneRun) {
    // Each line is one run of `codigos` codes whose drawn width differs from the font's advance
    // by `muestra` em per code.
    auto linea_de = [](float muestra, uint32_t codigos, bool espacio) {
        analisis::Tramo t;
        t.texto = espacio ? "uno dos" : "unodos";
        t.fuente = "Helvetica";
        t.tam = 10;
        // The advance is half an em per code, whatever the text says. With 40 codes and -0.014 the
        // font would take 200 points and the line is drawn 194.4 wide: -5.6 / 10 / 40 gives back
        // -0.014 em per code.
        t.avance = {{0.5f * static_cast<float>(codigos), codigos}};
        t.x = 20;
        t.derecha = t.x + 10 * (0.5f + muestra) * static_cast<float>(codigos);
        analisis::Linea l;
        l.tramos = {t};
        return l;
    };
    struct Caso {
        const char *nombre;
        std::vector<float> muestras;
        uint32_t codigos;
        bool espacio;
        float esperado;
    };
    // One long run is enough evidence here, even on a single line, but runs of 6 codes are not.
    // The first case sorts to -0.016, -0.014 and takes the upper one. Widened lines that contain
    // spaces give 0, since justification stretches the gaps between words and says nothing about
    // the letters. Values around -0.005 count as natural.
    const std::vector<Caso> casos = {
        {"apretadas", {-0.014f, -0.016f}, 40, true, -0.014f},
        {"una sola linea", {-0.02f}, 30, true, -0.02f},
        {"sin espacios", {-0.02f, -0.03f, -0.02f}, 30, false, -0.02f},
        {"ensanchadas (justificado)", {0.05f, 0.04f, -0.014f}, 40, true, 0},
        {"casi naturales", {-0.004f, -0.006f}, 40, true, 0},
        {"demasiado cortas", {-0.05f, -0.05f}, 6, true, 0},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        std::vector<analisis::Linea> ls;
        for (float m : c.muestras)
            ls.push_back(linea_de(m, c.codigos, c.espacio));
        EXPECT_NEAR(edicion::espaciado(ls, ls[0].tramos[0]), c.esperado, 1e-4);
    }

    // Lines written by pango: one object per line, tightened by small adjustments. A word
    // replaced by another of as many letters keeps the paragraph's lines.
    const std::string largo = "El veloz murciélago hindú comía feliz cardillo y kiwi. La cigüeña "
                              "tocaba el saxofón detrás del palenque de paja.";
    for (const char *ancho : {"--width=300", "--width=260", "--width=200"}) {
        SCOPED_TRACE(ancho);
        Edicion e(prueba::pdf_pango(largo, {ancho}));
        ASSERT_GE(e.parrafo.lineas.size(), 2u);
        // The letters of "feroz" all occur elsewhere in the text, so the subset font can write it
        // and `nuevas` stays empty. If the tightening were not measured, the new lines would set
        // wider than the old ones and a last word could wrap.
        auto inf = e.texto("El feroz murciélago hindú comía feliz cardillo y kiwi. La cigüeña "
                           "tocaba el saxofón detrás del palenque de paja.");
        EXPECT_EQ(inf.lineas_despues, inf.lineas_antes);
        EXPECT_TRUE(inf.nuevas.empty());
    }
}

TEST(EdicionComponer, OwnFontIsReusedOnlyWhenItCanShowTheText) {
    struct Caso {
        std::string nombre;
        Bytes pdf;
        std::string texto;
        std::optional<std::string> motivo;
        std::u32string ausentes;
    };
    auto pango = prueba::pdf_pango("Hola mundo cruel", {});
    // An embedded subset is judged by the glyphs it holds, a font that is not embedded by its
    // encoding. `ausentes` is a separate matter: it lists characters the page does not show. So
    // "Cafe" keeps Helvetica although no C appears on the page, while in "Café" the é forces the
    // substitution and C is listed beside it. The two-byte fonts are replaced with `ausentes`
    // empty, because their letters are all on the page.
    const std::vector<Caso> casos = {
        {"subconjunto con las letras", pango, "mundo Hola", std::nullopt, U""},
        {"subconjunto sin ñ", pango, "Hola muñdo",
         "la fuente incrustada (subconjunto) no contiene: ñ", U"ñ"},
        {"Helvetica ASCII", helvetica(), "Cafe", std::nullopt, U""},
        {"Helvetica acento", helvetica(), "Holé",
         "la fuente original no está incrustada y su codificación no tiene todos los caracteres",
         U"é"},
        {"lo que la página no muestra", helvetica(), "Café",
         "la fuente original no está incrustada y su codificación no tiene todos los caracteres",
         U"Cé"},
        // PDFium reads its codes as characters but cannot write them back: ASCII is not enough.
        {"dos bytes sin ToUnicode", prueba::pdf_dos_bytes({"Hola mundo cruel", "segunda linea"}),
         "mundo Hola",
         "la fuente original no está incrustada y su codificación no tiene todos los caracteres",
         U""},
        {"incrustada de dos bytes sin ToUnicode",
         prueba::pdf_dos_bytes({"Hola mundo cruel", "segunda linea"}, true), "mundo Hola",
         "la fuente incrustada (subconjunto) no contiene: Hadlmnou", U""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        Edicion e(c.pdf);
        auto antes = fuentes_pdffonts(c.pdf);
        auto inf = e.texto(c.texto);
        ASSERT_EQ(inf.fuentes.size(), 1u);
        EXPECT_EQ(inf.motivo, c.motivo);
        EXPECT_EQ(inf.sustituida, c.motivo.has_value());
        EXPECT_EQ(std::u32string(inf.glifos_ausentes.begin(), inf.glifos_ausentes.end()),
                  c.ausentes);
        auto despues = e.doc.guardar();
        EXPECT_EQ(prueba::qpdf_check(despues), 0);
        if (!c.motivo) {
            EXPECT_EQ(inf.fuente_usada, inf.fuente_original);
            EXPECT_TRUE(inf.nuevas.empty());
            // Names before the edit must contain those after it. The substitution branch below
            // asserts the opposite with the same order of arguments.
            EXPECT_TRUE(incluye(antes, fuentes_pdffonts(despues))); // no font added
        } else {
            ASSERT_EQ(inf.nuevas.size(), 1u);
            EXPECT_NE(inf.fuente_usada, inf.fuente_original);
            // The name of a substitute carries its font file in brackets.
            EXPECT_NE(inf.fuente_usada.find(".ttf]"), std::string::npos);
            EXPECT_FALSE(inf.nuevas[0].textos.empty());
            EXPECT_FALSE(incluye(antes, fuentes_pdffonts(despues)));
        }
        // The new text reads back, the old text still being there until the editor removes it.
        auto texto = prueba::texto_de_pagina(despues, 1);
        for (const auto &w : prueba::palabras(c.texto))
            EXPECT_NE(texto.find(w), std::string::npos) << texto;
    }
}

TEST(EdicionComponer, SubstitutionReasons) {
    // A bold word in a regular font, a family by name, a symbolic font and characters no face has.
    auto dingbats = prueba::con_objetos(helvetica(), [](QPDF &q) {
        auto pagina = QPDFPageDocumentHelper(q).getAllPages().front().getObjectHandle();
        pagina.getKey("/Resources")
            .getKey("/Font")
            .getKey("/F1")
            .replaceKey("/BaseFont", QPDFObjectHandle::newName("/ZapfDingbats"));
    });
    // This glyph is 1000 units under a matrix of 0.001, so it draws as tall as the font size, 10
    // points, and the edit is not refused for its height.
    auto tipo3 = prueba::con_objetos(helvetica("aaa aa"), [](QPDF &q) {
        auto pagina = QPDFPageDocumentHelper(q).getAllPages().front().getObjectHandle();
        auto fuente = QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
            "/FontMatrix [0.001 0 0 0.001 0 0] /Encoding << /Differences [97 /a] >> "
            "/FirstChar 97 /LastChar 97 /Widths [1000] >>");
        auto procs = QPDFObjectHandle::newDictionary();
        procs.replaceKey("/a", QPDFObjectHandle::newStream(&q, "1000 0 0 0 1000 1000 d1 "
                                                               "0 0 1000 1000 re f"));
        fuente.replaceKey("/CharProcs", procs);
        pagina.getKey("/Resources").getKey("/Font").replaceKey("/F1", q.makeIndirectObject(fuente));
    });
    struct Caso {
        std::string nombre;
        Bytes pdf;
        std::vector<TramoRico> tramos;
        std::string motivo;
        bool sustituida;
    };
    TramoRico negrita = rico("Hola"), familia = rico("Hola"), otra = rico("Café");
    negrita.estilo.negrita = true;
    familia.estilo.familia = "Liberation Sans";
    // The reasons have an order: a bold request on the Type 3 font reports the missing style, not
    // the kind of font. A family asked for by name loads a new font too, but it is a choice, so
    // `sustituida` stays false while `motivo` is still filled in.
    const std::vector<Caso> casos = {
        {"negrita",
         helvetica(),
         {negrita},
         "el texto nuevo pide un estilo que no tiene la fuente original",
         true},
        {"familia", helvetica(), {familia}, "fuente elegida: Liberation Sans", false},
        {"simbólica",
         dingbats,
         {rico("abc")},
         "la fuente original es simbólica y no está incrustada",
         true},
        {"Type 3",
         tipo3,
         {rico("aa")},
         "la fuente original no admite texto nuevo (Type 3 o sin métricas)",
         true},
        {"Type 3 en negrita",
         tipo3,
         {negrita},
         "el texto nuevo pide un estilo que no tiene la fuente original",
         true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        Edicion e(c.pdf);
        auto inf = e.componer(c.tramos);
        EXPECT_EQ(inf.motivo, c.motivo);
        EXPECT_EQ(inf.sustituida, c.sustituida);
        ASSERT_EQ(inf.nuevas.size(), 1u);
        EXPECT_EQ(prueba::qpdf_check(e.doc.guardar()), 0);
    }
    // A family's key is empty: every character is missing. Two styles on one face load it once.
    Edicion e(helvetica());
    // The cases above hold copies of these runs, so changing them here does not touch the table.
    familia.texto = "Hola ";
    otra.estilo.familia = "LIBERATION SANS"; // another style, the same face
    auto inf = e.componer({familia, otra});
    ASSERT_EQ(inf.fuentes.size(), 2u);
    // The missing characters come once each, in code point order and without the space: H, a, l, o
    // rather than the order of "Hola".
    EXPECT_EQ(inf.fuentes[0].ausentes, (std::vector<char32_t>{U'H', U'a', U'l', U'o'}));
    EXPECT_EQ(inf.fuentes[0].usada, inf.fuentes[1].usada);
    // The family name is matched without regard to case, so both runs resolve to one face. Each
    // style still has its own entry in `fuentes`, and the same name appears twice in
    // `fuente_usada`.
    EXPECT_EQ(inf.nuevas.size(), 1u);
    EXPECT_EQ(inf.fuente_usada, inf.fuentes[0].usada + " + " + inf.fuentes[1].usada);

    Edicion sin_fuente(helvetica());
    // U+10FFFD is a private-use character that no installed face is expected to have. The message
    // ends with a space that the text does not contain: a substitute must be able to write one as
    // well.
    EXPECT_EQ(mensaje(sin_fuente, {rico("a\U0010FFFD")}, {}),
              "no hay ninguna fuente de sustitución con los caracteres ['a', '\U0010FFFD', ' ']");
}

TEST(EdicionComponer, WarningsForTextBelowBesideAndOffThePage) {
    // Two paragraphs: the first at 200 and 186, the second, below, from 150.
    auto pdf = prueba::pdf_con_contenido(
        {{{"BT /F1 10 Tf 50 200 Td (Hola mundo cruel) Tj 0 -14 Td (segunda linea) Tj "
           "0 -50 Td (Otro parrafo debajo) Tj 0 -14 Td (con dos lineas) Tj ET"}}},
        400, 300);
    const std::string largo = "un texto mucho mas largo que el original que ocupa varias lineas "
                              "y baja hasta invadir el parrafo de debajo sin remedio alguno";
    struct Caso {
        std::string nombre;
        std::string texto;
        AjustesEdicion ajustes;
        bool invade;
        std::vector<std::string> avisos;
    };
    // The second paragraph's first baseline is 186 - 50 = 136, so this frame sets the new text
    // right on it.
    auto encima = con_caja(50, 200, 136);
    auto recolocar = con_caja(50, 100, 200);
    recolocar.recolocar = true;
    auto sin_recolocar = recolocar;
    sin_recolocar.recolocar = false;
    // `invade_debajo` reports growth downwards into the neighbour, while the overlap warning
    // concerns a frame given by the caller. Placing "Hola" on the other paragraph therefore warns
    // without invading, and growth with no frame invades without a warning. With `recolocar` set
    // the overlap is not warned about, though the invasion is still reported. "Hola" has no
    // descenders, yet a baseline at 1 is off the page, so the check allows for depth below the
    // baseline.
    const std::vector<Caso> casos = {
        {"crece hacia abajo", largo, {}, true, {}},
        {"cabe", "Hola", {}, false, {}},
        {"caja sobre el otro",
         "Hola",
         encima,
         false,
         {"la caja de texto nueva se solapa con otro texto de la página"}},
        {"crece en su caja y se recoloca", largo, recolocar, true, {}},
        {"crece en su caja sin recolocar",
         largo,
         sin_recolocar,
         true,
         {"la caja de texto nueva se solapa con otro texto de la página"}},
        {"fuera por la derecha",
         "Hola",
         con_caja(410, 500, 200),
         false,
         {"parte del texto queda fuera de la página"}},
        {"fuera por abajo",
         "Hola",
         con_caja(50, 200, 1),
         false,
         {"parte del texto queda fuera de la página"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        Edicion e(pdf);
        ASSERT_EQ(e.vecinos.size(), 1u);
        auto inf = e.texto(c.texto, c.ajustes);
        EXPECT_EQ(inf.invade_debajo, c.invade);
        EXPECT_EQ(inf.avisos, c.avisos);
        // The earlier baseline reported is the paragraph's last, 200 - 14 = 186, not its first.
        EXPECT_FLOAT_EQ(inf.base_anterior, 186);
        EXPECT_FLOAT_EQ(inf.interlineado_anterior, 14);
        EXPECT_EQ(inf.ordinales, (std::set<uint32_t>{0, 1}));
        // `ordinales` names the two objects of the edited paragraph; `textos_previos` counts the
        // four of the whole page.
        EXPECT_EQ(inf.textos_previos, 4u);
        EXPECT_EQ(inf.espaciados.size(), inf.piezas);
    }
}

TEST(EdicionComponer, SubstituteFontIsCompletedAsASearchableSubset) {
    // 𝜋 lies beyond the Basic Multilingual Plane: written by its glyph id, not as glyph 0.
    for (const std::string palabra : {"niño", "𝜋𝜋𝜋𝜋"}) {
        SCOPED_TRACE(palabra);
        Edicion e(prueba::pdf_pango("Hola mundo cruel", {}));
        auto inf = e.texto("Hola " + palabra + " cruel");
        ASSERT_EQ(inf.nuevas.size(), 1u);
        // Composing only leaves the new font described in `nuevas`; this second step works on the
        // saved bytes and completes it, so the searches below read `bytes`, not the open document.
        auto [bytes, retoque] = incrustacion::retocar(e.doc.guardar(), 1, inf.nuevas);
        ASSERT_EQ(retoque.completadas.size(), 1u);
        EXPECT_EQ(prueba::qpdf_check(bytes), 0);
        EXPECT_NE(prueba::texto_de_pagina(bytes, 1).find(palabra), std::string::npos);
        prueba::CarpetaTemporal t;
        prueba::escribir(t / "a.pdf", bytes);
        auto salida = prueba::ejecutar({"pdffonts", (t / "a.pdf").string()}).salida;
        // If the completed font were not listed, `find` would return npos and `substr` would
        // throw, which fails the test as well.
        auto linea = salida.substr(salida.find(retoque.completadas[0].nombre));
        linea = linea.substr(0, linea.find('\n'));
        EXPECT_NE(linea.find("CID TrueType"), std::string::npos) << linea;
        // These are the pdffonts columns for embedded, subset and with a Unicode map; the last is
        // what makes the text searchable.
        EXPECT_NE(linea.find("yes yes yes"), std::string::npos) << linea;
    }
}

TEST(EdicionComponer, WordsStayWholeAndFontsWithoutASpaceWriteOneObjectPerWord) {
    // The page shows no space in its subset font: each word of the new text is its own object.
    Edicion sin_espacio(prueba::pdf_pango("Hola", {}));
    // (PDFium's text page hides a copy drawn exactly over the old word, so the first differs.)
    auto inf = sin_espacio.texto("aloH Hola Hola", con_caja(10, 300));
    EXPECT_TRUE(inf.nuevas.empty());
    EXPECT_EQ(inf.piezas, 3u);
    EXPECT_EQ(inf.lineas_despues, 1u);
    auto nuevos = sin_espacio.nuevos(inf);
    ASSERT_EQ(nuevos.size(), 3u);
    // The space is not written but must still show as a gap between the separate words.
    EXPECT_LT(nuevos[0].derecha, nuevos[1].x);

    // A word half bold and half regular never breaks between its two pieces.
    Edicion e(helvetica());
    TramoRico a = rico("uno dos tres cuatro pa"), b = rico("labra cinco");
    a.estilo.negrita = true;
    auto r = e.componer({a, b}, con_caja(50, 130, 200));
    auto ts = e.nuevos(r);
    std::map<float, std::string, std::greater<float>> lineas;
    // The pieces of a line are joined in the order they were written, so "pa" and "labra" form
    // "palabra" only if they share a baseline and follow each other.
    for (const auto &t : ts)
        lineas[t.base] += t.texto;
    bool entera = false;
    for (const auto &[base, texto] : lineas)
        entera = entera || texto.find("palabra") != std::string::npos;
    EXPECT_TRUE(entera);
    // Without a break somewhere the test would prove nothing, since on a single line the word is
    // whole anyway.
    EXPECT_GT(lineas.size(), 1u);
}

} // namespace prueba_edicion_componer
