/*
 * Checks listing, creating, changing and deleting link annotations, and the JSON form of their
 * targets. Most tests build a small PDF with chosen /Annots entries, run one operation on its
 * bytes and read the result back with enlaces::listar or straight from the objects. Link indices
 * count only links, while positions in /Annots count the other annotations too, and several tests
 * depend on that difference. Edited files often also go through comprobado, which has qpdf and
 * PDFium read them.
 */
#include "motor/enlaces.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace prueba_enlaces {

using namespace plumara_core;
using enlaces::Destino;
using prueba::Bytes;
using prueba::error_de;

namespace {

QPDFObjectHandle objeto(QPDF &q, const std::string &texto) {
    return prueba::objeto_pdf(q, texto);
}

QPDFObjectHandle pag(QPDF &q, size_t i) {
    // The vector is a copy, but its handles still refer to the document's own pages, so replaceKey
    // on the result changes the PDF. A bad index throws from at().
    auto paginas = q.getAllPages();
    return paginas.at(i);
}

// A document of `n` pages whose first page has /Annots with these entries: "<< … >>" bodies
// become indirect annotations, "directo:<< … >>" stay written inside the array.
Bytes con_anotaciones(int n, const std::vector<std::string> &entradas) {
    // In the entries, {P1}, {P2} and so on stand for references to the pages counted from 1, so
    // {P3} is expected back as pagina 2.
    return prueba::con_objetos(prueba::pdf_de_prueba({.paginas = n}), [&](QPDF &q) {
        auto annots = QPDFObjectHandle::newArray();
        for (const auto &e : entradas) {
            // rfind with position 0 tests for the prefix, and substr(8) drops the eight characters
            // of "directo:".
            if (e.rfind("directo:", 0) == 0)
                annots.appendItem(objeto(q, e.substr(8)));
            else
                annots.appendItem(q.makeIndirectObject(objeto(q, e)));
        }
        pag(q, 0).replaceKey("/Annots", annots);
    });
}

// The fixed rectangle is what later tests expect back when an operation must leave it alone.
std::string enlace(const std::string &resto) {
    return "<< /Type /Annot /Subtype /Link /Rect [10 10 100 40] " + resto + " >>";
}

Destino url(std::string s) {
    return {Destino::Url{std::move(s)}};
}
// Pages count from 0 here. Without arriba the target names the page but no height on it.
Destino pagina(uint32_t p, std::optional<float> arriba = std::nullopt) {
    return {Destino::Pagina{p, arriba}};
}
Destino otro(std::string s) {
    return {Destino::Otro{std::move(s)}};
}

// The objects of `pdf` once qpdf and PDFium have both accepted it.
DocumentoObjetos comprobado(const Bytes &pdf) {
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    auto doc = DocumentoPdfium::abrir(pdfium(), std::make_shared<const std::vector<uint8_t>>(pdf));
    // Opening a document does not load its pages, so each one is loaded to bring out damage in a
    // page or its annotations.
    for (int i = 0; i < doc.paginas(); ++i)
        EXPECT_NO_THROW(cargar_pagina(doc, static_cast<uint32_t>(i)));
    return DocumentoObjetos::leer(pdf);
}

// Here i is the position in the /Annots array, not the link index that enlaces::listar gives.
QPDFObjectHandle anotacion(DocumentoObjetos &pdf, uint32_t pagina, size_t i) {
    return pag(pdf.qpdf(), pagina).getKey("/Annots").getArrayItem(static_cast<int>(i));
}

// Looks through the indirect objects of the whole file, whether or not a page lists them, so it
// shows if a deleted link is really gone. Links written directly inside an array are not counted.
size_t objetos_enlace(DocumentoObjetos &pdf) {
    size_t n = 0;
    for (auto &o : pdf.qpdf().getAllObjects())
        n += enlaces::es_enlace(o);
    return n;
}

} // namespace

