/*
 * Drives the `texto_anadir` command end to end: a test opens a small generated PDF, sends JSON
 * arguments, saves the document and measures the saved file with external tools. pdftotext gives
 * words with boxes, which are grouped into lines and compared with positions worked out from the
 * request, while pdffonts shows how the added font was embedded. The command takes baselines
 * counted up from the page bottom and the boxes count down from the top, so expectations convert
 * through the page height. Refused arguments are checked for their exact message and for leaving
 * the revision and undo state as they were.
 */
#include "contenido_prueba.h"
#include "soporte.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace prueba_edicion_texto {

using namespace plumara_app_lib;
using prueba::Bytes;

namespace {

// pdftotext's words with their boxes, view coordinates (y down from the top of the page).
struct Palabra {
    std::string texto;
    double x0, y0, x1, y1;
};
std::vector<Palabra> palabras_bbox(const std::filesystem::path &pdf) {
    // The trailing `-` makes pdftotext write to standard output, which is read from `salida`.
    auto s = prueba::ejecutar({"pdftotext", "-bbox", pdf.string(), "-"}).salida;
    // The order of the attributes is part of the pattern. The text group runs up to the next `<`,
    // and entities such as `&amp;` stay encoded.
    std::regex palabra(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<Palabra> r;
    // The default-built iterator marks the end. The iterator refers to `s` and `palabra`, so both
    // must stay alive and unchanged through the loop.
    for (auto it = std::sregex_iterator(s.begin(), s.end(), palabra); it != std::sregex_iterator();
         ++it)
        r.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                     std::stod((*it)[4])});
    return r;
}

// The words grouped in lines by their box bottom, top to bottom.
std::vector<std::vector<Palabra>> lineas_de(const std::vector<Palabra> &ps) {
    std::vector<std::vector<Palabra>> r;
    for (const auto &p : ps) {
        // Only the first word of the latest line is compared, so words must arrive line by line.
        // Bottoms at 112.3 and 112.6 share a line; one at 132.3 opens the next.
        if (r.empty() || std::fabs(r.back()[0].y1 - p.y1) > 0.5)
            r.push_back({});
        r.back().push_back(p);
    }
    return r;
}

// pdffonts rows whose name contains `nombre`: "type emb sub uni" each.
std::vector<std::string> filas_fuente(const std::filesystem::path &pdf, const std::string &nombre) {
    auto s = prueba::ejecutar({"pdffonts", pdf.string()}).salida;
    std::istringstream in(s);
    std::string linea;
    std::vector<std::string> r;
    // The type may hold spaces, so its group is greedy and the encoding is the single token left
    // before the three flags. A row with `CID TrueType Identity-H yes yes yes 12 0` gives `CID
    // TrueType yes yes yes`.
    std::regex fila(R"((\S+)\s+(.*\S)\s+\S+\s+(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$)");
    // `i` counts output lines because the first two are the column titles and the dashes.
    for (int i = 0; std::getline(in, linea); ++i) {
        std::smatch m;
        if (i >= 2 && linea.find(nombre) != std::string::npos && std::regex_search(linea, m, fila))
            r.push_back(m[2].str() + " " + m[3].str() + " " + m[4].str() + " " + m[5].str());
    }
    return r;
}

const double ALTO = 400;
// The old text has its baseline at 380 of 400, 20 points below the top edge, so it is the first
// line read back and stays clear of the text the tests add lower down.
Bytes pagina_con_texto() {
    return prueba::pdf_con_contenido({{{"BT /F3 10 Tf 20 380 Td (Ya estaba) Tj ET"}}}, 300, ALTO);
}

// The colour needs four components; the error test relies on three being refused.
Json estilo(double tam, bool subrayado = false) {
    return {{"familia", "Liberation Sans"},
            {"tam", tam},
            {"negrita", false},
            {"cursiva", false},
            {"subrayado", subrayado},
            {"color", {200, 0, 0, 255}}};
}

} // namespace

