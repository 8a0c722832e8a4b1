/*
 * Checks paragraph detection at three levels: the records parrafos_de returns for a page, the same
 * records asked of the driver through the "parrafos" order, and the raw bytes of its reply. Small
 * hand-written pages give exact numbers, pages typeset by Pango are compared with the blocks
 * pdftotext finds, and a corpus, when there is one, looks for unexpected exceptions. Boxes are in
 * view coordinates, with y growing downwards, while the frame of a paragraph stays in page
 * coordinates.
 */
#include "ordenes/parrafos.h"

#include "contenido_prueba.h"
#include "motor/json_texto.h"
#include "soporte.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/resource.h>

namespace prueba_parrafos {

using namespace plumara_app_lib;
using plumara_core::DocumentoPdfium;
using prueba::Bytes;

namespace {

// Keeps a document open together with one of its pages. The page is loaded from doc, so doc must
// be declared first: members are built in declaration order and destroyed in reverse, which
// releases the page before its document.
struct Pagina {
    DocumentoPdfium doc;
    plumara_core::PaginaPdfium pagina;
    explicit Pagina(const Bytes &pdf, int i = 0)
        : doc(DocumentoPdfium::abrir(plumara_core::pdfium(), std::make_shared<const Bytes>(pdf))),
          pagina(plumara_core::cargar_pagina(doc, i)) {}
};

Json parrafos(const Bytes &pdf, int i = 0) {
    Pagina p(pdf, i);
    return Json(parrafos_ordenes::parrafos_de(plumara_core::pdfium(), p.pagina.get()));
}

using prueba::Ordenes;

// pdftotext's blocks: text (words joined by one space) and box, in view coordinates.
struct Bloque {
    std::string texto;
    float x0, y0, x1, y1;
};
// Runs pdftotext with its output on stdout and picks the blocks out of the XHTML with regular
// expressions. Entities are not decoded, so texts compared with these blocks should avoid &, < and
// >.
std::vector<Bloque> bloques(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"pdftotext", "-bbox-layout", (t / "a.pdf").string(), "-"}).salida;
    std::vector<Bloque> r;
    std::regex bloque(
        R"re(<block xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">)re");
    std::regex palabra(R"re(<word [^>]*>([^<]*)</word>)re");
    auto inicio = std::sregex_iterator(s.begin(), s.end(), bloque);
    for (auto it = inicio; it != std::sregex_iterator(); ++it) {
        Bloque b{"", std::stof((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3]),
                 std::stof((*it)[4])};
        auto desde = s.begin() + it->position() + it->length();
        // The search starts at this block's opening tag, so the words collected below stop at its
        // own closing tag and do not run into the next block.
        auto hasta = s.find("</block>", it->position());
        std::string cuerpo(desde, s.begin() + hasta);
        for (auto w = std::sregex_iterator(cuerpo.begin(), cuerpo.end(), palabra);
             w != std::sregex_iterator(); ++w)
            b.texto += (b.texto.empty() ? "" : " ") + (*w)[1].str();
        r.push_back(b);
    }
    return r;
}

// Rejoins words with single spaces, the form bloques gives its texts, so that line breaks inside a
// paragraph do not count as differences.
std::string palabras_unidas(const std::string &t) {
    std::string r;
    for (auto &w : prueba::palabras(t))
        r += (r.empty() ? "" : " ") + w;
    return r;
}

} // namespace