TEST(Enlaces, ListarSoloLosEnlacesYSusDestinos) {
    // Eighteen entries, of which the /Text and /Widget ones are no links, leave sixteen. They
    // cover page targets with and without a top, pages given by number, destinations by name or
    // string, actions of other kinds, and broken values.
    auto pdf = con_anotaciones(
        3, {"<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] >>",
            enlace("/A << /S /URI /URI (https://ejemplo.es) >>"),
            "<< /Type /Annot /Subtype /Widget /Rect [0 0 5 5] >>",
            enlace("/A << /S /URI /URI /nombre >>"), enlace("/Dest [{P3} /XYZ 0 700 0]"),
            enlace("/Dest [{P3} /Fit]"), enlace("/Dest [{P3} /FitH 500]"),
            enlace("/Dest [{P2} /XYZ null null null]"), enlace("/Dest [1 /FitBH 20.5]"),
            enlace("/Dest /capitulo"), enlace("/Dest (cap\\355tulo)"),
            enlace("/A << /S /GoTo /D (otro) >>"), enlace("/A << /S /GoTo /D [{P1} /XYZ 0 9 0] >>"),
            enlace("/A << /S /Launch /F (x.exe) >>"), enlace("/A << /S /JavaScript /JS (1) >>"),
            enlace("/A << /S /Named /N /NextPage >>"), enlace(""),
            "directo:" + enlace("/Dest [<< /Type /Page >> /Fit]")});
    // A /URI that is no string still gives a Url, but an empty one. The number in [1 /FitBH 20.5]
    // counts from 0 and so means the second page. A page dictionary written in place of a
    // reference matches no page and ends as a destination with an empty name.
    const Destino esperados[] = {url("https://ejemplo.es"),
                                 url(""),
                                 pagina(2, 700),
                                 pagina(2),
                                 pagina(2, 500),
                                 pagina(1),
                                 pagina(1, 20.5f),
                                 otro("ir a destino con nombre «capitulo»"),
                                 otro("ir a destino con nombre «capítulo»"),
                                 otro("ir a destino con nombre «otro»"),
                                 pagina(0, 9),
                                 otro("acción Launch"),
                                 otro("acción JavaScript"),
                                 otro("acción Named"),
                                 otro("sin acción"),
                                 otro("ir a destino con nombre «»")};
    auto lista = enlaces::listar(pdf, 0);
    ASSERT_EQ(lista.size(), std::size(esperados));
    for (size_t i = 0; i < lista.size(); ++i) {
        SCOPED_TRACE(i);
        // Indices run without gaps although other annotations sit between the links.
        EXPECT_EQ(lista[i].indice, i);
        EXPECT_EQ(lista[i].destino, esperados[i]);
        EXPECT_EQ(lista[i].caja, (std::array<float, 4>{10, 10, 100, 40}));
    }
    auto doc = DocumentoObjetos::leer(pdf);
    auto id = enlaces::pagina_id(doc.qpdf(), 0);
    // The first member returned is the position in /Annots: a /Text entry stands before link 0,
    // and a /Widget between links 0 and 1, hence 1 and 3.
    EXPECT_EQ(enlaces::localizar(doc.qpdf(), id, 0).first, 1u);
    EXPECT_EQ(enlaces::localizar(doc.qpdf(), id, 1).first, 3u);
    EXPECT_EQ(error_de([&] { enlaces::localizar(doc.qpdf(), id, 16); }),
              "la página tiene 16 enlaces; no existe el 16");
    // Page messages count from 1, so asking for page 3 reports "la 4"; the link message above
    // repeats the index from 0.
    EXPECT_EQ(error_de([&] { enlaces::listar(pdf, 3); }),
              "el documento tiene 3 páginas; no existe la 4");
    // The other pages have no /Annots at all.
    EXPECT_TRUE(enlaces::listar(pdf, 1).empty());
}