// Each alignment gets a document of its own, so its undo step and its fonts are not mixed with
// those of the previous pass. The text holds a paragraph that wraps at 150 points, a blank line
// and a one-word paragraph.
TEST(EdicionTextoOrdenes, CadaAlineacionDondeTocaYConSuFuenteIncrustada) {
    const std::string texto = "uno dos tres cuatro cinco seis siete ocho\n\ncola";
    const double x = 40, base = 300, ancho = 150, tam = 12, inter = 20;
    for (std::string al : {"izquierda", "justificada", "centrada", "derecha"}) {
        SCOPED_TRACE(al);
        prueba::Abierto a(pagina_con_texto());
        auto r = prueba::ok(a.o("texto_anadir", {{"id", a.id},
                                                 {"pagina", 0},
                                                 {"x", x},
                                                 {"base", base},
                                                 {"ancho", ancho},
                                                 {"texto", texto},
                                                 {"estilo", estilo(tam, true)},
                                                 {"alineacion", al},
                                                 {"interlineado", inter}}));
        EXPECT_EQ(r["fuente"], "Liberation Sans Regular");
        EXPECT_EQ(r["sustituida"], false);
        EXPECT_EQ(r["documento"]["deshacer"], "Agregar texto");
        auto ruta = a.guardado();
        EXPECT_EQ(prueba::qpdf_check(prueba::leer(ruta)), 0);

        // The old text stays; the new lines sit at base − spacing × i, the blank line included.
        auto ls = lineas_de(palabras_bbox(ruta));
        // Fatal on purpose: the code below indexes the first and last lines and computes with `n -
        // 1`.
        ASSERT_GE(ls.size(), 3u);
        EXPECT_EQ(ls[0][0].texto, "Ya");
        ls.erase(ls.begin());
        // `lineas` counts the blank line, which has no words and so no entry in `ls`. If the first
        // paragraph wraps into two lines, the reply says 4 and 3 are measured.
        ASSERT_EQ(ls.size(), static_cast<size_t>(r["lineas"].get<int>()) - 1);
        std::string juntas;
        std::vector<double> bases;
        for (const auto &l : ls)
            for (const auto &p : l)
                juntas += (juntas.empty() ? "" : " ") + p.texto;
        EXPECT_EQ(juntas, "uno dos tres cuatro cinco seis siete ocho cola");
        // The box bottom lies a fixed depth below the baseline for one font and size.
        double hondo = ls[0][0].y1 - (ALTO - base);
        EXPECT_GT(hondo, 0);
        EXPECT_LT(hondo, 0.4 * tam);
        const size_t n = ls.size();
        // With three measured lines, baselines fall at 100 and 120, the blank line takes 140 and
        // the last word sits at 160. That is why the last line is `n` steps down although its
        // index is `n - 1`.
        for (size_t i = 0; i + 1 < n; ++i)
            EXPECT_NEAR(ls[i][0].y1, ALTO - base + inter * double(i) + hondo, 0.05) << i;
        // The last line comes after a blank one.
        EXPECT_NEAR(ls[n - 1][0].y1, ALTO - base + inter * double(n) + hondo, 0.05);

        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            double izq = ls[i].front().x0, der = ls[i].back().x1;
            EXPECT_LE(der - izq, ancho + 0.5);
            // The last two lines end their paragraphs: never stretched.
            bool fin = i + 2 >= n;
            // Index `n - 2` closes the first paragraph and `n - 1` is `cola`; in justified text
            // both behave as left-aligned lines.
            if (al == "izquierda" || (al == "justificada" && fin)) {
                EXPECT_NEAR(izq, x, 0.5);
            } else if (al == "justificada") {
                EXPECT_NEAR(izq, x, 0.5);
                EXPECT_NEAR(der, x + ancho, 0.5);
                // A single word has no gap to stretch, so touching both edges only proves
                // justification when the line holds several words.
                EXPECT_GT(ls[i].size(), 1u);
            } else if (al == "centrada") {
                // The middle of the frame is 40 + 75 = 115.
                EXPECT_NEAR((izq + der) / 2, x + ancho / 2, 0.5);
            } else {
                EXPECT_NEAR(der, x + ancho, 0.5);
            }
        }

        // The new face, and only it, is added: an embedded subset with a ToUnicode map.
        EXPECT_EQ(filas_fuente(ruta, "LiberationSans"),
                  std::vector<std::string>{"CID TrueType yes yes yes"});

        // One undo step takes it all away.
        prueba::ok(a.o("deshacer", {{"id", a.id}}));
        EXPECT_EQ(prueba::texto_de_pagina(prueba::leer(a.guardado("deshecho.pdf")), 1),
                  prueba::texto_de_pagina(pagina_con_texto(), 1));
    }
}

