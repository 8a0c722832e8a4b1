/*
 * Edits paragraphs of existing pages and compares the page before and after through its text, its
 * fonts and its rendered pixels. `parrafos` supplies the index, text and box of each paragraph,
 * and `comprobar_edicion` reverses one word, sends `editar_parrafo`, checks the saved file and
 * undoes the edit. It must start on a document with nothing to undo and leaves it that way, so one
 * open document can serve several paragraphs in turn. Other tests cover the written form of page
 * numbers, the refused arguments and the rich-text commands, which work on runs with a style each.
 */
#include "contenido_prueba.h"
#include "ordenes.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cmath>
#include <regex>

using namespace plumara_app_lib;
using prueba::Bytes;

namespace {

// The first word of at least four letters (ASCII only, so that reversing keeps valid UTF-8).
std::optional<std::string> palabra_de(const std::string &texto) {
    // The search takes the leftmost full run of letters, and an accented letter ends a run: `El
    // murciélago` gives `murci`.
    std::regex r("[A-Za-z]{4,}");
    std::smatch m;
    if (!std::regex_search(texto, m, r))
        return std::nullopt;
    return m.str();
}

// Counts the words that contain `palabra`, so attached punctuation does not hide a match, and a
// word containing it twice counts once.
int veces(const std::string &texto, const std::string &palabra) {
    int n = 0;
    for (const auto &p : prueba::palabras(texto))
        n += p.find(palabra) != std::string::npos;
    return n;
}

prueba::Pnm imagen(const std::filesystem::path &pdf, int pagina) {
    prueba::CarpetaTemporal t;
    // pdftoppm numbers pages from 1, the commands from 0.
    auto s = std::to_string(pagina + 1);
    // `-singlefile` keeps the page number out of the output name, so the result is exactly
    // `p.ppm`. The 100 dpi must agree with the scale in `distintos_fuera`.
    auto r = prueba::ejecutar({"pdftoppm", "-r", "100", "-f", s, "-l", s, "-singlefile",
                               pdf.string(), (t / "p").string()});
    EXPECT_EQ(r.estado, 0) << r.errores;
    return prueba::leer_pnm(prueba::leer(t / "p.ppm"));
}

// Pixels that differ outside `caja` (view points) grown by a quarter of its size and 2 pixels.
int distintos_fuera(const prueba::Pnm &a, const prueba::Pnm &b, const Json &caja) {
    // A negative result can't be mistaken for a count, so pages of different size fail the
    // callers' comparison with 0.
    if (a.ancho != b.ancho || a.alto != b.alto)
        return -1;
    // Converts points, 72 to the inch, into pixels at 100 dpi. A box from 72 to 144 points covers
    // pixels 100 to 200; its margin is 100 / 4 + 2 = 27, so columns 73 to 227 are left out.
    double k = 100.0 / 72;
    double x0 = caja[0].get<double>() * k, y0 = caja[1].get<double>() * k;
    double x1 = caja[2].get<double>() * k, y1 = caja[3].get<double>() * k;
    double dx = (x1 - x0) / 4 + 2, dy = (y1 - y0) / 4 + 2;
    int n = 0;
    for (uint32_t y = 0; y < a.alto; ++y)
        for (uint32_t x = 0; x < a.ancho; ++x) {
            if (x >= x0 - dx && x <= x1 + dx && y >= y0 - dy && y <= y1 + dy)
                continue;
            size_t i = (size_t(y) * a.ancho + x) * a.canales;
            // Compares all the channels at once, so a pixel counts once however many of them
            // differ.
            n += !std::equal(&a.pixeles[i], &a.pixeles[i] + a.canales, &b.pixeles[i]);
        }
    return n;
}

// pdffonts rows: name → "emb sub uni".
std::map<std::string, std::string> fuentes(const std::filesystem::path &pdf) {
    auto s = prueba::ejecutar({"pdffonts", pdf.string()}).salida;
    // Rows with the same name collapse into one, the last winning. A subset prefix is part of the
    // name, so a subset added under a new prefix counts as a new font.
    std::map<std::string, std::string> r;
    std::istringstream in(s);
    std::string linea;
    for (int i = 0; std::getline(in, linea); ++i) {
        if (i < 2)
            continue;
        // A font written directly in the resources has no object number: "[none]".
        std::regex fila(
            R"((\S+)\s.*\s(yes|no)\s+(yes|no)\s+(yes|no)\s+(\d+\s+\d+|\[none\])\s*$)");
        std::smatch m;
        if (std::regex_search(linea, m, fila))
            r[m[1]] = m[2].str() + " " + m[3].str() + " " + m[4].str();
    }
    return r;
}

// Long enough to wrap at the widths used below. Its first word of four plain letters is `veloz`,
// which becomes `zolev`.
const std::string LARGO = "El veloz murciélago hindú comía feliz cardillo y kiwi. La cigüeña "
                          "tocaba el saxofón detrás del palenque de paja.";

// The end-to-end check on paragraph `p` of page `pagina`: its first word of four letters or more
// reversed, the rest of the page unchanged while the line count holds, the new word in
// `pdftotext`, any added font an embedded subset with ToUnicode, one undo step. With
// `mismas_lineas` the paragraph must also keep its line count.
void comprobar_edicion(prueba::Abierto &a, int pagina, const Json &p, bool mismas_lineas) {
    auto texto = p["texto"].get<std::string>();
    auto palabra = palabra_de(texto);
    // A paragraph without such a word is skipped without any check, so callers may pass in
    // whatever `parrafos` returns.
    if (!palabra)
        return;
    SCOPED_TRACE(texto);
    // Saved before the edit: the text, fonts and image taken from this file are the reference for
    // everything checked below.
    auto antes_ruta = a.guardado("antes.pdf");
    auto antes = imagen(antes_ruta, pagina);
    auto texto_antes = prueba::texto_de_pagina(prueba::leer(antes_ruta), pagina + 1);
    auto fuentes_antes = fuentes(antes_ruta);
    // Reversing keeps the same letters, so the width hardly changes and the line count has a good
    // chance of holding.
    std::string nueva(palabra->rbegin(), palabra->rend());
    auto cambiado = texto;
    // `find` hits the same place as the regular expression, because an earlier occurrence would
    // itself have been the first match.
    cambiado.replace(cambiado.find(*palabra), palabra->size(), nueva);
    auto r = a.o("editar_parrafo",
                 {{"id", a.id}, {"pagina", pagina}, {"indice", p["indice"]}, {"texto", cambiado}});
    auto inf = prueba::ok(r);
    // Without a reply object the fields read below don't exist, so the check ends here.
    if (inf.is_null())
        return;
    EXPECT_EQ(inf["documento"]["deshacer"], "Editar texto");
    if (mismas_lineas) {
        EXPECT_EQ(inf["lineas_despues"], inf["lineas_antes"]);
    }
    auto ruta = a.guardado("despues.pdf");
    auto despues = prueba::leer(ruta);
    EXPECT_EQ(prueba::qpdf_check(despues), 0);
    auto t = prueba::texto_de_pagina(despues, pagina + 1);
    // The counts are relative because the word may occur elsewhere on the page. With the long text
    // printed twice, `veloz` goes from 2 to 1 and `zolev` from 0 to 1.
    EXPECT_EQ(veces(t, nueva), veces(texto_antes, nueva) + 1);
    EXPECT_EQ(veces(t, *palabra), veces(texto_antes, *palabra) - 1);
    for (const auto &[nombre, banderas] : fuentes(ruta)) {
        // Fonts already in the file may have any flags; the demand falls only on names that the
        // edit brought in.
        if (!fuentes_antes.count(nombre)) {
            EXPECT_EQ(banderas, "yes yes yes") << nombre;
        }
    }
    // While the line count holds nothing below moves: the rest of the page is identical.
    if (inf["lineas_antes"] == inf["lineas_despues"]) {
        // `caja` is the box from before the edit, and the margin around it leaves room for the
        // changed word. If the line count changes, the text below may move, so the pixels are not
        // compared.
        EXPECT_EQ(distintos_fuera(antes, imagen(ruta, pagina), p["caja"]), 0);
    }

    // One undo step gives back the page as it was.
    auto d = prueba::ok(a.o("deshacer", {{"id", a.id}}));
    // A null here shows that the edit took exactly one undo step, which holds only if the document
    // had none when the check began.
    EXPECT_EQ(d["deshacer"], nullptr);
    EXPECT_EQ(prueba::texto_de_pagina(prueba::leer(a.guardado("deshecho.pdf")), pagina + 1),
              texto_antes);
}

} // namespace