TEST(ParrafosOrdenes, RegistroDeUnaLinea) {
    auto pdf =
        prueba::pdf_con_contenido({{{"BT /F3 10 Tf 72 700 Td (Hola mundo) Tj ET"}}}, 612, 792);
    auto r = parrafos(pdf);
    ASSERT_EQ(r.size(), 1u);
    const auto &p = r[0];
    std::vector<std::string> claves;
    for (auto &[k, v] : p.items())
        claves.push_back(k);
    // The keys are expected in this order, which is not alphabetical, so the record has to keep
    // the order of insertion.
    EXPECT_EQ(claves,
              (std::vector<std::string>{"indice", "texto", "caja", "tam", "fuente", "negrita",
                                        "lineas", "interlineado", "marco", "afin"}));
    EXPECT_EQ(p["indice"], 0);
    EXPECT_EQ(p["texto"], "Hola mundo");
    // The baseline is at y 700 on a page 792 high, that is 792 - 700 = 92 from the top of the
    // view. The box goes from 8 above it (84) to 2.5 below it (94.5).
    EXPECT_EQ(p["caja"][1], 84);
    EXPECT_EQ(p["caja"][3], 94.5);
    EXPECT_EQ(p["caja"][0], 72);
    EXPECT_EQ(p["tam"], 10);
    EXPECT_EQ(p["fuente"], "Helvetica-Bold");
    EXPECT_EQ(p["negrita"], true);
    EXPECT_EQ(p["lineas"], 1);
    // A single line offers no distance to measure, yet the record still carries a spacing: 12 for
    // a size of 10.
    EXPECT_EQ(p["interlineado"], 12);
    // The six numbers are the origin, the x axis and the y axis of the page as seen in the view.
    // The point (72, 700) becomes (0 + 72, 792 - 700) = (72, 92).
    EXPECT_EQ(p["afin"], Json::parse("[0, 792, 1, 0, 0, -1]"));
    const auto &m = p["marco"];
    EXPECT_EQ(m["izq"], 72);
    // The frame is not converted to the view: the baseline is the 700 of the content stream, not
    // 92.
    EXPECT_EQ(m["base"], 700);
    EXPECT_EQ(m["fondo"], 700);
    EXPECT_EQ(m["alineacion"], "izquierda");
    EXPECT_EQ(m["sangria"], 0);
    ASSERT_EQ(m["renglones"].size(), 1u);
    EXPECT_EQ(m["renglones"][0][0], "Hola mundo");
    EXPECT_GT(m["renglones"][0][1].get<double>(), 40);

    // A page with only a drawn line gives an empty array, not null or an error.
    EXPECT_EQ(parrafos(prueba::pdf_con_contenido({{{"0 0 m 9 9 l S"}}})), Json::array());
}

TEST(ParrafosOrdenes, NumerosEnSuFormaMasCorta) {
    // A float widened to double would print its extra digits, 0.1f as 0.10000000149011612. The
    // shortest digits that still identify the float are wanted instead. JSON has no NaN or
    // infinity, so those become null, and negative zero keeps its sign.
    for (auto [v, texto] : {std::pair{0.1f, "0.1"},
                            {94.5f, "94.5"},
                            {1.0f / 3, "0.33333334"},
                            {NAN, "null"},
                            {-INFINITY, "null"},
                            {-0.0f, "-0.0"}}) {
        SCOPED_TRACE(texto);
        EXPECT_EQ(Json(parrafos_ordenes::corto(v)).dump(), texto);
    }
}

TEST(ParrafosOrdenes, PaginaGirada) {
    auto pdf = prueba::con_qpdf(
        prueba::pdf_con_contenido({{{"BT /F1 10 Tf 72 700 Td (Girada) Tj ET"}}}, 612, 792),
        {"--rotate=+90"});
    auto r = parrafos(pdf);
    ASSERT_EQ(r.size(), 1u);
    auto caja = r[0]["caja"];
    // Turning the page swaps the axes, so the corners must still come out with the smaller
    // coordinate first.
    EXPECT_LE(caja[0].get<double>(), caja[2].get<double>());
    EXPECT_LE(caja[1].get<double>(), caja[3].get<double>());
    // The page's x axis runs down the view, its y axis to the right.
    EXPECT_EQ(r[0]["afin"], Json::parse("[0, 0, 0, 1, 1, 0]"));
    // Rotation changes only the view; in page coordinates the baseline is still 700.
    EXPECT_EQ(r[0]["marco"]["base"], 700);
}

TEST(ParrafosOrdenes, CoincideConLosBloquesDePdftotext) {
    const std::string largo =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
        "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.";
    auto pdf =
        prueba::pdf_pango("<span size='x-large'>Un título</span>\n\n" + largo + "\n\n" + largo,
                          {"--width=300", "--justify", "--markup"});
    auto r = parrafos(pdf);
    auto bs = bloques(pdf);
    ASSERT_EQ(r.size(), 3u);
    // Both sizes are asserted, not just expected, because the loop indexes the two lists with the
    // same i.
    ASSERT_EQ(bs.size(), 3u);
    for (size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(palabras_unidas(r[i]["texto"]), bs[i].texto);
        auto c = r[i]["caja"];
        EXPECT_NEAR(c[0].get<double>(), bs[i].x0, 1.0);
        EXPECT_NEAR(c[2].get<double>(), bs[i].x1, 1.0);
        EXPECT_NEAR(c[1].get<double>(), bs[i].y0, 4.0);
        EXPECT_NEAR(c[3].get<double>(), bs[i].y1, 4.0);
    }
    EXPECT_EQ(r[1]["marco"]["alineacion"], "justificada");
    EXPECT_EQ(r[2]["marco"]["renglones"].size(), r[2]["lineas"]);
}