TEST(Enlaces, RectangulosYAnotacionesRaras) {
    struct Caso {
        std::string rect;
        std::array<float, 4> caja;
    };
    // Corners are put in order, and a rectangle without four entries becomes all zeros. An entry
    // that is no number counts as 0: [0.5 1 (x) 4] has x values 0.5 and 0, sorted to 0 and 0.5.
    const Caso casos[] = {{"[100 200 50 150]", {50, 150, 100, 200}},
                          {"[1 2 3]", {0, 0, 0, 0}},
                          {"[0.5 1 (x) 4]", {0, 1, 0.5, 4}},
                          {"7", {0, 0, 0, 0}}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.rect);
        // There is no /Type here; /Subtype /Link is enough for the entry to count.
        auto pdf = con_anotaciones(1, {"<< /Subtype /Link /Rect " + c.rect + " >>"});
        auto lista = enlaces::listar(pdf, 0);
        ASSERT_EQ(lista.size(), 1u);
        EXPECT_EQ(lista[0].caja, c.caja);
    }
    // /Annots that is no array, or holds no dictionaries, gives no links.
    auto raro = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        pag(q, 0).replaceKey("/Annots", QPDFObjectHandle::parse("<< /Subtype /Link >>"));
    });
    EXPECT_TRUE(enlaces::listar(raro, 0).empty());
    auto nulos = con_anotaciones(1, {"directo:null", "directo:/Link", "directo:[/Link]"});
    EXPECT_TRUE(enlaces::listar(nulos, 0).empty());
    // The wording for bytes that are no PDF is left open. error_de gives an empty string when
    // nothing is thrown, so this only asks for some error.
    EXPECT_NE(error_de([] { enlaces::listar(Bytes{'n', 'o'}, 0); }), "");
}

TEST(Enlaces, DestinoEnJson) {
    struct Caso {
        Json json;
        Destino destino;
    };
    // Each target is an object with one key naming its kind. A page without a top is written with
    // "arriba" as null, not left out.
    const Caso casos[] = {
        {{{"Url", "https://a.es"}}, url("https://a.es")},
        {{{"Pagina", {{"pagina", 4}, {"arriba", nullptr}}}}, pagina(4)},
        {{{"Pagina", {{"pagina", 2}, {"arriba", 700.5}}}}, pagina(2, 700.5f)},
        {{{"Otro", "sin acción"}}, otro("sin acción")},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.json.dump());
        EXPECT_EQ(enlaces::leer_destino(c.json), c.destino);
        // Comparing the dumped text also fixes the order of the keys and the explicit null.
        EXPECT_EQ(a_json(c.destino).dump(), c.json.dump());
    }
    // On reading, "arriba" may be missing altogether and means the same as null.
    EXPECT_EQ(enlaces::leer_destino(Json::parse(R"({"Pagina": {"pagina": 4}})")), pagina(4));
    EXPECT_EQ(error_de([] { enlaces::leer_destino(Json::parse(R"({"Pagina": {}})")); }),
              "missing field `pagina`");
    EXPECT_EQ(error_de([] { enlaces::leer_destino(Json::parse(R"({"Archivo": "x"})")); }),
              "unknown variant `Archivo`, expected one of `Url`, `Pagina`, `Otro`");
    EXPECT_EQ(error_de([] { enlaces::leer_destino(Json::parse(R"({"Url": 3})")); }),
              "invalid type: integer `3`, expected a string");
    // Two kinds at once are refused, since neither could be preferred.
    EXPECT_NE(error_de([] { enlaces::leer_destino(Json::parse(R"({"Url": "a", "Otro": "b"})")); }),
              "");
    EXPECT_NE(error_de([] { enlaces::leer_destino(Json::parse(R"({"Pagina": {"pagina": -1}})")); }),
              "");
    // An Enlace writes its target in the same form.
    auto j = a_json(enlaces::Enlace{1, {1, 2, 3, 4}, pagina(0, 5)});
    EXPECT_EQ(
        j.dump(),
        R"({"indice":1,"caja":[1.0,2.0,3.0,4.0],"destino":{"Pagina":{"pagina":0,"arriba":5.0}}})");
}