TEST(EditarParrafo, UnaPalabraCambiadaYElRestoDeLaPaginaIgual) {
    struct Pagina {
        std::string nombre, texto;
        std::vector<std::string> opciones;
    };
    // The pages cover ragged, justified, centred and mixed-style text. The line count is not
    // required to hold on them, as the `false` below says.
    const std::vector<Pagina> paginas = {
        {"izquierda", "Primero\n\n" + LARGO + "\n\nUn párrafo corto debajo.", {"--width=300"}},
        {"justificado", LARGO + "\n\n" + LARGO, {"--width=260", "--justify"}},
        {"centrado", "Texto centrado en medio\n\nOtra línea centrada aquí",
         {"--width=300", "--align=center"}},
        {"estilos", "Una palabra en <b>negrita</b> y otra en <i>cursiva</i> dentro.",
         {"--width=300", "--markup"}},
    };
    for (const auto &pg : paginas) {
        SCOPED_TRACE(pg.nombre);
        prueba::Abierto a(prueba::pdf_pango(pg.texto, pg.opciones));
        // The list is fetched once, before any edit. Its indices and boxes stay valid because
        // every pass undoes its own change.
        for (const auto &p : prueba::ok(a.o("parrafos", {{"id", a.id}, {"pagina", 0}})))
            comprobar_edicion(a, 0, p, false);
    }
}