TEST(ParrafosOrdenes, OrdenConSusErrores) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", prueba::pdf_con_textos({"Primera hoja"}));
    Ordenes o;
    auto info = o("abrir_pdf", {{"ruta", (t / "a.pdf").string()}});
    ASSERT_TRUE(info.contains("ok")) << info.dump();
    auto id = info["ok"]["id"];
    auto r = o("parrafos", {{"id", id}, {"pagina", 0}});
    ASSERT_TRUE(r.contains("ok")) << r.dump();
    ASSERT_EQ(r["ok"].size(), 1u);
    EXPECT_EQ(r["ok"][0]["texto"], Json("Primera hoja"));
    // The argument counts pages from 0 and the message from 1, so asking for page 1 is reported as
    // page 2.
    EXPECT_EQ(o("parrafos", {{"id", id}, {"pagina", 1}})["error"],
              "la página 2 no existe (el documento tiene 1)");
    EXPECT_EQ(o("parrafos", {{"id", 77}, {"pagina", 0}})["error"],
              "no hay ningún documento abierto con id 77");
    EXPECT_EQ(o("parrafos", {{"id", id}})["error"],
              "invalid args `pagina` for command `parrafos`: command parrafos missing required "
              "key pagina");
}

TEST(ParrafosOrdenes, RespuestaEscritaIgualAlVolcadoDelRegistro) {
    const std::string largo =
        "Comillas \"dobles\", barra \\ invertida y {llaves}: ñandú, pingüino, 12 € y "
        "acentos en cada línea para que el texto ocupe varias líneas justificadas del párrafo.";
    auto pdf = prueba::pdf_pango("Un título\n\n" + largo + "\n\n" + largo + " " + largo,
                                 {"--width=300", "--justify"});
    Pagina p(pdf);
    auto viejo = Json(parrafos_ordenes::parrafos_de(plumara_core::pdfium(), p.pagina.get())).dump();
    // Makes sure the sample really holds an escaped quote and, below, accented letters written as
    // plain UTF-8. Without them the byte comparison would pass without touching the cases where
    // two writers could differ.
    ASSERT_NE(viejo.find("\\\""), std::string::npos) << viejo;
    ASSERT_NE(viejo.find("ñandú"), std::string::npos) << viejo;

    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    // Talks to the driver process directly to get the reply as raw text. Comparing parsed values
    // would hide differences in spacing, escapes or number format.
    prueba::Proceso o({PLUMARA_ORDENES});
    auto abierto = Json::parse(*o.pedir(
        Json{{"orden", "abrir_pdf"}, {"args", {{"ruta", (t / "a.pdf").string()}}}}.dump()));
    auto r = o.pedir(
        Json{{"orden", "parrafos"}, {"args", {{"id", abierto["ok"]["id"]}, {"pagina", 0}}}}.dump());
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "{\"ok\":" + viejo + "}");
}

TEST(ParrafosOrdenes, CorpusSinFallosNiBloqueos) {
    auto archivos = prueba::corpus();
    if (archivos.empty())
        GTEST_SKIP() << "sin corpus";
    prueba::limitar_memoria();
    const auto &api = plumara_core::pdfium();
    for (const auto &ruta : archivos) {
        SCOPED_TRACE(ruta.filename().string());
        auto bytes = std::make_shared<const Bytes>(prueba::leer(ruta));
        // Optional, so that the document can be built inside the try block and still be alive
        // after it.
        std::optional<DocumentoPdfium> doc;
        try {
            doc.emplace(DocumentoPdfium::abrir(api, bytes));
        } catch (const plumara_core::Error &) {
            // A document that cannot be opened has no pages to look at, so the test goes on with
            // the next one.
            continue;
        }
        // At most the first 200 pages of each document are visited, which bounds the time a long
        // one can take.
        int n = std::min(doc->paginas(), 200);
        for (int i = 0; i < n; ++i) {
            auto e = prueba::error_de([&] {
                auto p = plumara_core::cargar_pagina(*doc, i);
                auto v = parrafos_ordenes::parrafos_de(api, p.get());
                // The reply as written directly, against the dump of the record.
                auto volcado = Json(v).dump();
                EXPECT_EQ(plumara_core::texto_json(v), volcado) << i;
            });
            // An ordinary error on a page is accepted. The test fails only when the text contains
            // "excepción ajena".
            EXPECT_EQ(e.find("excepción ajena"), std::string::npos) << i << ": " << e;
        }
    }
}

} // namespace prueba_parrafos