TEST(Enlaces, NormalizarUrl) {
    // Anything that begins like a scheme is kept, even "localhost:"; "1ab:" is not one because a
    // scheme starts with a letter. An @ means mail only when no slash is present. Spaces and
    // non-ASCII bytes are escaped, ñ as %C3%B1, but an existing %20 is not escaped again.
    const std::pair<std::string, std::string> casos[] = {
        {"https://a.es/b", "https://a.es/b"},
        {"localhost:8080/x", "localhost:8080/x"},
        {"ftp+x.1-2:algo", "ftp+x.1-2:algo"},
        {"ejemplo.es", "https://ejemplo.es"},
        {"  ana@correo.es\t", "mailto:ana@correo.es"},
        {"a.es/ana@x", "https://a.es/ana@x"},
        {"1ab:c", "https://1ab:c"},
        {"a b", "https://a%20b"},
        {"a%20b.es", "https://a%20b.es"},
        {"señal.es", "https://se%C3%B1al.es"},
        {"mailto:ana pérez@x", "mailto:ana%20p%C3%A9rez@x"},
    };
    for (const auto &[entrada, salida] : casos) {
        SCOPED_TRACE(entrada);
        EXPECT_EQ(enlaces::normalizar_url(entrada), salida);
    }
    // The no-break space counts as blank too, although it is two bytes in UTF-8.
    for (const char *vacia : {"", "   ", "\u00a0\t\n"})
        EXPECT_EQ(error_de([&] { enlaces::normalizar_url(vacia); }),
                  "la dirección del enlace está vacía");
}

TEST(Enlaces, CrearEscribeLaAnotacionYLaLee) {
    auto base = prueba::pdf_de_prueba({.paginas = 3});
    // The corners come in the wrong order and with three decimals, to show that /Rect is sorted
    // and rounded to two.
    auto nuevo = enlaces::crear(base, 1, {100.256f, 50, 20, 10}, url("ejemplo.es"));
    auto pdf = comprobado(nuevo);
    auto a = anotacion(pdf, 1, 0);
    ASSERT_TRUE(a.isIndirect());
    EXPECT_EQ(a.getKey("/Rect").unparse(), "[ 20 10 100.26 50 ]");
    EXPECT_EQ(a.getKey("/Border").unparse(), "[ 0 0 0 ]");
    EXPECT_EQ(a.getKey("/F").getIntValue(), 4);
    EXPECT_EQ(a.getKey("/H").getName(), "/I");
    // /P must name the page that holds the link; identities are compared, not contents.
    EXPECT_EQ(a.getKey("/P").getObjGen(), pag(pdf.qpdf(), 1).getObjGen());
    // Only the shape of the name is fixed; its two numbers may differ between runs.
    EXPECT_TRUE(std::regex_match(a.getKey("/NM").getUTF8Value(),
                                 std::regex("plumara-enlace-[0-9]+-[0-9]+")));
    EXPECT_EQ(a.getKey("/A").getKey("/URI").getStringValue(), "https://ejemplo.es");
    auto lista = enlaces::listar(nuevo, 1);
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0].destino, url("https://ejemplo.es"));

    // Page targets: /XYZ with a top, /Fit without.
    auto con_arriba = enlaces::crear(base, 0, {0, 0, 10, 10}, pagina(2, 700));
    comprobado(con_arriba);
    EXPECT_EQ(enlaces::listar(con_arriba, 0)[0].destino, pagina(2, 700));
    auto sin_arriba = enlaces::crear(base, 0, {0, 0, 10, 10}, pagina(2));
    EXPECT_EQ(enlaces::listar(sin_arriba, 0)[0].destino, pagina(2));
    auto doc = DocumentoObjetos::leer(con_arriba);
    // Page targets are written as a /GoTo style array under /A, not as /Dest. The nulls for left
    // and zoom leave the reader's current values as they are; only the top is given.
    auto dest = anotacion(doc, 0, 0).getKey("/A").getKey("/D");
    EXPECT_EQ(dest.getArrayItem(1).getName(), "/XYZ");
    EXPECT_TRUE(dest.getArrayItem(2).isNull());
    EXPECT_EQ(dest.getArrayItem(3).getNumericValue(), 700);
    EXPECT_TRUE(dest.getArrayItem(4).isNull());
}