// Lines drawn tighter than their fonts' widths (kerning in TJ, a negative character spacing)
// keep their line count when a word is only reversed; so do such corpus pages.
TEST(EditarParrafo, LineasApretadasConservanSusLineas) {
    // A positive number in TJ pulls the next text back by thousandths of the size: 80 at 12 points
    // is 0.96 points. In the other page `Tc` takes 0.4 points off each character, and since it
    // outlives `ET`, the second block sets it back to 0.
    const std::vector<std::pair<std::string, std::string>> hojas = {
        {"kerning", "BT /F1 12 Tf 20 250 Td [(Lorem)80( ipsum)80( dolor)80( sit)80( amet,)80( "
                    "consectetur)80( adipiscing)]TJ ET\n"
                    "BT /F1 12 Tf 20 200 Td (Un segundo parrafo debajo) Tj ET"},
        {"espaciado negativo", "BT /F1 12 Tf -0.4 Tc 20 250 Td (Lorem ipsum dolor sit amet, "
                               "consectetur adipiscing) Tj ET\n"
                               "BT /F1 12 Tf 0 Tc 20 200 Td (Un segundo parrafo debajo) Tj ET"},
    };
    for (const auto &[nombre, flujo] : hojas) {
        SCOPED_TRACE(nombre);
        prueba::Abierto a(prueba::pdf_con_contenido({{{flujo}}}));
        auto ps = prueba::ok(a.o("parrafos", {{"id", a.id}, {"pagina", 0}}));
        // The second paragraph is never edited; it is there to show that its surroundings stay put
        // when the first one changes.
        ASSERT_EQ(ps.size(), 2u) << ps.dump();
        comprobar_edicion(a, 0, ps[0], true);
    }

    struct Corpus {
        std::string archivo;
        int pagina;
    };
    const std::vector<Corpus> corpus = {
        {"annotation-highlight-without-appearance.pdf", 0},
    };
    for (const auto &c : corpus) {
        auto ruta = std::filesystem::path(PLUMARA_CORPUS_DIR) / c.archivo;
        // An absent corpus file is passed over rather than failing the test.
        if (!std::filesystem::exists(ruta))
            continue;
        SCOPED_TRACE(c.archivo);
        prueba::Abierto a(prueba::leer(ruta));
        auto ps = prueba::ok(a.o("parrafos", {{"id", a.id}, {"pagina", c.pagina}}));
        for (const auto &p : ps)
            if (palabra_de(p["texto"].get<std::string>())) {
                // One paragraph per file is enough, the first that has a word to reverse.
                comprobar_edicion(a, c.pagina, p, true);
                break;
            }
    }
}

// The numbers of the page and its annotations keep their written values: PDFium would write
// them back as 32-bit floats (841.92 as 841.91998), moving their edges under the renderer.
TEST(EditarParrafo, NumerosDeLaPaginaYSusAnotacionesIntactos) {
    // The page size and the annotation rectangle use decimals that a 32-bit float can't hold
    // exactly, so a round trip through floats would show in the written digits.
    auto pdf = prueba::con_objetos(
        prueba::pdf_con_contenido({{{"BT /F1 12 Tf 20 250 Td (Hola mundo cruel) Tj ET"}}}, 300.07,
                                  299.93),
        [](QPDF &q) {
            auto p = QPDFPageDocumentHelper(q).getAllPages()[0].getObjectHandle();
            p.replaceKey("/Annots", QPDFObjectHandle::parse(
                                        "[<< /Type /Annot /Subtype /Square /Rect [10.01 20.03 "
                                        "140.07 30.09] /C [0 0 1] /Border [0 0 1.3] >>]"));
        });
    // Returns the numbers as text, so the comparison is of written digits rather than of values.
    // qpdf reads straight from the caller's buffer, which must outlive `q`.
    auto numeros = [](const Bytes &b) {
        auto q = QPDF::create();
        q->processMemoryFile("p", reinterpret_cast<const char *>(b.data()), b.size());
        auto p = QPDFPageDocumentHelper(*q).getAllPages()[0].getObjectHandle();
        return p.getKey("/MediaBox").unparseResolved() + " " +
               p.getKey("/Annots").getArrayItem(0).getKey("/Rect").unparseResolved();
    };
    prueba::Abierto a(pdf);
    prueba::ok(a.o("editar_parrafo",
                   {{"id", a.id}, {"pagina", 0}, {"indice", 0}, {"texto", "Hola mundo leurc"}}));
    auto despues = prueba::leer(a.guardado());
    // Shows first that the edit took place; otherwise untouched numbers would prove nothing.
    EXPECT_EQ(prueba::texto_de_pagina(despues, 1), "Hola mundo leurc");
    EXPECT_EQ(numeros(despues), numeros(pdf));
}

