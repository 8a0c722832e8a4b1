#include "contenido_prueba.h"
#include "edicion_prueba.h"
#include "soporte.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cmath>
#include <regex>

namespace prueba_edicion_parrafo {

using namespace plumara_app_lib;
using prueba::Bytes;

namespace {

const std::string LARGO = "El veloz murciélago hindú comía feliz cardillo y kiwi. La cigüeña "
                          "tocaba el saxofón detrás del palenque de paja.";

// The end-to-end check on paragraph `p` of page `pagina`: its first word of four letters or more
// reversed, the rest of the page unchanged while the line count holds, the new word in
// `pdftotext`, any added font an embedded subset with ToUnicode, one undo step. With
// `mismas_lineas` the paragraph must also keep its line count.
std::optional<prueba::EdicionPalabra> comprobar_edicion(prueba::Abierto &a, int pagina,
                                                        const Json &p, bool mismas_lineas,
                                                        const std::string &palabra = {},
                                                        const std::string &nueva = {}) {
    SCOPED_TRACE(p["texto"].get<std::string>());
    auto antes_ruta = a.guardado("antes.pdf");
    auto texto_antes = prueba::texto_de_pagina(prueba::leer(antes_ruta), pagina + 1);
    auto pedir = [&](const std::string &orden, const Json &args) { return a.o(orden, args); };
    auto e = prueba::editar_palabra(pedir, a.id, pagina, p, antes_ruta, a.t.ruta(), palabra, nueva);
    if (!e)
        return e;
    auto inf = prueba::ok(e->respuesta);
    if (inf.is_null())
        return e;
    EXPECT_EQ(inf["documento"]["deshacer"], "Editar texto");
    if (mismas_lineas) {
        EXPECT_EQ(inf["lineas_despues"], inf["lineas_antes"]);
    }
    EXPECT_EQ(prueba::qpdf_check(prueba::leer(e->despues)), 0);
    EXPECT_EQ(e->veces_nueva, 1);
    EXPECT_EQ(e->veces_vieja, -1);
    EXPECT_EQ(e->fuentes_mal, "");
    // While the line count holds nothing below moves: the rest of the page is identical.
    if (inf["lineas_antes"] == inf["lineas_despues"]) {
        EXPECT_EQ(e->pixeles, 0);
    }

    // One undo step gives back the page as it was.
    EXPECT_EQ(prueba::ok(e->deshecho)["deshacer"], nullptr);
    EXPECT_EQ(prueba::texto_de_pagina(prueba::leer(a.guardado("deshecho.pdf")), pagina + 1),
              texto_antes);
    return e;
}

} // namespace

TEST(EdicionParrafoOrdenes, UnaPalabraCambiadaYElRestoDeLaPaginaIgual) {
    struct Pagina {
        std::string nombre, texto;
        std::vector<std::string> opciones;
    };
    const std::vector<Pagina> paginas = {
        {"izquierda", "Primero\n\n" + LARGO + "\n\nUn párrafo corto debajo.", {"--width=300"}},
        {"justificado", LARGO + "\n\n" + LARGO, {"--width=260", "--justify"}},
        {"centrado",
         "Texto centrado en medio\n\nOtra línea centrada aquí",
         {"--width=300", "--align=center"}},
        {"estilos",
         "Una palabra en <b>negrita</b> y otra en <i>cursiva</i> dentro.",
         {"--width=300", "--markup"}},
    };
    for (const auto &pg : paginas) {
        SCOPED_TRACE(pg.nombre);
        prueba::Abierto a(prueba::pdf_pango(pg.texto, pg.opciones));
        for (const auto &p : prueba::ok(a.o("parrafos", {{"id", a.id}, {"pagina", 0}})))
            comprobar_edicion(a, 0, p, false);
    }
}

// A word the paragraph's subset cannot show (ñ) goes to a substitute font, and an underlined word
// has its rule drawn again under the new letters; the line count and the rest of the page hold.
TEST(EdicionParrafoOrdenes, EneSustituidaYSubrayadoDibujadoDeNuevo) {
    struct Caso {
        std::string nombre, texto, palabra, nueva;
        bool sustituida, subrayada;
    };
    const std::vector<Caso> casos = {
        {"ñ fuera del subconjunto", "El pequeno perro duerme junto a la puerta", "pequeno",
         "pequeño", true, false},
        {"palabra subrayada", "Una palabra <i><u>subrayada</u></i> en medio", "subrayada",
         "adayarbus", false, true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        prueba::Abierto a(prueba::pdf_pango(c.texto, {"--width=400", "--markup"}));
        auto ps = prueba::ok(a.o("parrafos", {{"id", a.id}, {"pagina", 0}}));
        ASSERT_EQ(ps.size(), 1u) << ps.dump();
        auto e = comprobar_edicion(a, 0, ps[0], true, c.palabra, c.nueva);
        ASSERT_TRUE(e && e->respuesta.contains("ok"));
        EXPECT_EQ(e->respuesta["ok"]["sustituida"], c.sustituida) << e->respuesta.dump();

        // The saved page read again: the run of the new word is underlined, and only it.
        prueba::Abierto b(prueba::leer(e->despues));
        auto rico = prueba::ok(b.o("parrafo_rico", {{"id", b.id}, {"pagina", 0}, {"indice", 0}}));
        bool hallada = false;
        for (const auto &t : rico) {
            bool nueva = t["texto"].get<std::string>().find(c.nueva) != std::string::npos;
            hallada = hallada || nueva;
            EXPECT_EQ(t["estilo"]["subrayado"], nueva && c.subrayada) << t.dump();
        }
        EXPECT_TRUE(hallada) << rico.dump();
    }
}

// A two-byte font that is not embedded and has no /ToUnicode shows ASCII, but what PDFium
// writes with it reads as nothing: the new word goes to a substitute and the checks hold.
TEST(EdicionParrafoOrdenes, FuenteDeDosBytesSinTounicodeSustituida) {
    prueba::Abierto a(prueba::pdf_dos_bytes({"Una linea de prueba", "y otra linea debajo"}));
    auto ps = prueba::ok(a.o("parrafos", {{"id", a.id}, {"pagina", 0}}));
    ASSERT_EQ(ps.size(), 1u) << ps.dump();
    auto e = comprobar_edicion(a, 0, ps[0], true);
    ASSERT_TRUE(e && e->respuesta.contains("ok"));
    EXPECT_EQ(e->respuesta["ok"]["sustituida"], true) << e->respuesta.dump();
}

// Text no installed face can show whose font PDFium cannot write from the text: control codes
// read from a two-byte font without /ToUnicode (glyph numbers), a /ToUnicode mapping a code to a
// character beyond the basic plane. The page's own codes for the characters it already shows are
// written, so the font is kept. Text whose font the page's resources lack goes to a substitute
// instead of PDFium's stand-in. The checks hold throughout.
TEST(EdicionParrafoOrdenes, FuentesQuePdfiumNoEscribeDesdeElTexto) {
    auto con_tounicode = prueba::con_objetos(
        prueba::pdf_dos_bytes({"Hola mundo \x80 cruel", "y otra linea debajo"}, true), [](QPDF &q) {
            auto pagina = QPDFPageDocumentHelper(q).getAllPages().front().getObjectHandle();
            auto mapa = QPDFObjectHandle::newStream(
                &q, "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                    "/CMapName /Prueba def /CMapType 2 def\n"
                    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                    "1 beginbfrange <0000> <007F> <0000> endbfrange\n"
                    "1 beginbfchar <0080> <D83CDF34> endbfchar\n"
                    "endcmap CMapName currentdict /CMap defineresource pop end end\n");
            pagina.getKey("/Resources")
                .getKey("/Font")
                .getKey("/F1")
                .replaceKey("/ToUnicode", mapa);
        });
    auto sin_recurso =
        prueba::pdf_con_contenido({{{"BT /F9 12 Tf 20 250 Td (Hola mundo cruel) Tj ET\n"
                                     "BT /F1 12 Tf 20 200 Td (Un segundo parrafo debajo) Tj ET"}}});
    struct Caso {
        std::string nombre;
        Bytes pdf;
        std::string palabra, nueva;
        bool sustituida;
    };
    const std::vector<Caso> casos = {
        {"códigos de control entre palabras",
         prueba::pdf_dos_bytes({"Una\x03"
                                "linea\x03"
                                "de\x03"
                                "prueba",
                                "y\x03otra\x03linea"}),
         "", "", false},
        {"carácter fuera del plano básico", con_tounicode, "", "", false},
        {"fuente ausente de los recursos", sin_recurso, "", "", true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        prueba::Abierto a(c.pdf);
        auto ps = prueba::ok(a.o("parrafos", {{"id", a.id}, {"pagina", 0}}));
        ASSERT_FALSE(ps.empty()) << ps.dump();
        auto e = comprobar_edicion(a, 0, ps[0], true, c.palabra, c.nueva);
        ASSERT_TRUE(e && e->respuesta.contains("ok")) << (e ? e->respuesta.dump() : "");
        EXPECT_EQ(e->respuesta["ok"]["sustituida"], c.sustituida) << e->respuesta.dump();
    }
}

// Lines drawn tighter than their fonts' widths (kerning in TJ, a negative character spacing)
// keep their line count when a word is only reversed; so do such corpus pages.
TEST(EdicionParrafoOrdenes, LineasApretadasConservanSusLineas) {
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
        ASSERT_EQ(ps.size(), 2u) << ps.dump();
        comprobar_edicion(a, 0, ps[0], true);
    }
    {
        // A font whose code 32 is .notdef: PDFium lays the line out with spaces of no width,
        // while the new words are set a word gap apart; the line is no wider than that.
        SCOPED_TRACE("espacio sin glifo");
        auto pdf = prueba::con_objetos(
            prueba::pdf_con_contenido(
                {{{"BT /F2 10 Tf 20 250 Td (Words that should have spaces between them.) Tj ET "
                   "BT /F2 10 Tf 20 200 Td (Un segundo parrafo debajo) Tj ET"}}},
                240, 300),
            [](QPDF &q) {
                auto p = QPDFPageDocumentHelper(q).getAllPages()[0].getObjectHandle();
                p.getKey("/Resources")
                    .getKey("/Font")
                    .getKey("/F2")
                    .replaceKey("/Encoding",
                                QPDFObjectHandle::parse(
                                    "<< /Type /Encoding /Differences [32 /.notdef] >>"));
            });
        prueba::Abierto a(pdf);
        auto ps = prueba::ok(a.o("parrafos", {{"id", a.id}, {"pagina", 0}}));
        ASSERT_EQ(ps.size(), 2u) << ps.dump();
        comprobar_edicion(a, 0, ps[0], true);
    }

    struct Corpus {
        std::string archivo;
        int pagina;
    };
    const std::vector<Corpus> corpus = {
        {"annotation-highlight-without-appearance.pdf", 0},
        {"issue4304.pdf", 0},
        {"issue5501.pdf", 0},
    };
    for (const auto &c : corpus) {
        auto ruta = std::filesystem::path(PLUMARA_CORPUS_DIR) / c.archivo;
        if (!std::filesystem::exists(ruta))
            continue;
        SCOPED_TRACE(c.archivo);
        prueba::Abierto a(prueba::leer(ruta));
        auto ps = prueba::ok(a.o("parrafos", {{"id", a.id}, {"pagina", c.pagina}}));
        for (const auto &p : ps)
            if (prueba::palabra_invertible(p["texto"].get<std::string>())) {
                comprobar_edicion(a, c.pagina, p, true);
                break;
            }
    }
}

// A form XObject without resources of its own draws with the page's: the names only it uses (a
// fill opacity, an image) stay in the page's resources after PDFium writes them anew.
TEST(EdicionParrafoOrdenes, RecursosDeUnaFormaSinRecursosPropios) {
    auto pdf = prueba::con_objetos(
        prueba::pdf_con_contenido({{{"q 1 0 0 1 20 100 cm /Marco Do Q\n"
                                     "BT /F1 12 Tf 20 250 Td (Hola mundo cruel) Tj ET"}}}),
        [](QPDF &q) {
            auto p = QPDFPageDocumentHelper(q).getAllPages()[0].getObjectHandle();
            auto r = p.getKey("/Resources");
            r.replaceKey("/ExtGState", QPDFObjectHandle::parse("<< /Tenue << /ca 0.4 >> >>"));
            auto marco = QPDFObjectHandle::newStream(
                &q, "/Tenue gs 1 0 0 rg 0 0 120 60 re f q 40 0 0 40 130 0 cm /Im1 Do Q");
            marco.replaceDict(
                QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] >>"));
            r.getKey("/XObject").replaceKey("/Marco", marco);
        });
    prueba::Abierto a(pdf);
    auto ps = prueba::ok(a.o("parrafos", {{"id", a.id}, {"pagina", 0}}));
    ASSERT_EQ(ps.size(), 1u) << ps.dump();
    auto e = comprobar_edicion(a, 0, ps[0], true);
    ASSERT_TRUE(e && e->respuesta.contains("ok"));

    // Corpus pages of the same kind: a highlight drawn by such a form with a blend mode, and a
    // form that draws an image of the page's resources.
    for (const std::string archivo : {"bug1873345.pdf", "issue1055r.pdf"}) {
        auto ruta = std::filesystem::path(PLUMARA_CORPUS_DIR) / archivo;
        if (!std::filesystem::exists(ruta))
            continue;
        SCOPED_TRACE(archivo);
        prueba::Abierto c(prueba::leer(ruta));
        for (const auto &p : prueba::ok(c.o("parrafos", {{"id", c.id}, {"pagina", 0}})))
            if (prueba::palabra_invertible(p["texto"].get<std::string>())) {
                comprobar_edicion(c, 0, p, true);
                break;
            }
    }
}

// The numbers of the page, its annotations and their appearances keep their written values:
// PDFium would write them back as 32-bit floats (841.92 as 841.91998), moving their edges under
// the renderer.
TEST(EdicionParrafoOrdenes, NumerosDeLaPaginaYSusAnotacionesIntactos) {
    auto pdf = prueba::con_objetos(
        prueba::pdf_con_contenido({{{"BT /F1 12 Tf 20 250 Td (Hola mundo cruel) Tj ET"}}}, 300.07,
                                  299.93),
        [](QPDF &q) {
            auto p = QPDFPageDocumentHelper(q).getAllPages()[0].getObjectHandle();
            auto ap = QPDFObjectHandle::newStream(&q, "/G gs 0 0 1 RG 1.3 w 10.66 20.68 128.76 "
                                                      "8.76 re S");
            ap.replaceDict(QPDFObjectHandle::parse(
                "<< /Type /XObject /Subtype /Form /BBox [10.01 20.03 140.07 30.09] "
                "/Matrix [1 0 0 1 0.03 -0.07] /Resources << /ExtGState << /G << /CA 0.6 >> >> "
                ">> >>"));
            auto anotacion = QPDFObjectHandle::parse(
                "<< /Type /Annot /Subtype /Square /Rect [10.01 20.03 140.07 30.09] /C [0 0 1] "
                "/Border [0 0 1.3] >>");
            anotacion.replaceKey("/AP", QPDFObjectHandle::newDictionary({{"/N", ap}}));
            p.replaceKey("/Annots", QPDFObjectHandle::newArray({q.makeIndirectObject(anotacion)}));
        });
    auto numeros = [](const Bytes &b) {
        auto q = QPDF::create();
        q->processMemoryFile("p", reinterpret_cast<const char *>(b.data()), b.size());
        auto p = QPDFPageDocumentHelper(*q).getAllPages()[0].getObjectHandle();
        auto anotacion = p.getKey("/Annots").getArrayItem(0);
        auto ap = anotacion.getKey("/AP").getKey("/N").getDict();
        return p.getKey("/MediaBox").unparseResolved() + " " +
               anotacion.getKey("/Rect").unparseResolved() + " " +
               ap.getKey("/BBox").unparseResolved() + " " + ap.getKey("/Matrix").unparseResolved() +
               " " + ap.getKey("/Resources").unparseResolved();
    };
    prueba::Abierto a(pdf);
    prueba::ok(a.o("editar_parrafo",
                   {{"id", a.id}, {"pagina", 0}, {"indice", 0}, {"texto", "Hola mundo leurc"}}));
    auto despues = prueba::leer(a.guardado());
    EXPECT_EQ(prueba::texto_de_pagina(despues, 1), "Hola mundo leurc");
    EXPECT_EQ(numeros(despues), numeros(pdf));
}

TEST(EdicionParrafoOrdenes, ArgumentosYErrores) {
    auto pdf = prueba::pdf_pango("Hola mundo", {"--width=300"});
    prueba::Abierto a(pdf);
    struct Caso {
        Json args;
        std::string error;
    };
    const std::vector<Caso> casos = {
        {{{"id", a.id}, {"pagina", 0}, {"indice", 0}, {"texto", "x"}, {"alineacion", "Izquierda"}},
         "alineación desconocida: Izquierda"},
        {{{"id", a.id}, {"pagina", 0}, {"indice", 3}, {"texto", "x"}},
         "la página tiene 1 párrafos; no existe el 3"},
        {{{"id", a.id}, {"pagina", 0}, {"indice", 0}, {"texto", "  "}},
         "el texto nuevo está vacío"},
        {{{"id", a.id}, {"pagina", 0}, {"texto", "x"}},
         "invalid args `indice` for command `editar_parrafo`: command editar_parrafo missing "
         "required "
         "key indice"},
        // A frame out of range is the argument's fault, not the file's.
        {{{"id", a.id}, {"pagina", 0}, {"indice", 0}, {"texto", "x"}, {"caja", {1e38, 300, 700}}},
         "invalid args `caja` for command `editar_parrafo`: invalid value: floating point "
         "`1e+38`, expected a number between -2147483647 and 2147483647"},
        {{{"id", a.id}, {"pagina", 0}, {"indice", 0}, {"texto", "x"}, {"caja", {10, 300, -3e9}}},
         "invalid args `caja` for command `editar_parrafo`: invalid value: floating point "
         "`-3000000000.0`, expected a number between -2147483647 and 2147483647"},
        {{{"id", a.id}, {"pagina", 0}, {"indice", 0}, {"texto", "x"}, {"caja", {10, 1e39, 700}}},
         "invalid args `caja` for command `editar_parrafo`: invalid value: floating point "
         "`1e+39`, expected a finite number"},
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
    ASSERT_EQ(rico.size(), 1u);
    EXPECT_EQ(rico[0]["estilo"]["familia"], nullptr);
    EXPECT_EQ(rico[0]["estilo"]["fuente"], "LiberationSerif");
    auto tramos = rico;
    tramos[0]["texto"] = "Hola";
    tramos[0]["estilo"].erase("fuente");
    tramos.push_back({{"texto", " mundo"}, {"estilo", rico[0]["estilo"]}});
    tramos[1]["estilo"]["negrita"] = true;
    // A frame wide enough for the bold word on the same line.
    auto marco = prueba::ok(a.o("parrafos", {{"id", a.id}, {"pagina", 0}}))[0]["marco"];
    Json caja = {marco["izq"], marco["izq"].get<double>() + 250, marco["base"]};
    auto r = prueba::ok(
        a.o("editar_parrafo_rico",
            {{"id", a.id}, {"pagina", 0}, {"indice", 0}, {"tramos", tramos}, {"caja", caja}}));
    EXPECT_EQ(r["documento"]["deshacer"], "Formato de texto");
    EXPECT_TRUE(r["sustituida"].get<bool>()) << r.dump();
    EXPECT_EQ(prueba::texto_de_pagina(prueba::leer(a.guardado()), 1), "Hola mundo");
    auto ahora = prueba::ok(a.o("parrafo_rico", {{"id", a.id}, {"pagina", 0}, {"indice", 0}}));
    ASSERT_EQ(ahora.size(), 2u);
    EXPECT_TRUE(ahora[1]["estilo"]["negrita"].get<bool>());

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

} // namespace prueba_edicion_parrafo