TEST(Enlaces, CrearRechazaRectangulosYDestinosMalos) {
    auto base = prueba::pdf_de_prueba({.paginas = 2});
    const float inf = INFINITY, nan = NAN;
    struct Caso {
        std::array<float, 4> caja;
        Destino destino;
        uint32_t pagina;
        std::string error;
    };
    // Exactly 2 points a side is accepted, and 1.99 is not. {10, 10, 8, 0} measures 2 by 10 once
    // its corners are sorted, so sorting must come before measuring. NaN and infinity get their
    // own message. A missing target page and a missing page for the link share the same wording,
    // counted from 1.
    const Caso casos[] = {
        {{0, 0, 2, 2}, url("a.es"), 0, ""},
        {{10, 10, 8, 0}, url("a.es"), 0, ""},
        {{0, 0, 1.99f, 10}, url("a.es"), 0, "el rectángulo del enlace es demasiado pequeño"},
        {{0, 0, 10, 1}, url("a.es"), 0, "el rectángulo del enlace es demasiado pequeño"},
        {{0, nan, 10, 10}, url("a.es"), 0, "el rectángulo del enlace no es válido"},
        {{0, 0, inf, 10}, url("a.es"), 0, "el rectángulo del enlace no es válido"},
        {{0, 0, 10, 10}, url("  "), 0, "la dirección del enlace está vacía"},
        {{0, 0, 10, 10}, otro("x"), 0, "ese tipo de destino no se puede asignar desde Plumara"},
        {{0, 0, 10, 10}, pagina(2), 0, "el documento tiene 2 páginas; no existe la 3"},
        {{0, 0, 10, 10}, url("a.es"), 5, "el documento tiene 2 páginas; no existe la 6"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.error);
        // Declared outside the lambda so that the cases without an error can have their result
        // checked afterwards.
        Bytes nuevo;
        EXPECT_EQ(error_de([&] { nuevo = enlaces::crear(base, c.pagina, c.caja, c.destino); }),
                  c.error);
        if (c.error.empty()) {
            EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        }
    }
    // The file needs a password to open and crear is given none, so it must throw; the wording is
    // left open.
    auto protegido = prueba::con_qpdf(base, {"--encrypt", "u", "o", "256", "--"});
    EXPECT_NE(error_de([&] { enlaces::crear(protegido, 0, {0, 0, 10, 10}, url("a.es")); }), "");
}

TEST(Enlaces, CrearRespetaLaFormaDeAnnots) {
    // /Annots as a reference to an array: the reference stays and the array grows.
    auto ref = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        // The array is an object of its own, which other places could also refer to, so the new
        // link has to be added inside it and not to a copy in the page.
        auto a = q.makeIndirectObject(QPDFObjectHandle::parse("[]"));
        a.appendItem(q.makeIndirectObject(objeto(q, enlace("/Dest [{P1} /Fit]"))));
        pag(q, 0).replaceKey("/Annots", a);
    });
    auto nuevo = enlaces::crear(ref, 0, {0, 0, 30, 30}, url("b.es"));
    auto pdf = comprobado(nuevo);
    auto annots = pag(pdf.qpdf(), 0).getKey("/Annots");
    EXPECT_TRUE(annots.isIndirect());
    EXPECT_EQ(annots.getArrayNItems(), 2);
    EXPECT_EQ(enlaces::listar(nuevo, 0).size(), 2u);
    // A reference to something else is refused; a direct non-array is replaced.
    auto malo = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        pag(q, 0).replaceKey("/Annots", q.makeIndirectObject(QPDFObjectHandle::newInteger(3)));
    });
    // Comparing rfind with 0 asks only that the message begins this way; what follows the colon is
    // left free.
    EXPECT_EQ(error_de([&] {
                  enlaces::crear(malo, 0, {0, 0, 30, 30}, url("b.es"));
              }).rfind("/Annots no es un array: ", 0),
              0u);
    auto directo = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        pag(q, 0).replaceKey("/Annots", QPDFObjectHandle::newInteger(3));
    });
    EXPECT_EQ(enlaces::listar(enlaces::crear(directo, 0, {0, 0, 30, 30}, url("b.es")), 0).size(),
              1u);
}