// Leaving out `ancho` turns wrapping off, and a null `interlineado` asks for the default spacing.
TEST(EdicionTextoOrdenes, SinAnchoNoPartePeroCadaSaltoEmpiezaLinea) {
    prueba::Abierto a(pagina_con_texto());
    auto r = prueba::ok(
        a.o("texto_anadir", {{"id", a.id},
                             {"pagina", 0},
                             {"x", 30},
                             {"base", 200},
                             {"texto", "corta\r\nuna línea bastante más larga\rfin\n\n\n"},
                             {"estilo", estilo(10)},
                             {"alineacion", "derecha"},
                             {"interlineado", nullptr}}));
    // `\r\n` is one break, a lone `\r` is another, and the trailing newlines add nothing. The old
    // line on the page makes four in the measurement below.
    EXPECT_EQ(r["lineas"], 3);
    auto ls = lineas_de(palabras_bbox(a.guardado()));
    ASSERT_EQ(ls.size(), 4u);
    // Right-aligned within the widest line, which starts at x; spacing 1.2 × size.
    EXPECT_NEAR(ls[2].front().x0, 30, 0.5);
    EXPECT_NEAR(ls[1].back().x1, ls[2].back().x1, 0.5);
    EXPECT_NEAR(ls[3].back().x1, ls[2].back().x1, 0.5);
    // Two steps of 1.2 × 10 points separate the first added line from the third.
    EXPECT_NEAR(ls[3][0].y1 - ls[1][0].y1, 24, 0.05);
}

// Characters beyond the Basic Multilingual Plane are written with their own glyphs: the text
// reads back whole and each glyph is as wide as the face says (not the missing-glyph box).
TEST(EdicionTextoOrdenes, CaracteresFueraDelPlanoBasico) {
    prueba::Abierto a(pagina_con_texto());
    auto e = estilo(20);
    e["familia"] = "DejaVu Math TeX Gyre";
    auto r = prueba::ok(a.o("texto_anadir", {{"id", a.id},
                                             {"pagina", 0},
                                             {"x", 30},
                                             {"base", 200},
                                             {"texto", "r 𝜋𝜋𝜋𝜋 r"},
                                             {"estilo", e},
                                             {"alineacion", "izquierda"},
                                             {"interlineado", nullptr}}));
    // The width check below only means something on the requested face, so a fallback has to fail
    // here first.
    EXPECT_EQ(r["sustituida"], false) << r.dump();
    auto ruta = a.guardado();
    EXPECT_EQ(prueba::qpdf_check(prueba::leer(ruta)), 0);
    auto ps = palabras_bbox(ruta);
    // The old line gives two words and the new one three, which puts the run of 𝜋 at index 3.
    ASSERT_EQ(ps.size(), 5u);
    // Four glyphs of 0.841 em at 20 points measure 67.28 points, while four missing-glyph boxes
    // would measure 80, well beyond the tolerance of 1.5.
    EXPECT_EQ(ps[3].texto, "𝜋𝜋𝜋𝜋");
    // DejaVu Math's 𝜋 is 0.84 em wide; the missing glyph would be 1 em.
    EXPECT_NEAR(ps[3].x1 - ps[3].x0, 4 * 0.841 * 20, 1.5);
    EXPECT_EQ(filas_fuente(ruta, "DejaVuMath"),
              std::vector<std::string>{"CID TrueType yes yes yes"});
}