TEST(EditarParrafo, ArgumentosYErrores) {
    auto pdf = prueba::pdf_pango("Hola mundo", {"--width=300"});
    prueba::Abierto a(pdf);
    struct Caso {
        Json args;
        std::string error;
    };
    // Alignment names are case-sensitive, indices count from 0 so a page with one paragraph only
    // has index 0, and a text made of spaces counts as empty.
    const std::vector<Caso> casos = {
        {{{"id", a.id}, {"pagina", 0}, {"indice", 0}, {"texto", "x"}, {"alineacion", "Izquierda"}},
         "alineación desconocida: Izquierda"},
        {{{"id", a.id}, {"pagina", 0}, {"indice", 3}, {"texto", "x"}},
         "la página tiene 1 párrafos; no existe el 3"},
        {{{"id", a.id}, {"pagina", 0}, {"indice", 0}, {"texto", "  "}}, "el texto nuevo está vacío"},
        {{{"id", a.id}, {"pagina", 0}, {"texto", "x"}},
         "invalid args `indice` for command `editar_parrafo`: command editar_parrafo missing required "
         "key indice"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(prueba::error(a.o("editar_parrafo", c.args)), c.error);
    }
    // Nothing was changed by the failures.
    auto info = prueba::ok(a.o("info_documento", {{"id", a.id}}));
    EXPECT_EQ(info["revision"], 1);

    // A rich run: the style record may leave out `fuente`, not send it as null.
    auto rico = prueba::ok(a.o("parrafo_rico", {{"id", a.id}, {"pagina", 0}, {"indice", 0}}));
    // Fatal because the single run is indexed below and used as the model for both new runs.
    ASSERT_EQ(rico.size(), 1u);
    EXPECT_EQ(rico[0]["estilo"]["familia"], nullptr);
    EXPECT_EQ(rico[0]["estilo"]["fuente"], "LiberationSerif");
    auto tramos = rico;
    tramos[0]["texto"] = "Hola";
    tramos[0]["estilo"].erase("fuente");
    // Splits the text in two runs. The space belongs to the second, so joining them gives `Hola
    // mundo` again.
    tramos.push_back({{"texto", " mundo"}, {"estilo", rico[0]["estilo"]}});
    tramos[1]["estilo"]["negrita"] = true;
    // A frame wide enough for the bold word on the same line.
    auto marco = prueba::ok(a.o("parrafos", {{"id", a.id}, {"pagina", 0}}))[0]["marco"];
    // The box is left edge, right edge and first baseline; the left edge and the baseline are the
    // paragraph's own, so only the width changes.
    Json caja = {marco["izq"], marco["izq"].get<double>() + 250, marco["base"]};
    auto r = prueba::ok(a.o("editar_parrafo_rico", {{"id", a.id},
                                                    {"pagina", 0},
                                                    {"indice", 0},
                                                    {"tramos", tramos},
                                                    {"caja", caja}}));
    EXPECT_EQ(r["documento"]["deshacer"], "Formato de texto");
    EXPECT_TRUE(r["sustituida"].get<bool>()) << r.dump();
    EXPECT_EQ(prueba::texto_de_pagina(prueba::leer(a.guardado()), 1), "Hola mundo");
    auto ahora = prueba::ok(a.o("parrafo_rico", {{"id", a.id}, {"pagina", 0}, {"indice", 0}}));
    // The split survives saving the change into the page: reading it again gives two runs, the
    // second still bold.
    ASSERT_EQ(ahora.size(), 2u);
    EXPECT_TRUE(ahora[1]["estilo"]["negrita"].get<bool>());

    // The same field that could be left out above is refused once it is present as null.
    tramos[0]["estilo"]["fuente"] = nullptr;
    EXPECT_EQ(prueba::error(a.o("editar_parrafo_rico",
                                {{"id", a.id}, {"pagina", 0}, {"indice", 0}, {"tramos", tramos}})),
              "invalid args `tramos` for command `editar_parrafo_rico`: invalid type: null, "
              "expected a string");

    auto f = prueba::ok(a.o("fuentes_edicion", {{"id", a.id}, {"pagina", 0}}));
    EXPECT_FALSE(f["documento"].empty());
    EXPECT_EQ(prueba::error(a.o("fuentes_edicion", {{"id", a.id}, {"pagina", 4}})),
              "página inexistente");
}