TEST(Enlaces, ModificarRectanguloODestino) {
    // A direct annotation has to be changed inside its array and an indirect one as its own
    // object, so each check runs on both forms.
    for (bool directo : {false, true}) {
        SCOPED_TRACE(directo ? "directo" : "referencia");
        std::string e = enlace("/Dest [{P2} /Fit] /QuadPoints [0 0 1 1 2 2 3 3]");
        // The /Text entry comes first so that link 0 sits at position 1 of the array; mixing up
        // the two counts would change the wrong annotation.
        auto base = con_anotaciones(
            2, {"<< /Subtype /Text /Rect [0 0 1 1] >>", directo ? "directo:" + e : e});
        // Only the rectangle: the target stays, /QuadPoints goes.
        auto caja =
            enlaces::modificar(base, 0, 0, std::array<float, 4>{200, 300, 100, 250}, std::nullopt);
        auto pdf = comprobado(caja);
        auto a = anotacion(pdf, 0, 1);
        // The edit must not turn a direct annotation into a reference or the other way round.
        EXPECT_EQ(a.isIndirect(), !directo);
        // /QuadPoints describes the active area inside the old rectangle and would no longer fit
        // once that moves.
        EXPECT_FALSE(a.hasKey("/QuadPoints"));
        EXPECT_TRUE(a.hasKey("/Dest"));
        auto l = enlaces::listar(caja, 0);
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].caja, (std::array<float, 4>{100, 250, 200, 300}));
        EXPECT_EQ(l[0].destino, pagina(1));
        // Only the target: /Dest goes, /A comes, the rectangle stays.
        auto destino = enlaces::modificar(base, 0, 0, std::nullopt, url("c.es"));
        auto pdf2 = comprobado(destino);
        // A link may not have both /Dest and /A, so the old target has to go when the new action
        // is written.
        EXPECT_FALSE(anotacion(pdf2, 0, 1).hasKey("/Dest"));
        l = enlaces::listar(destino, 0);
        EXPECT_EQ(l[0].destino, url("https://c.es"));
        EXPECT_EQ(l[0].caja, (std::array<float, 4>{10, 10, 100, 40}));
        // Neither: the link stays as it was.
        auto nada = enlaces::modificar(base, 0, 0, std::nullopt, std::nullopt);
        EXPECT_EQ(enlaces::listar(nada, 0)[0].destino, pagina(1));
        // An Otro target fails before the rectangle is looked at.
        EXPECT_EQ(error_de([&] {
                      // The 1 by 1 rectangle is invalid as well, so the message shows which check
                      // runs first; the next call, with the same rectangle and no target, gets the
                      // size error.
                      enlaces::modificar(base, 0, 0, std::array<float, 4>{0, 0, 1, 1}, otro("x"));
                  }),
                  "ese tipo de destino no se puede asignar desde Plumara");
        EXPECT_EQ(
            error_de([&] {
                enlaces::modificar(base, 0, 0, std::array<float, 4>{0, 0, 1, 1}, std::nullopt);
            }),
            "el rectángulo del enlace es demasiado pequeño");
        // The page has two annotations but one link, so index 1 is out of range even though the
        // array has a position 1.
        EXPECT_EQ(error_de([&] { enlaces::modificar(base, 0, 1, std::nullopt, url("a")); }),
                  "la página tiene 1 enlaces; no existe el 1");
    }
}