TEST(EdicionTextoOrdenes, ArgumentosYErroresNoCambianNada) {
    prueba::Abierto a(pagina_con_texto());
    Json base = {{"id", a.id},  {"pagina", 0},     {"x", 10},
                 {"base", 100}, {"texto", "hola"}, {"estilo", estilo(10)}};
    // Builds arguments from the valid `base` with a few keys replaced. A discarded value means
    // "remove this key", which keeps a missing key distinct from one sent as null.
    auto con = [&](std::vector<std::pair<std::string, Json>> cambios) {
        Json j = base;
        for (auto &[k, v] : cambios) {
            if (v.is_discarded())
                j.erase(k);
            else
                j[k] = v;
        }
        return j;
    };
    Json fuera = Json(Json::value_t::discarded);
    // A valid style with one field replaced, so that a refusal can be traced to that field.
    auto est = [&](const char *k, Json v) {
        Json e = estilo(10);
        e[k] = v;
        return e;
    };
    struct Caso {
        Json args;
        std::string error;
    };
    // Each entry departs from valid arguments only in the keys it lists. The two width refusals
    // show the minimum following the letter size down to a floor: size 10 needs 20 points, while
    // size 3 needs 12.
    const std::vector<Caso> casos = {
        {con({{"interlineado", 1e39}}),
         "invalid args `interlineado` for command `texto_anadir`: invalid value: floating point "
         "`1e+39`, expected a finite number"},
        {con({{"texto", fuera}}),
         "invalid args `texto` for command `texto_anadir`: command texto_anadir missing required "
         "key texto"},
        {con({{"estilo", est("color", {0, 0, 0})}}),
         "invalid args `estilo` for command `texto_anadir`: invalid length 3, expected an array "
         "of length 4"},
        {con({{"alineacion", "Centrada"}}), "alineación desconocida: Centrada"},
        {con({{"pagina", 4}}), "página inexistente"},
        {con({{"texto", " \n\t\r\n "}}), "el texto está vacío"},
        {con({{"estilo", est("tam", 0.5)}}), "el tamaño de letra 0.5 pt no es válido"},
        {con({{"estilo", est("tam", 400.5)}}), "el tamaño de letra 400.5 pt no es válido"},
        {con({{"ancho", 19.98}}),
         "el cuadro de texto no es válido o es demasiado estrecho (mínimo 20.0 pt)"},
        {con({{"ancho", 11.9}, {"estilo", est("tam", 3)}}),
         "el cuadro de texto no es válido o es demasiado estrecho (mínimo 12.0 pt)"},
        // A number out of range is the argument's fault, not the file's.
        {con({{"x", 1e39}}),
         "invalid args `x` for command `texto_anadir`: invalid value: floating point `1e+39`, "
         "expected a finite number"},
        {con({{"x", 1e38}}),
         "invalid args `x` for command `texto_anadir`: invalid value: floating point `1e+38`, "
         "expected a number between -2147483647 and 2147483647"},
        {con({{"base", -3e9}}),
         "invalid args `base` for command `texto_anadir`: invalid value: floating point "
         "`-3000000000.0`, expected a number between -2147483647 and 2147483647"},
        {con({{"ancho", 1e38}}),
         "invalid args `ancho` for command `texto_anadir`: invalid value: floating point "
         "`1e+38`, expected a number between -2147483647 and 2147483647"},
        {con({{"texto", "\U000F0000"}, {"estilo", est("familia", "Liberation Sans")}}),
         "no hay fuente para «Liberation Sans» con esos caracteres"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.args.dump());
        // Messages are compared whole, so a change of wording in the command has to be made here
        // too.
        EXPECT_EQ(prueba::error(a.o("texto_anadir", c.args)), c.error);
    }
    auto info = prueba::ok(a.o("info_documento", {{"id", a.id}}));
    // The refused commands all ran on this one document; a single edit slipping through would
    // raise the revision or leave an undo entry.
    EXPECT_EQ(info["revision"], 1);
    EXPECT_EQ(info["deshacer"], nullptr);

    // The limits themselves are accepted; an unknown family falls back.
    for (auto [tam, ancho] : {std::pair{1.0, 12.0}, {400.0, 800.0}, {10.0, 19.995}}) {
        SCOPED_TRACE(tam);
        auto r =
            prueba::ok(a.o("texto_anadir", con({{"ancho", ancho}, {"estilo", est("tam", tam)}})));
        // Sizes 1 and 400 are both valid, and 19.995 passes where 19.98 was refused, so the
        // minimum width has a small tolerance. `hola` must still fit on one line in each frame.
        EXPECT_EQ(r["lineas"], 1);
    }
    // An unknown family is not an error: the text is added in another font and `sustituida`
    // reports it. The command fails only when no font covers the characters, as in the last case
    // above.
    auto r = prueba::ok(a.o("texto_anadir", con({{"estilo", est("familia", "No Existe Sans")}})));
    EXPECT_EQ(r["sustituida"], true);
}

} // namespace prueba_edicion_texto