TEST(Enlaces, BorrarQuitaElObjetoSiNadieLoUsa) {
    // Two links are indirect objects and the third is written inside the array, so the object
    // count starts at two and the list at three.
    auto base = con_anotaciones(2, {enlace("/Dest [{P1} /Fit]"), enlace("/Dest [{P2} /Fit]"),
                                    "directo:" + enlace("/A << /S /URI /URI (x) >>")});
    auto sin_primero = enlaces::borrar(base, 0, 0);
    auto pdf = comprobado(sin_primero);
    // Only the second link remains as an object: the first was removed from the file, not just
    // from the page's list.
    EXPECT_EQ(objetos_enlace(pdf), 1u);
    auto l = enlaces::listar(sin_primero, 0);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].destino, pagina(1)); // the link that had index 1 now has index 0
    EXPECT_EQ(l[1].destino, url("x"));
    // A direct link has no object of its own; taking its entry out of the array is the whole
    // deletion.
    auto sin_directo = enlaces::borrar(base, 0, 2);
    EXPECT_EQ(enlaces::listar(sin_directo, 0).size(), 2u);
    EXPECT_EQ(error_de([&] { enlaces::borrar(base, 0, 3); }),
              "la página tiene 3 enlaces; no existe el 3");

    // A link that page 2 also lists survives being removed from page 1.
    auto compartido = prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 2}), [](QPDF &q) {
        // Both pages point to the same object, so deleting it outright would leave page 2 with a
        // dangling reference.
        auto a = q.makeIndirectObject(objeto(q, enlace("/Dest [{P1} /Fit]")));
        auto paginas = q.getAllPages();
        paginas[0].replaceKey("/Annots", QPDFObjectHandle::newArray({a}));
        paginas[1].replaceKey("/Annots", QPDFObjectHandle::newArray({a}));
    });
    auto borrado = enlaces::borrar(compartido, 0, 0);
    auto pdf2 = comprobado(borrado);
    // The object stays because page 2 still refers to it, while page 1 no longer lists it.
    EXPECT_EQ(objetos_enlace(pdf2), 1u);
    EXPECT_TRUE(enlaces::listar(borrado, 0).empty());
    EXPECT_EQ(enlaces::listar(borrado, 1).size(), 1u);
}

TEST(Enlaces, ReferenciaAEnCualquierProfundidad) {
    auto q = QPDF::create();
    q->emptyPDF();
    auto objetivo = q->makeIndirectObject(QPDFObjectHandle::newInteger(1));
    auto id = objetivo.getObjGen();
    // The reference lies three levels down, array in dictionary in array, so a search of the top
    // level alone would miss it.
    auto anidado = QPDFObjectHandle::newArray({QPDFObjectHandle::newDictionary(
        {{"/A", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0), objetivo})}})});
    EXPECT_TRUE(enlaces::referencia_a(anidado, id));
    EXPECT_FALSE(enlaces::referencia_a(QPDFObjectHandle::parse("[1 [2 << /X 3 >>]]"), id));
    // References are not followed into the objects they name.
    auto puente = q->makeIndirectObject(QPDFObjectHandle::newArray({objetivo}));
    // puente does contain the reference, but it is a separate object; the search sees only that
    // the array names puente, not what puente holds.
    EXPECT_FALSE(enlaces::referencia_a(QPDFObjectHandle::newArray({puente}), id));
    // A stream's references live in its dictionary, so the search has to look there.
    auto flujo = QPDFObjectHandle::newStream(q.get(), "datos");
    flujo.getDict().replaceKey("/Ref", objetivo);
    EXPECT_TRUE(enlaces::referencia_a(flujo, id));
    // A nesting deeper than any walk goes counts as a reference: the object is kept.
    auto hondo = QPDFObjectHandle::newArray();
    // Nothing in this nest refers to the object, so a true result can come only from passing the
    // depth limit.
    for (int i = 0; i < PROFUNDIDAD_MAXIMA + 5; ++i)
        hondo = QPDFObjectHandle::newArray({hondo});
    EXPECT_TRUE(enlaces::referencia_a(hondo, id));
}

} // namespace prueba_enlaces
