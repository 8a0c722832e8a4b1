/*
 * Checks the annotation engine from both ends: PDF bytes with hand-written dictionaries go through
 * its readers, and annotations built in memory go through its drawing, writing, editing, moving,
 * deleting and flattening calls. Each editing call takes whole document bytes and returns new
 * ones, so a test chains steps by feeding one result into the next and then inspects the bytes
 * with qpdf, PDFium, pdftoppm or the engine's own listing. Small builders make the input pages,
 * and a shared table of sample annotations drives both the writing and the flattening checks.
 * Expected strings and numbers are exact, so a change in rounding, margins or operator order shows
 * up here first.
 */
#include "anotaciones_prueba.h"
#include "motor/anotaciones.h"
#include "motor/documento.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sys/resource.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace prueba_anotaciones {

using namespace plumara_core;
using namespace plumara_core::anotaciones;
using prueba::Bytes;
using prueba::error_de;
using prueba::Leido;
using prueba::reales;

namespace {

namespace geo = anotaciones::geometria;

// A one-page document whose /Annots holds the given dictionaries, in order, each an indirect
// object; "@k" in a dictionary stands for a reference to the k-th (from 0).
Bytes con_anotaciones(const std::vector<std::string> &dics, int paginas = 1) {
    // Works in two passes, because a dictionary may refer to one that comes later, as a note does
    // to its popup. The first pass reserves an object number per entry, the second parses the text
    // with those numbers filled in.
    return prueba::con_objetos(prueba::pdf_de_prueba({.paginas = paginas}), [&](QPDF &q) {
        auto pagina = q.getAllPages().at(0);
        std::vector<QPDFObjGen> refs;
        // Null placeholders only reserve the numbers; replaceObject swaps the real value in below
        // without changing the reference.
        for (size_t i = 0; i < dics.size(); ++i)
            refs.push_back(q.makeIndirectObject(QPDFObjectHandle::newNull()).getObjGen());
        auto annots = QPDFObjectHandle::newArray();
        for (size_t i = 0; i < dics.size(); ++i) {
            std::string t = dics[i];
            // The word boundary in the pattern stops "@1" from matching inside "@10". An index
            // outside the list, such as "@99" among ten entries, matches no pass and stays as
            // literal text, which is how a test plants a broken entry.
            for (size_t k = refs.size(); k-- > 0;)
                t = std::regex_replace(t, std::regex("@" + std::to_string(k) + "\\b"),
                                       std::to_string(refs[k].getObj()) + " " +
                                           std::to_string(refs[k].getGen()) + " R");
            // An entry need not be a dictionary: "128" or "5" becomes an integer object that still
            // gets a slot in /Annots, and other entries can point at it.
            q.replaceObject(refs[i], QPDFObjectHandle::parse(&q, t));
            annots.appendItem(q.getObject(refs[i]));
        }
        pagina.replaceKey("/Annots", annots);
    });
}

// The first annotation read from a one-dictionary document.
Anotacion leida(const std::string &dic) {
    // A count other than one is reported with the dictionary text but doesn't stop the test. The
    // default annotation returned for an empty list keeps the caller's checks from indexing an
    // empty vector.
    auto lista = listar(con_anotaciones({dic}));
    EXPECT_EQ(lista.size(), 1u) << dic;
    return lista.empty() ? Anotacion{} : lista[0];
}

// Gives only the operators of the appearance stream, so that tests can compare them as text. Tests
// that also need the resources call apariencia directly.
std::string ap(const Anotacion &a) {
    auto m = capas::Medidor::nuevo(pdfium());
    return apariencia(a, m).contenido;
}

// A size of 0 means that no size was chosen: both the drawing and the /DA string then use 11
// points, as the tests below check.
Anotacion texto_libre_nueva(Tipo t, Rect r, std::string texto, float tamano = 0) {
    return Anotacion::nueva(0, t, geo::Texto{std::move(texto), tamano, std::nullopt}, r, "Ana");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Model and JSON

TEST(Anotaciones, NuevaDaLosValoresDeCadaTipo) {
    // Holds just the defaults that vary by kind. Width 1.5 and the continuous style are common to
    // the kinds in the table and are checked once in the loop.
    struct Caso {
        Tipo tipo;
        Color color;
        float opacidad;
        std::array<Extremo, 2> extremos;
    };
    // The arrow sits at the first end for a callout and at the second for an arrow: a callout's
    // leader starts at the tip, while an arrow's segment finishes there.
    const auto N = Extremo::Ninguno, F = Extremo::FlechaAbierta;
    const Caso casos[] = {{Tipo::Resaltado, {1, 0.85f, 0.2f}, 0.6f, {N, N}},
                          {Tipo::Nota, {1, 0.82f, 0.25f}, 1, {N, N}},
                          {Tipo::Sello, {0.75f, 0.1f, 0.1f}, 1, {N, N}},
                          {Tipo::Tachado, {0.85f, 0.1f, 0.1f}, 1, {N, N}},
                          {Tipo::Subrayado, {0.15f, 0.4f, 0.9f}, 1, {N, N}},
                          {Tipo::Ondulado, {0.15f, 0.4f, 0.9f}, 1, {N, N}},
                          {Tipo::Llamada, {0.85f, 0.1f, 0.1f}, 1, {F, N}},
                          {Tipo::Flecha, {0.85f, 0.1f, 0.1f}, 1, {N, F}},
                          {Tipo::Linea, {0.85f, 0.1f, 0.1f}, 1, {N, N}}};
    for (const auto &c : casos) {
        SCOPED_TRACE(nombre(c.tipo));
        // The same rectangle geometry is given to kinds that can't draw it, such as a line.
        // Building accepts that; the mismatch is refused only when the appearance is made, as
        // GeometriaNoValida checks.
        auto a = Anotacion::nueva(2, c.tipo, geo::Rectangulo{}, {30, 40, 10, 20}, "Ana");
        EXPECT_EQ(a.color, c.color);
        EXPECT_EQ(a.opacidad, c.opacidad);
        EXPECT_EQ(a.extremos, c.extremos);
        EXPECT_EQ(a.grosor, 1.5f);
        EXPECT_EQ(a.estilo, Estilo::Continuo);
        // The corners are deliberately swapped. Building keeps them as given, whereas reading
        // /Rect from a file sorts them, so [300 200 100 100] is read as 100, 100, 300, 200.
        EXPECT_EQ(a.rect, (Rect{30, 40, 10, 20})); // not normalised
        EXPECT_TRUE(a.id.empty());
        EXPECT_EQ(a.pagina, 2u);
    }
}

// Matching is case-sensitive and takes whole names. An unknown or empty name counts as no line end
// instead of raising an error, so one odd name in a file can't make an annotation unreadable.
TEST(Anotaciones, ExtremoDePdfSoloConElNombreExacto) {
    const std::pair<const char *, Extremo> casos[] = {{"OpenArrow", Extremo::FlechaAbierta},
                                                      {"RClosedArrow", Extremo::FlechaCerradaInv},
                                                      {"Slash", Extremo::Barra},
                                                      {"None", Extremo::Ninguno},
                                                      {"openarrow", Extremo::Ninguno},
                                                      {"Arrow", Extremo::Ninguno},
                                                      {"", Extremo::Ninguno}};
    for (const auto &[n, e] : casos)
        EXPECT_EQ(extremo_de_pdf(n), e) << n;
}

// The order below is not alphabetical, so the JSON type has to keep insertion order; one that
// sorts its keys would put "asunto" first and fail.
TEST(Anotaciones, JsonConLasVeinteClavesEnOrdenYNulos) {
    auto a = texto_libre_nueva(Tipo::CuadroTexto, {10, 20, 30.5f, 40}, "hola");
    auto j = anotacion_a_json(a);
    std::vector<std::string> claves;
    for (auto it = j.begin(); it != j.end(); ++it)
        claves.push_back(it.key());
    EXPECT_EQ(claves, (std::vector<std::string>{
                          "id",      "pagina",     "tipo",      "rect",      "color",
                          "relleno", "opacidad",   "grosor",    "autor",     "contenido",
                          "asunto",  "fecha",      "bloqueada", "geometria", "responde_a",
                          "estado",  "respuestas", "estilo",    "extremos",  "intencion"}));
    // Absent optional values are written as null, not left out, which keeps the set of keys the
    // same for each annotation.
    for (const char *k : {"asunto", "fecha", "responde_a", "estado", "intencion", "relleno"})
        EXPECT_TRUE(j[k].is_null()) << k;
    EXPECT_EQ(j["respuestas"], Json::array());
    // Shortest 32-bit forms: 0.85f is not written as 0.8500000238418579.
    EXPECT_EQ(j["color"].dump(), "[0.85,0.1,0.1]");
    // Whole numbers keep their ".0", so a reader sees a coordinate as a decimal even when it has
    // no fraction.
    EXPECT_EQ(j["rect"].dump(), "[10.0,20.0,30.5,40.0]");
    EXPECT_EQ(j["geometria"].dump(), R"({"Texto":{"texto":"hola","tamano":0.0,"llamada":null}})");
    EXPECT_EQ(j["extremos"].dump(), R"(["Ninguno","Ninguno"])");

    // A geometry without data is written as its bare name, while one with data is an object
    // holding a single key, as with "Texto" above.
    a.geometria = geo::Rectangulo{};
    // JSON has no way to write NaN, so a value that isn't finite becomes null and the output still
    // parses.
    a.opacidad = std::nanf("");
    j = anotacion_a_json(a);
    EXPECT_EQ(j["geometria"], "Rectangulo");
    EXPECT_TRUE(j["opacidad"].is_null());
}

TEST(Anotaciones, LeerCambios) {
    // Errors are matched as fragments because the full message may carry more text around them.
    struct Caso {
        const char *json;
        std::string error; // "" when it reads
    };
    // Changes come either as an object, where unknown keys are ignored, or as an array of exactly
    // eleven values in field order; the ten-value array is refused. An enum value can be written
    // "Nube" or {"Nube": null}. The flag sin_relleno must be a boolean and refuses null, unlike
    // the optional fields. The number 1e300 is a finite double but doesn't fit a 32-bit float, so
    // it is refused as not finite.
    const Caso casos[] = {
        {R"({})", ""},
        {R"({"grosor": 2, "otra": 1})", ""},
        {R"({"estilo": "nube"})", "unknown variant `nube`"},
        {R"({"estilo": {"Nube": null}})", ""},
        {R"({"sin_relleno": null})", "expected a boolean"},
        {R"({"opacidad": 1e300})", "expected a finite number"},
        {R"([null,null,false,null,null,null,null,null,null,null])", "invalid length 10"},
        {R"([null,null,true,null,null,"Nube",["Ninguno",{"Barra":null}],null," ",null,null])", ""},
        {R"({"extremos": ["Ninguno"]})", "invalid length 1"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.json);
        // The helper gives an empty string when the call throws nothing, so "" in the table means
        // that the text was read.
        auto e = error_de([&] { leer_cambios(Json::parse(c.json)); });
        if (c.error.empty())
            EXPECT_EQ(e, "");
        else
            EXPECT_NE(e.find(c.error), std::string::npos) << e;
    }
    // Nothing given means nothing changed: the optional fields stay empty and the fill-removal
    // flag starts as false.
    auto vacio = leer_cambios(Json::parse("{}"));
    EXPECT_FALSE(vacio.sin_relleno);
    EXPECT_FALSE(vacio.color || vacio.grosor || vacio.estilo || vacio.autor);
    auto dos = leer_cambios(Json::parse(R"({"grosor": 2, "grosor": 3})"));
    EXPECT_EQ(dos.grosor, 3.0f); // a key written twice counts with its last value
    auto arr = leer_cambios(Json::parse(
        R"([null,null,true,null,null,"Nube",["Ninguno",{"Barra":null}],null," ",null,null])"));
    // In the array form the third value is sin_relleno, the sixth the style and the seventh the
    // pair of ends. Reordering the fields of the struct's reader would silently shift these
    // meanings.
    EXPECT_TRUE(arr.sin_relleno);
    EXPECT_EQ(arr.estilo, Estilo::Nube);
    EXPECT_EQ(arr.extremos, (std::array<Extremo, 2>{Extremo::Ninguno, Extremo::Barra}));
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST(Anotaciones, LeerCadaClaveDelDiccionario) {
    // Each case puts one or two odd keys into an otherwise minimal annotation, so a failure points
    // at the reader of that key. The checks also fix the fallbacks for malformed values: the
    // annotation stays listed, with a default in place of the value.
    const std::string base = "/Type /Annot /NM (a) ";
    struct Caso {
        std::string dic;
        std::function<void(const Anotacion &)> comprobar;
    };
    const Caso casos[] = {
        {"<< " + base + "/Subtype /Line /L [0 0 10 10] /LE [/None /OpenArrow] /Rect [0 0 9 9] >>",
         [](const Anotacion &a) {
             // PDF has one /Line subtype for both kinds. A name other than /None in /LE is what
             // makes it an arrow.
             EXPECT_EQ(a.tipo, Tipo::Flecha);
             EXPECT_EQ(a.extremos,
                       (std::array<Extremo, 2>{Extremo::Ninguno, Extremo::FlechaAbierta}));
         }},
        {"<< " + base + "/Subtype /Line /L [0 0 10 10] /LE [/None /None] >>",
         [](const Anotacion &a) { EXPECT_EQ(a.tipo, Tipo::Linea); }},
        {"<< " + base + "/Subtype /Line /L [0 0 10 10] /LE /OpenArrow >>",
         [](const Anotacion &a) {
             // A single name instead of a pair is enough to choose the arrow kind, but the two
             // ends are filled only from an array, so both stay at none.
             EXPECT_EQ(a.tipo, Tipo::Flecha);
             EXPECT_EQ(a.extremos, (std::array<Extremo, 2>{Extremo::Ninguno, Extremo::Ninguno}));
         }},
        {"<< " + base + "/Subtype /Line /L [0 0 10] >>",
         [](const Anotacion &a) {
             // Three numbers can't give two points. The geometry falls back to the plain rectangle
             // and the line is still listed.
             EXPECT_TRUE(std::holds_alternative<geo::Rectangulo>(a.geometria));
         }},
        {"<< " + base +
             "/Subtype /FreeText /IT /FreeTextCallout /Rect [100 100 300 200] /RD [50 10 0 0] "
             "/LE /Circle /CL [1 2 3 4 5] /DA (/Helv 12 Tf 0 g) >>",
         [](const Anotacion &a) {
             EXPECT_EQ(a.tipo, Tipo::Llamada);
             // For a callout, /RD holds the insets from /Rect to the text box: 100 + 50 = 150 on
             // the left, 100 + 10 = 110 at the bottom, and nothing off the right and top. Writing
             // does the reverse, which keeps a round trip stable.
             EXPECT_EQ(a.rect, (Rect{150, 110, 300, 200}));
             EXPECT_EQ(a.extremos[0], Extremo::Circulo);
             auto &t = std::get<geo::Texto>(a.geometria);
             EXPECT_EQ(t.tamano, 12);
             // Points are taken two numbers at a time, so the fifth number of /CL is dropped.
             EXPECT_EQ(t.llamada, (std::vector<Punto>{{1, 2}, {3, 4}}));
         }},
        {"<< " + base +
             "/Subtype /FreeText /IT /FreeText /Rect [100 100 300 200] /RD [50 10 0 0] "
             "/DA (/Helv x Tf) /CL [1 2 3] >>",
         [](const Anotacion &a) {
             EXPECT_EQ(a.tipo, Tipo::CuadroTexto);
             // Same /RD as the callout above, but a plain text box ignores it and keeps /Rect
             // whole.
             EXPECT_EQ(a.rect, (Rect{100, 100, 300, 200}));
             // The word before Tf isn't a number, so the size falls back to 11.
             EXPECT_EQ(std::get<geo::Texto>(a.geometria).tamano, 11);
             EXPECT_FALSE(std::get<geo::Texto>(a.geometria).llamada);
         }},
        {"<< " + base + "/Subtype /Square /Rect [300 200 100 100] /C [0.5] /IC [0.5] >>",
         [](const Anotacion &a) {
             EXPECT_EQ(a.rect, (Rect{100, 100, 300, 200}));
             // One component is a grey and is copied to red, green and blue. A one-number /IC is
             // not taken as a fill, though, so the two colour keys have different rules.
             EXPECT_EQ(a.color, (Color{0.5f, 0.5f, 0.5f}));
             EXPECT_FALSE(a.relleno);
         }},
        {"<< " + base + "/Subtype /Square /Rect [1 2 3] /C [0 0 0 1] /IC [1 0 0] >>",
         [](const Anotacion &a) {
             // A /Rect without four numbers reads as all zeros rather than making the annotation
             // disappear from the list.
             EXPECT_EQ(a.rect, (Rect{0, 0, 0, 0}));
             EXPECT_EQ(a.color, (Color{0, 0, 0}));
             EXPECT_EQ(a.relleno, (Color{1, 0, 0}));
         }},
        {"<< " + base + "/Subtype /Square /F 644 /BE << /S /C >> >>",
         [](const Anotacion &a) {
             // 644 is 512 + 128 + 4; the lock is the 128 bit. The next case, with only 4 (print),
             // is not locked.
             EXPECT_TRUE(a.bloqueada);
             // On a square, a cloudy /BE sets the style and leaves the kind alone. On a polygon
             // the same entry changes the kind and the style stays continuous, as checked below.
             EXPECT_EQ(a.estilo, Estilo::Nube);
             EXPECT_EQ(a.tipo, Tipo::Rectangulo);
         }},
        {"<< " + base + "/Subtype /Square /F 4 /BS << /W 3 /S /D >> >>",
         [](const Anotacion &a) {
             EXPECT_FALSE(a.bloqueada);
             EXPECT_EQ(a.estilo, Estilo::Discontinuo);
             EXPECT_EQ(a.grosor, 3);
         }},
        {"<< " + base + "/Subtype /Polygon /Vertices [0 0 10 0 10 10 7] /BE << /S /C >> >>",
         [](const Anotacion &a) {
             EXPECT_EQ(a.tipo, Tipo::Nube);
             EXPECT_EQ(a.estilo, Estilo::Continuo);
             // Seven numbers give three points; the last one has no partner.
             EXPECT_EQ(std::get<geo::Vertices>(a.geometria).puntos.size(), 3u);
         }},
        {"<< " + base + "/Subtype /Stamp /PlumaraSello (A) /Contents (B) /Name /Approved >>",
         [](const Anotacion &a) { EXPECT_EQ(std::get<geo::Sello>(a.geometria).texto, "A"); }},
        {"<< " + base + "/Subtype /Stamp /Contents (B) /Name /Approved >>",
         [](const Anotacion &a) { EXPECT_EQ(std::get<geo::Sello>(a.geometria).texto, "B"); }},
        {"<< " + base + "/Subtype /Stamp /Name /Approved /CA 0.5 /T (Eva) /Subj (S) /M (D:1) >>",
         [](const Anotacion &a) {
             // Stamp text is looked for in /PlumaraSello, then /Contents, then /Name, and the
             // first one present wins. The two cases above stop at the earlier keys.
             EXPECT_EQ(std::get<geo::Sello>(a.geometria).texto, "Approved");
             EXPECT_EQ(a.opacidad, 0.5f);
             EXPECT_EQ(a.autor, "Eva");
             EXPECT_EQ(a.asunto, "S");
             EXPECT_EQ(a.fecha, "D:1");
         }},
        {"<< " + base + "/Subtype /Highlight /QuadPoints [1 2 3 4 5 6 7 8 9 10] >>",
         [](const Anotacion &a) {
             // A quadrilateral takes eight numbers, so ten give one and the remaining two are
             // dropped.
             EXPECT_EQ(std::get<geo::Cuadrilateros>(a.geometria).cuadros.size(), 1u);
             // Without /CA and /BS a file's annotation reads as opacity 1 and width 1. These
             // differ from the defaults for a new highlight, 0.6 and 1.5, so reading must not
             // start from the values for new annotations.
             EXPECT_EQ(a.opacidad, 1);
             EXPECT_EQ(a.grosor, 1);
         }},
        {"<< " + base + "/Subtype /Ink /InkList [[1 2 3 4] 5 [6]] >>",
         [](const Anotacion &a) {
             auto &t = std::get<geo::Trazos>(a.geometria).trazos;
             // The number 5 and the one-number array [6] each yield an empty stroke instead of
             // being removed, so strokes keep their positions. The assertion leaves only this
             // lambda when it fails, which is enough to protect the indexing below.
             ASSERT_EQ(t.size(), 3u);
             EXPECT_EQ(t[0].size(), 2u);
             EXPECT_TRUE(t[1].empty());
             EXPECT_TRUE(t[2].empty());
         }},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.dic);
        c.comprobar(leida(c.dic));
    }
}

TEST(Anotaciones, BloqueoIndirectoYSinNombre) {
    // The second entry is the bare integer that /F refers to. It sits in /Annots as well, and
    // listing has to step over it, hence the list of one.
    auto pdf = con_anotaciones({"<< /Type /Annot /Subtype /Square /F @1 >>", "128"});
    Leido l(pdf);
    auto ref = l.anotaciones(0)[0].getObjGen();
    auto lista = listar(pdf);
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_FALSE(lista[0].bloqueada); // /F through a reference is not read
    // Without /NM the id is built from the object and generation numbers, "obj-12-0" for object 12
    // generation 0. Such an id finds its annotation only while the object keeps its number.
    auto id = "obj-" + std::to_string(ref.getObj()) + "-" + std::to_string(ref.getGen());
    EXPECT_EQ(lista[0].id, id);
    auto d = cargar_para_modificar(pdf);
    auto h = buscar(d.qpdf(), id);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->ref, ref);
}

// Only annotations that don't depend on another are listed at the top. Direct replies are nested
// one level deep, and a state is folded into its parent instead of appearing as a reply.
TEST(Anotaciones, ListarAnidaRespuestasYEstados) {
    auto pdf = con_anotaciones({
        "<< /Subtype /Text /NM (padre) /Popup @1 >>",
        "<< /Subtype /Popup /NM (pop) /Parent @0 >>",
        "<< /Subtype /Text /NM (r1) /IRT @0 >>",
        "<< /Subtype /Text /NM (r2) /IRT @2 >>",
        "<< /Subtype /Text /NM (e1) /IRT @0 /State (Accepted) >>",
        "<< /Subtype /Text /NM (e2) /IRT @0 /State (Rejected) >>",
        "<< /Subtype /StrikeOut /NM (grupo) /IRT @0 /RT /Group >>",
        "<< /Subtype /Text /NM (suelta) /State (Completed) >>",
        "@99",
        "<< /Subtype /Text /NM (tras) /IRT @1 >>",
    });
    auto lista = listar(pdf);
    std::vector<std::string> ids;
    for (const auto &a : lista)
        ids.push_back(a.id);
    // The popup, the group member, the reply to a reply, the broken entry and the reply to a popup
    // are all left out of the list.
    EXPECT_EQ(ids, (std::vector<std::string>{"padre", "suelta"}));
    ASSERT_EQ(lista[0].respuestas.size(), 1u);
    EXPECT_EQ(lista[0].respuestas[0].id, "r1");
    EXPECT_EQ(lista[0].respuestas[0].responde_a, "padre");
    // Two state annotations answer the same parent; the later one in /Annots wins, so array order
    // matters.
    EXPECT_EQ(lista[0].estado, "Rejected");
    // A /State without /IRT has no parent to apply to. The annotation is listed as an ordinary one
    // and its own state stays empty.
    EXPECT_FALSE(lista[1].estado);
    // Subordinates and annotations past a broken entry are still found.
    auto d = cargar_para_modificar(pdf);
    EXPECT_TRUE(buscar(d.qpdf(), "grupo"));
    EXPECT_TRUE(buscar(d.qpdf(), "tras"));
    EXPECT_TRUE(buscar(d.qpdf(), "pop"));
    EXPECT_FALSE(buscar(d.qpdf(), "nadie"));
}

TEST(Anotaciones, LectoresPequenos) {
    // Commas, semicolons and spaces all separate, and a piece that isn't a number is skipped
    // without affecting those after it.
    EXPECT_EQ(parse_nums("10,20; 30 ,x,40"), (std::vector<float>{10, 20, 30, 40}));
    EXPECT_TRUE(parse_nums("").empty());
    EXPECT_EQ(parse_nums("1e39 2"), (std::vector<float>{2})); // beyond a float: skipped
    EXPECT_EQ(pares(std::vector<float>{1, 2, 3}), (std::vector<Punto>{{1, 2}}));
    EXPECT_EQ(nums(QPDFObjectHandle::parse("[1 2.5 /x]")), (std::vector<float>{1, 2.5f}));
    EXPECT_EQ(nums(QPDFObjectHandle::parse("[1 99999999999999999999999999999999999999999.0]")),
              (std::vector<float>{1}));
    EXPECT_EQ(nums_nombres(QPDFObjectHandle::parse("[/A 1 /B]")),
              (std::vector<std::string>{"A", "B"}));
    // A lone name reads as a list of one, because /LE may be either a name or an array.
    EXPECT_EQ(nums_nombres(QPDFObjectHandle::parse("/A")), (std::vector<std::string>{"A"}));
}

// ---------------------------------------------------------------------------------------------
// Appearance streams

TEST(Anotaciones, LineaConFlechaLineaALinea) {
    // At width 2 the head reaches 9 points back and 4.5 to each side, so from the tip at 110, 20
    // its corners are 101, 24.5 and 101, 15.5. The dash is reset before the head, which keeps a
    // dashed line from getting a broken arrowhead.
    auto a = Anotacion::nueva(0, Tipo::Linea, geo::Segmento{{10, 20}, {110, 20}}, {}, "");
    a.color = {1, 0, 0};
    a.grosor = 2;
    a.extremos = {Extremo::Ninguno, Extremo::FlechaAbierta};
    EXPECT_EQ(ap(a), "q /GSa gs\n1 0 0 RG 2 w 1 J\n10 20 m 110 20 l S\n[] 0 d\n"
                     "101 24.5 m 110 20 l 101 15.5 l S\nQ\n");
}

TEST(Anotaciones, CuadroDeTextoLineaALinea) {
    // The frame is moved in by half the width, so its stroke stays inside the rectangle: 100 +
    // 0.5, and 200 - 1 = 199 wide. Text has a margin of 3, and the first baseline lies one font
    // size below it: 150 - 3 - 11 = 136. The text is black although the frame is blue.
    auto a = texto_libre_nueva(Tipo::CuadroTexto, {100, 100, 300, 150}, "Hola");
    a.color = {0, 0, 1};
    a.grosor = 1;
    EXPECT_EQ(ap(a), "q /GSa gs\n0 0 1 RG 1 w 100.5 100.5 199 49 re S\n[] 0 d\n"
                     "BT /Helv 11 Tf 0 0 0 rg\n1 0 0 1 103 136 Tm (Hola) Tj\nET\nQ\n");
}

TEST(Anotaciones, NubeYElipseLineaALinea) {
    // With radius 5 an arc spans 10 points, so each side gets one. The control points lie 6.5
    // outside the side, 1.3 times the radius, which makes the bulge.
    std::vector<Punto> cuadro{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_EQ(nube(cuadro, 5), "0 0 m 0 -6.5 10 -6.5 10 0 c 16.5 0 16.5 10 10 10 c 10 16.5 0 "
                               "16.5 0 10 c -6.5 10 -6.5 0 0 0 c h\n");
    // Four curves approximate the ellipse, with control points at 0.5523 of each radius: 10 +
    // 5.523 = 15.523 across and 5 + 2.761 = 7.761 up.
    EXPECT_EQ(elipse({0, 0, 20, 10}), "20 5 m 20 7.761 15.523 10 10 10 c 4.477 10 0 7.761 0 5 c "
                                      "0 2.239 4.477 0 10 0 c 15.523 0 20 2.239 20 5 c h\n");
    // No points still yields a valid closing operator, and the first point is never read.
    EXPECT_EQ(nube({}, 5), "h\n");
    // Arcs per edge of a 20 × 10 box at r = 5: 2, 1, 2, 1.
    std::vector<Punto> caja{{0, 0}, {20, 0}, {20, 10}, {0, 10}};
    auto s = nube(caja, 5);
    EXPECT_EQ(std::count(s.begin(), s.end(), 'c'), 6);
    // Ellipse clouds: 10 to 48 points.
    EXPECT_EQ(vertices_nube({0, 0, 100, 50}, 10, true).size(), 10u);
    // The number of points is held between 10 and 48. The lower bound also catches NaN, which
    // would otherwise reach a conversion to an integer.
    EXPECT_EQ(vertices_nube({0, 0, 400, 200}, 0, true).size(), 48u);
    EXPECT_EQ(vertices_nube({0, 0, 100, 100}, 0, true).size(), 16u);
    EXPECT_EQ(vertices_nube({0, 0, NAN, 100}, 0, true).size(), 10u);
    // A huge edge gets at most a thousand arcs; a zero radius too.
    auto larga = nube(std::vector<Punto>{{0, 0}, {3e38f, 0}}, 5);
    // Two points make two edges, there and back, each limited to a thousand arcs, hence 2000.
    EXPECT_LE(std::count(larga.begin(), larga.end(), 'c'), 2000);
    // A coordinate printed as "inf" is not a PDF number and would break the whole content stream,
    // so arithmetic near the float limit must not overflow here.
    EXPECT_EQ(larga.find("inf"), std::string::npos);
    EXPECT_LE(std::count(s.begin(), s.end(), 'c'), 2000);
}

// The arguments are the line width, the kind of end, the tip, the other point of the line and the
// fill. The direction of the head comes from the last two points.
TEST(Anotaciones, ExtremosDeLinea) {
    EXPECT_EQ(extremo_ap(1, Extremo::Ninguno, {0, 0}, {1, 0}, std::nullopt), "");
    auto cerrada = extremo_ap(1, Extremo::FlechaCerrada, {100, 0}, {0, 0}, Color{1, 0, 0});
    EXPECT_EQ(cerrada.rfind("1 0 0 rg\n", 0), 0u);
    // With a fill the closed head is filled and stroked by "b"; without one, as in the next check,
    // it is only stroked, by "s".
    EXPECT_EQ(cerrada.substr(cerrada.size() - 4), "h b\n");
    auto abierta = extremo_ap(1, Extremo::FlechaCerrada, {100, 0}, {0, 0}, std::nullopt);
    EXPECT_EQ(abierta, "93 3.5 m 100 0 l 93 -3.5 l h s\n"); // L = 7 at width 1
    // At width 1 the head length is 7 and the circle's radius 2.45, which is 0.35 of it, so the
    // box runs from 97.55 to 102.45 around the tip.
    EXPECT_EQ(extremo_ap(1, Extremo::Circulo, {100, 100}, {0, 100}, std::nullopt),
              elipse({97.55f, 97.55f, 102.45f, 102.45f}) + "s\n");
    // Tip and other point together: everything collapses onto the tip, nothing fails.
    for (int e = 1; e < 10; ++e)
        EXPECT_EQ(extremo_ap(2, static_cast<Extremo>(e), {5, 5}, {5, 5}, std::nullopt).find("nan"),
                  std::string::npos);
}

TEST(Anotaciones, MarcoOpacidadYGuiones) {
    auto m = capas::Medidor::nuevo(pdfium());
    // Rectangles and ellipses are drawn from the annotation's rect, so a segment geometry is
    // accepted here, unlike for a line or a polygon.
    auto rect = Anotacion::nueva(0, Tipo::Rectangulo, geo::Segmento{}, {0, 0, 50, 50}, "");
    struct Caso {
        Tipo tipo;
        Geometria g;
        Estilo estilo;
        float grosor;
        std::string guion; // "" when no dash operator is written
    };
    // Corners go in the order PDF writers use: top left, top right, bottom left, bottom right. The
    // order is not around the outline.
    geo::Cuadrilateros q{{{0, 10, 10, 10, 0, 0, 10, 0}}};
    // The dash grows with the width but never falls below [4 3], so width 0 still shows dashes;
    // width 3 gives twice the pattern of width 1.5. Text markup, icons and typewriter text ignore
    // the dashed style.
    const Caso casos[] = {
        {Tipo::Rectangulo, geo::Segmento{}, Estilo::Discontinuo, 0, "[4 3] 0 d\n"},
        {Tipo::Rectangulo, geo::Rectangulo{}, Estilo::Discontinuo, 1.5f, "[4 3] 0 d\n"},
        {Tipo::Elipse, geo::Rectangulo{}, Estilo::Discontinuo, 3, "[8 6] 0 d\n"},
        {Tipo::Resaltado, q, Estilo::Discontinuo, 3, ""},
        {Tipo::Nota, geo::Rectangulo{}, Estilo::Discontinuo, 3, ""},
        {Tipo::Insercion, geo::Rectangulo{}, Estilo::Discontinuo, 3, ""},
        {Tipo::Subrayado, q, Estilo::Discontinuo, 3, ""},
        {Tipo::Maquina, geo::Texto{"x", 0, {}}, Estilo::Discontinuo, 3, ""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(nombre(c.tipo));
        auto a = Anotacion::nueva(0, c.tipo, c.g, {0, 0, 50, 50}, "");
        a.estilo = c.estilo;
        a.grosor = c.grosor;
        auto s = apariencia(a, m).contenido;
        // Each appearance is wrapped in q and Q with the opacity state set first, so what it
        // changes can't leak into the drawing that follows.
        EXPECT_EQ(s.rfind("q /GSa gs\n", 0), 0u);
        EXPECT_EQ(s.substr(s.size() - 2), "Q\n");
        // The two searches can agree only when neither finds anything, because in "[] 0 d" the
        // part " d" starts four characters in. This therefore says that no dash operator is
        // written, not even a reset.
        if (c.guion.empty())
            EXPECT_EQ(s.find(" d\n"), s.find("[] 0 d\n")) << s;
        else
            EXPECT_EQ(s.substr(10, c.guion.size()), c.guion);
    }
    struct Opacidad {
        Tipo tipo;
        float valor, escrito;
        bool multiplica;
    };
    // Opacity is held between 0 and 1, and NaN counts as 0. It goes to both /ca and /CA, since
    // fills and strokes read separate keys. Only the highlight adds a blend mode, which lets the
    // text beneath show through.
    for (auto o :
         {Opacidad{Tipo::Resaltado, 1.7f, 1, true}, Opacidad{Tipo::Rectangulo, -0.2f, 0, false},
          Opacidad{Tipo::Rectangulo, NAN, 0, false}}) {
        auto a = Anotacion::nueva(0, o.tipo, q, {0, 0, 50, 50}, "");
        a.opacidad = o.valor;
        auto gs = apariencia(a, m).recursos.getKey("/ExtGState").getKey("/GSa");
        EXPECT_EQ(gs.getKey("/ca").getNumericValue(), o.escrito);
        EXPECT_EQ(gs.getKey("/CA").getNumericValue(), o.escrito);
        EXPECT_EQ(gs.hasKey("/BM"), o.multiplica);
    }
    // Negative width draws at 0; a cloudy rectangle with fill has no "re" and ends with "B".
    rect.grosor = -3;
    EXPECT_NE(apariencia(rect, m).contenido.find(" 0 w "), std::string::npos);
    // A cloud can't be drawn with the rectangle operator, so the outline becomes a path of arcs,
    // and "B" fills and strokes it in one step.
    rect.estilo = Estilo::Nube;
    rect.relleno = Color{0, 1, 0};
    auto nublado = apariencia(rect, m).contenido;
    EXPECT_EQ(nublado.find(" re "), std::string::npos);
    EXPECT_EQ(nublado.substr(nublado.size() - 4), "B\nQ\n");
}

// Kinds that draw from their geometry refuse one they can't use. The message spells the geometry
// out with its values and the kind's name, so both spellings are part of what callers may see.
TEST(Anotaciones, GeometriaNoValida) {
    auto m = capas::Medidor::nuevo(pdfium());
    struct Caso {
        Tipo tipo;
        Geometria g;
        std::string error;
    };
    const Caso casos[] = {
        {Tipo::Linea, geo::Rectangulo{}, "geometría Rectangulo no válida para Linea"},
        {Tipo::Poligono, geo::Vertices{{{10, 20}}},
         "geometría Vertices([[10.0, 20.0]]) no válida para Poligono"},
        {Tipo::Resaltado, geo::Segmento{{10, 20}, {30, 40}},
         "geometría Segmento { inicio: [10.0, 20.0], fin: [30.0, 40.0] } no válida para "
         "Resaltado"},
        {Tipo::Sello, geo::Texto{"a", 2.5f, {}},
         "geometría Texto { texto: \"a\", tamano: 2.5, llamada: None } no válida para Sello"},
    };
    for (const auto &c : casos) {
        auto a = Anotacion::nueva(0, c.tipo, c.g, {0, 0, 10, 10}, "");
        EXPECT_EQ(error_de([&] { apariencia(a, m); }), c.error);
    }
    // Two points are the least a polygon accepts; the one-point case above is refused. The result
    // is a line closed back onto itself.
    auto dos = Anotacion::nueva(0, Tipo::Poligono, geo::Vertices{{{0, 0}, {5, 5}}}, {}, "");
    EXPECT_NE(apariencia(dos, m).contenido.find("0 0 m 5 5 l h S\n"), std::string::npos);
}

TEST(Anotaciones, TrazosYOndas) {
    auto m = capas::Medidor::nuevo(pdfium());
    // A stroke of a single point gets a segment 0.1 long, because a path with only a starting
    // point paints nothing. The empty stroke beside it must not raise an error.
    auto tinta = Anotacion::nueva(0, Tipo::Dibujo, geo::Trazos{{{{5, 5}}, {}}}, {}, "");
    EXPECT_NE(apariencia(tinta, m).contenido.find("5 5 m 5.1 5 l S\n"), std::string::npos);
    // The bottom edge runs from 20 back to 10, so the wave is past its end before the first step
    // and only the starting point is written. The quad is 12 high, which gives the width 12 / 14 =
    // 0.857 and the baseline 0.06 × 12 = 0.72.
    auto onda = Anotacion::nueva(0, Tipo::Ondulado,
                                 geo::Cuadrilateros{{{0, 12, 10, 12, 20, 0, 10, 0}}}, {}, "");
    auto s = apariencia(onda, m).contenido;
    EXPECT_NE(s.find("0.857 w\n20 0.72 m S\n"), std::string::npos) << s;
    // Huge coordinates: the wave ends (x + step == x in floats) and stays bounded.
    onda.geometria = geo::Cuadrilateros{{{0, 12, 0, 12, 1e30f, 0, 3e38f, 0}}};
    auto grande = apariencia(onda, m).contenido;
    EXPECT_LT(grande.size(), 2'000'000u);
    // The line width has a floor of 0.6, so an underline beneath a quad only 0.2 high doesn't fade
    // to nothing.
    auto sub = Anotacion::nueva(0, Tipo::Subrayado,
                                geo::Cuadrilateros{{{0, 0.2f, 10, 0.2f, 0, 0, 10, 0}}}, {}, "");
    EXPECT_NE(apariencia(sub, m).contenido.find("0.6 w\n0 0.07 m 10 0.07 l S\n"),
              std::string::npos);
}

TEST(Anotaciones, TextoLibreYSellos) {
    auto m = capas::Medidor::nuevo(pdfium());
    // Returns "baseline (text)" for each line shown. The string and the pattern are named
    // variables because the regex iterator keeps pointing into both; temporaries would leave it
    // dangling.
    auto lineas = [&](const Anotacion &a) {
        auto s = apariencia(a, m).contenido;
        std::vector<std::string> r;
        std::regex tm("1 0 0 1 [-0-9.]+ ([-0-9.]+) Tm (\\(.*\\)) Tj");
        for (auto it = std::sregex_iterator(s.begin(), s.end(), tm); it != std::sregex_iterator();
             ++it)
            r.push_back((*it)[1].str() + " " + (*it)[2].str());
        return r;
    };
    // Lines are 1.2 font sizes apart, 16.8 at 14 points: 100 - 3 - 14 = 83, then 66.2 and 49.4.
    // The empty line is still written, so the one after it keeps its place.
    EXPECT_EQ(lineas(texto_libre_nueva(Tipo::CuadroTexto, {0, 0, 100, 100}, "a\n\nb", 14)),
              (std::vector<std::string>{"83 (a)", "66.2 ()", "49.4 (b)"}));
    // A trailing newline counts as one more, empty line.
    EXPECT_EQ(lineas(texto_libre_nueva(Tipo::CuadroTexto, {0, 0, 100, 100}, "a\n", 10)).size(), 2u);
    // The box is made just wide enough for "uno" and its margins, using the same measurer as the
    // drawing. The second word then has to wrap, whatever the real width of the font.
    float ancho_uno = m.ancho("uno", false, 11);
    auto estrecho = texto_libre_nueva(Tipo::CuadroTexto, {0, 0, ancho_uno + 8, 100}, "uno dos");
    EXPECT_EQ(lineas(estrecho).size(), 2u);
    auto largo = texto_libre_nueva(Tipo::CuadroTexto, {0, 0, 20, 100}, "larguísima");
    // A single word wider than its box is not split; it stays on one line and runs over the edge.
    // The accented letter is written as an octal escape of its one-byte code.
    EXPECT_EQ(lineas(largo), (std::vector<std::string>{"86 (largu\\355sima)"}));

    auto maquina = texto_libre_nueva(Tipo::Maquina, {0, 0, 100, 100}, "x");
    maquina.color = {0, 0.5f, 0};
    auto sm = apariencia(maquina, m).contenido;
    // Typewriter text has no frame, so the annotation's colour goes to the letters, where a text
    // box uses it for the frame and keeps its text black.
    EXPECT_EQ(sm.find(" re "), std::string::npos);
    EXPECT_NE(sm.find("BT /Helv 11 Tf 0 0.5 0 rg\n"), std::string::npos);
    auto nublado = texto_libre_nueva(Tipo::CuadroTexto, {0, 0, 100, 100}, "x");
    nublado.grosor = 1;
    nublado.estilo = Estilo::Nube;
    // A cloudy frame bulges inwards too, so the margin grows from 3 to 14 and the first baseline
    // moves down to 100 - 14 - 11 = 75.
    EXPECT_NE(apariencia(nublado, m).contenido.find("1 0 0 1 14 75 Tm"), std::string::npos);

    auto llamada = texto_libre_nueva(Tipo::Llamada, {0, 0, 100, 100}, "x");
    std::get<geo::Texto>(llamada.geometria).llamada = std::vector<Punto>{{200, 200}};
    EXPECT_EQ(apariencia(llamada, m).contenido.find(" m 200 200"), std::string::npos);
    // A leader of three points is drawn as one open path starting at the tip, with the dash reset
    // after it so that a dashed leader doesn't affect what is drawn next.
    std::get<geo::Texto>(llamada.geometria).llamada =
        std::vector<Punto>{{200, 200}, {150, 150}, {100, 100}};
    auto sl = apariencia(llamada, m).contenido;
    EXPECT_NE(sl.find("200 200 m 150 150 l 100 100 l S\n[] 0 d\n"), std::string::npos) << sl;

    auto sello = [&](std::string texto, float alto) {
        return Anotacion::nueva(0, Tipo::Sello, geo::Sello{std::move(texto)}, {0, 0, 200, alto},
                                "");
    };
    // Stamp lines are trimmed and blank ones dropped, which leaves a title and one subtitle here.
    auto s1 = apariencia(sello("  APROBADO \n\n Dpto. 3 ", 60), m).contenido;
    EXPECT_NE(s1.find("(APROBADO) Tj"), std::string::npos);
    EXPECT_NE(s1.find("(Dpto. 3) Tj"), std::string::npos);
    // The frame starts at the inset of 2 plus the corner radius. A height of 30 gives 0.18 × 30 =
    // 5.4, so 7.4 below; the same share of 60 would be 10.8, but the radius stops at 8, so 10
    // here.
    EXPECT_NE(s1.find("2.5 w\n10 2 m "), std::string::npos); // radius 8
    auto s2 = apariencia(sello("   ", 30), m).contenido;
    EXPECT_NE(s2.find("2.5 w\n7.4 2 m "), std::string::npos); // radius 5.4
    // A stamp of nothing but spaces still draws its frame and an empty title, so it needs a first
    // line even when trimming has removed them all.
    EXPECT_NE(s2.find("() Tj"), std::string::npos);
    // Four subtitles in a stamp 40 high would need letters under 4 points, so the size stops at 4.
    auto s3 = apariencia(sello("T\na\nb\nc\nd", 40), m).contenido;
    size_t cuatro = 0; // four subtitles, all at the lower clamp
    for (auto i = s3.find("BT /Helv 4 Tf"); i != std::string::npos;
         i = s3.find("BT /Helv 4 Tf", i + 1))
        ++cuatro;
    EXPECT_EQ(cuatro, 4u) << s3;
}

// ---------------------------------------------------------------------------------------------
// Writing: every kind, checked by qpdf, PDFium and pdftoppm

namespace {

// Holds one grey value per pixel so that pictures from the two renderers can be compared directly.
// An index is y × width + x, with no padding between rows.
struct Imagen {
    int ancho = 0, alto = 0;
    std::vector<uint8_t> gris; // one byte per pixel, rows top to bottom
};

// Luminance, the same weights for both renderers.
uint8_t gris(int r, int g, int b) {
    // The weights add up to 1000, so white stays exactly 255 in integer arithmetic and an
    // untouched background can't show up as a difference.
    return static_cast<uint8_t>((299 * r + 587 * g + 114 * b) / 1000);
}

Imagen de_pnm(const prueba::Pnm &p) {
    Imagen r{static_cast<int>(p.ancho), static_cast<int>(p.alto), {}};
    r.gris.resize(static_cast<size_t>(p.ancho) * p.alto);
    for (size_t i = 0; i < r.gris.size(); ++i) {
        const uint8_t *x = &p.pixeles[i * static_cast<size_t>(p.canales)];
        // With fewer than three channels the first one is already grey; otherwise the bytes are
        // taken as red, green, blue.
        r.gris[i] = p.canales >= 3 ? gris(x[0], x[1], x[2]) : x[0];
    }
    return r;
}

// pdftoppm at 144 ppi, with or without annotations.
Imagen poppler(const Bytes &pdf, bool anotaciones) {
    // The folder has to outlive the reading of the picture below, since the renderer's output is
    // written inside it.
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    // 144 ppi gives two pixels per point, the scale the comparison assumes. The -singlefile option
    // makes the output "p.ppm", without a page number in its name.
    std::vector<std::string> args{"pdftoppm", "-r", "144", "-singlefile"};
    if (!anotaciones)
        args.push_back("-hide-annotations");
    args.push_back((t / "a.pdf").string());
    args.push_back((t / "p").string());
    auto s = prueba::ejecutar(args);
    EXPECT_EQ(s.estado, 0) << s.errores;
    return de_pnm(prueba::leer_pnm(prueba::leer(t / "p.ppm")));
}

// PDFium at 144 ppi, with or without annotations.
Imagen pdfium_imagen(const Bytes &pdf, bool anotaciones) {
    // Renders at the same scale and in the same grey as the pdftoppm version: a 612 × 792 page
    // becomes 1224 × 1584 pixels.
    const auto &api = pdfium();
    auto doc = DocumentoPdfium::abrir(api, std::make_shared<const Bytes>(pdf));
    auto pagina = cargar_pagina(doc, 0);
    int w = static_cast<int>(std::lround(api.FPDF_GetPageWidthF(pagina.get()) * 2));
    int h = static_cast<int>(std::lround(api.FPDF_GetPageHeightF(pagina.get()) * 2));
    MapaPdfium mapa(api.FPDFBitmap_CreateEx(w, h, pdfium_cte::FPDFBitmap_BGRx, nullptr, 0),
                    DestruirMapaPdfium{&api});
    // PDFium paints the page over whatever the bitmap holds and adds no paper of its own, so
    // without the white fill the empty areas would be meaningless.
    api.FPDFBitmap_FillRect(mapa.get(), 0, 0, w, h, 0xFFFFFFFF);
    api.FPDF_RenderPageBitmap(mapa.get(), pagina.get(), 0, 0, w, h, 0,
                              anotaciones ? pdfium_cte::FPDF_ANNOT : 0);
    auto *b = static_cast<const uint8_t *>(api.FPDFBitmap_GetBuffer(mapa.get()));
    int paso = api.FPDFBitmap_GetStride(mapa.get());
    Imagen r{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows advance by the stride, which may be larger than four bytes per pixel, and the
            // bytes come as blue, green, red, unused; hence the reversed indices in the next line.
            const uint8_t *p = b + y * paso + x * 4;
            r.gris[static_cast<size_t>(y) * w + x] = gris(p[2], p[1], p[0]);
        }
    return r;
}

// Two measures for two questions: the count of clearly changed pixels tells whether something was
// drawn, and the mean tells whether two pictures look alike despite different edge smoothing.
struct Diferencia {
    long pixeles = 0; // differing by more than 20
    double media = 0; // mean absolute difference
};

// Inside the rectangle (page points, page 792 high), at 2 pixels per point.
Diferencia diferencia(const Imagen &a, const Imagen &b, const Rect &r) {
    // Both pictures must have the same size, because the bounds and the index come from the first
    // one. An area without pixels gives zero for both measures.
    Diferencia d;
    long n = 0;
    int x0 = std::max(0, static_cast<int>(r[0] * 2)),
        x1 = std::min(a.ancho, static_cast<int>(r[2] * 2));
    // PDF measures y upwards and pictures downwards, so the top of the rectangle gives the first
    // row. For 100, 600, 300, 700 the columns are 200 to 599 and the rows (792 - 700) × 2 = 184 to
    // 383.
    int y0 = std::max(0, static_cast<int>((792 - r[3]) * 2)),
        y1 = std::min(a.alto, static_cast<int>((792 - r[1]) * 2));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            size_t i = static_cast<size_t>(y) * a.ancho + x;
            int v = std::abs(a.gris[i] - b.gris[i]);
            d.pixeles += v > 20;
            d.media += v;
            ++n;
        }
    if (n)
        d.media /= static_cast<double>(n);
    return d;
}

// The name labels failures and is also the key by which the styled variants below find their base
// entry.
struct Clase {
    std::string nombre;
    Anotacion a;
};

// Gives one drawable sample of each kind plus dashed and cloudy variants of five of them, 28 in
// total. Kinds whose bounds follow from their geometry get an empty rectangle, so writing has to
// compute it. The samples lie high on the page, from y = 600 except for a callout tip at 500,
// which leaves the lower part free to show stray drawing.
std::vector<Clase> cada_clase() {
    auto nueva = [](Tipo t, Geometria g, Rect r) { return Anotacion::nueva(0, t, g, r, "Ana"); };
    geo::Cuadrilateros q{{{100, 620, 300, 620, 100, 600, 300, 600}}};
    std::vector<Clase> r = {
        {"Nota", nueva(Tipo::Nota, geo::Rectangulo{}, {100, 600, 300, 700})},
        {"Resaltado", nueva(Tipo::Resaltado, q, {})},
        {"Subrayado", nueva(Tipo::Subrayado, q, {})},
        {"Tachado", nueva(Tipo::Tachado, q, {})},
        {"Ondulado", nueva(Tipo::Ondulado, q, {})},
        {"Insercion", nueva(Tipo::Insercion, geo::Rectangulo{}, {100, 600, 120, 620})},
        {"CuadroTexto",
         nueva(Tipo::CuadroTexto, geo::Texto{"Texto de prueba", 12, {}}, {100, 600, 300, 680})},
        {"Llamada",
         nueva(Tipo::Llamada, geo::Texto{"Llamada", 12, std::vector<Punto>{{350, 500}, {300, 600}}},
               {100, 600, 300, 680})},
        {"Maquina", nueva(Tipo::Maquina, geo::Texto{"Máquina", 14, {}}, {100, 600, 300, 680})},
        {"Dibujo", nueva(Tipo::Dibujo, geo::Trazos{{{{100, 600}, {200, 680}, {300, 600}}}}, {})},
        {"Linea", nueva(Tipo::Linea, geo::Segmento{{100, 600}, {300, 680}}, {})},
        {"Flecha", nueva(Tipo::Flecha, geo::Segmento{{100, 600}, {300, 680}}, {})},
        {"Rectangulo", nueva(Tipo::Rectangulo, geo::Rectangulo{}, {100, 600, 300, 700})},
        {"Elipse", nueva(Tipo::Elipse, geo::Rectangulo{}, {100, 600, 300, 700})},
        {"Poligono",
         nueva(Tipo::Poligono, geo::Vertices{{{100, 600}, {300, 600}, {200, 700}}}, {})},
        {"Nube", nueva(Tipo::Nube, geo::Vertices{{{100, 600}, {300, 600}, {200, 700}}}, {})},
        {"Polilinea",
         nueva(Tipo::Polilinea, geo::Vertices{{{100, 600}, {300, 600}, {200, 700}}}, {})},
        {"Sello", nueva(Tipo::Sello, geo::Sello{"APROBADO\nDpto. 3"}, {100, 600, 300, 680})},
    };
    for (const char *n : {"Rectangulo", "Elipse", "CuadroTexto", "Poligono", "Linea"}) {
        for (auto estilo : {Estilo::Discontinuo, Estilo::Nube}) {
            auto it =
                std::find_if(r.begin(), r.end(), [&](const Clase &c) { return c.nombre == n; });
            // Copied before the push, because push_back may move the vector's storage and leave
            // the iterator invalid. The suffix added to the name keeps a variant from being found
            // as a base for the next one.
            Clase c = *it;
            c.a.estilo = estilo;
            c.a.grosor = 2;
            c.nombre += estilo == Estilo::Nube ? "+Nube" : "+Discontinuo";
            r.push_back(c);
        }
    }
    return r;
}

} // namespace

TEST(Anotaciones, CadaClaseEscritaLaLeenQpdfPdfiumYPoppler) {
    // The page has no text of its own, so pixels that change come from the annotation.
    const auto base = prueba::pdf_de_prueba({.texto = false});
    const auto &api = pdfium();
    for (auto &c : cada_clase()) {
        SCOPED_TRACE(c.nombre);
        auto [pdf, id] = agregar(api, base, c.a);
        EXPECT_EQ(prueba::qpdf_check(pdf), 0);

        // qpdf's own reading of the page's annotations.
        prueba::CarpetaTemporal t;
        prueba::escribir(t / "a.pdf", pdf);
        // In this JSON form the second element of "qpdf" maps "obj:N G R" to each object. The
        // lambda below follows a reference such as "5 0 R" through that map, giving a reading that
        // doesn't depend on the engine's code.
        auto s = prueba::ejecutar(
            {"qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", (t / "a.pdf").string()});
        ASSERT_EQ(s.estado, 0) << s.errores;
        auto j = Json::parse(s.salida);
        auto objetos = j["qpdf"][1];
        auto valor = [&](const Json &ref) {
            return objetos["obj:" + ref.get<std::string>()]["value"];
        };
        auto annots = valor(j["pages"][0]["object"])["/Annots"];
        // Free text shows its content on the page itself, so these three kinds get no popup. The
        // others get one, placed right after the annotation in /Annots.
        bool con_popup =
            c.a.tipo != Tipo::CuadroTexto && c.a.tipo != Tipo::Llamada && c.a.tipo != Tipo::Maquina;
        ASSERT_EQ(annots.size(), con_popup ? 2u : 1u);
        auto dic = valor(annots[0]);
        // The subtype names are indexed by the numeric value of the kind, so the table and the
        // enum must keep the same order.
        EXPECT_EQ(dic["/Subtype"], std::string("/") + SUBTIPOS[static_cast<size_t>(c.a.tipo)]);
        // qpdf marks a text string in its JSON with "u:".
        EXPECT_EQ(dic["/NM"], "u:" + id);
        EXPECT_EQ(dic["/F"], 4);
        EXPECT_TRUE(dic["/AP"].contains("/N"));
        EXPECT_FALSE(dic.contains("/IRT"));
        if (con_popup) {
            auto popup = valor(annots[1]);
            EXPECT_EQ(popup["/Subtype"], "/Popup");
            EXPECT_EQ(popup["/Parent"], annots[0]);
            // 28 is 4 + 8 + 16: print, no zoom and no rotate.
            EXPECT_EQ(popup["/F"], 28);
        }

        // PDFium reopening the bytes finds it with its subtype and rectangle.
        auto doc = DocumentoPdfium::abrir(api, std::make_shared<const Bytes>(pdf));
        auto pagina = cargar_pagina(doc, 0);
        ASSERT_EQ(api.FPDFPage_GetAnnotCount(pagina.get()), con_popup ? 2 : 1);
        // This handle is raw and has to be closed by hand, which is done below before the next
        // steps open the same bytes elsewhere.
        auto *an = api.FPDFPage_GetAnnot(pagina.get(), 0);
        ASSERT_NE(an, nullptr);
        FS_RECTF caja{};
        EXPECT_TRUE(api.FPDFAnnot_GetRect(an, &caja));
        EXPECT_GT(api.FPDFAnnot_GetSubtype(an), 0);
        api.FPDFPage_CloseAnnot(an);
        // The written rectangle is used from here on instead of the sample's, since writing
        // computes it from the geometry or enlarges it for a callout's leader.
        auto rect = reales(Leido(pdf).anotaciones(0)[0].getKey("/Rect"));
        EXPECT_NEAR(caja.left, rect[0], 0.01);
        EXPECT_NEAR(caja.top, rect[3], 0.01);

        // Drawn where it should be, by both renderers, and alike.
        Rect r{rect[0], rect[1], rect[2], rect[3]};
        auto sin = poppler(pdf, false), con = poppler(pdf, true),
             nuestro = pdfium_imagen(pdf, true);
        EXPECT_GT(diferencia(sin, con, r).pixeles, 20);
        EXPECT_GT(diferencia(pdfium_imagen(pdf, false), nuestro, r).pixeles, 20);
        // The renderers smooth edges differently, so they are held to a mean difference and not to
        // equal pixels.
        EXPECT_LT(diferencia(con, nuestro, r).media, 12.0);
        // Nothing drawn outside the rectangle grown a little.
        Rect fuera{0, 0, 612, std::max(0.0f, r[1] - 30)};
        EXPECT_EQ(diferencia(sin, con, fuera).pixeles, 0);

        // Read back by our own listing.
        auto lista = listar(pdf);
        ASSERT_EQ(lista.size(), 1u);
        EXPECT_EQ(lista[0].id, id);
        EXPECT_EQ(lista[0].tipo, c.a.tipo);
        EXPECT_EQ(lista[0].autor, "Ana");
        // A cloudy style survives a round trip only on text boxes, rectangles and ellipses. A
        // polygon or a line given that style through plain writing comes back as continuous, with
        // its kind unchanged.
        EXPECT_EQ(lista[0].estilo, c.a.estilo == Estilo::Nube && !(c.a.tipo == Tipo::CuadroTexto ||
                                                                   c.a.tipo == Tipo::Rectangulo ||
                                                                   c.a.tipo == Tipo::Elipse)
                                       ? Estilo::Continuo
                                       : c.a.estilo);
    }
}

TEST(Anotaciones, EscribirDiccionario) {
    const auto base = prueba::pdf_de_prueba({.paginas = 3});
    const auto &api = pdfium();
    auto nota = Anotacion::nueva(0, Tipo::Nota, geo::Rectangulo{}, {100, 100, 300, 200}, "Ana");
    nota.opacidad = 1.7f;
    auto [pdf, id] = agregar(api, base, nota);
    EXPECT_TRUE(std::regex_match(id, std::regex("plu-[0-9a-f]+-[0-9a-f]+")));
    Leido l(pdf);
    auto a = l.anotaciones(0);
    ASSERT_EQ(a.size(), 2u);
    // A note keeps only the top left corner of the rectangle it is given, as a 20 × 20 icon: 200 -
    // 20 = 180. Its popup starts 4 points to the right of the icon and is 200 wide and 120 high.
    EXPECT_EQ(reales(a[0].getKey("/Rect")), (std::vector<float>{100, 180, 120, 200}));
    EXPECT_EQ(reales(a[1].getKey("/Rect")), (std::vector<float>{124, 80, 324, 200}));
    EXPECT_EQ(a[0].getKey("/Name").getName(), "/Comment");
    EXPECT_FALSE(a[0].getKey("/Open").getBoolValue());
    // The written /CA is limited as well, from 1.7 to 1, so the dictionary agrees with the
    // appearance.
    EXPECT_EQ(a[0].getKey("/CA").getNumericValue(), 1);
    EXPECT_EQ(a[0].getKey("/M").getUTF8Value(), a[0].getKey("/CreationDate").getUTF8Value());
    EXPECT_EQ(a[0].getKey("/AP").getKey("/N").getDict().getKey("/Filter").getName(),
              "/FlateDecode");

    // Names differ; a used id, even on another page, is refused; so is a page past the end.
    auto [pdf2, id2] = agregar(api, pdf, nota);
    EXPECT_NE(id, id2);
    // An id must be unique in the whole document, since lookups go by id without a page.
    auto otra = nota;
    otra.pagina = 2;
    otra.id = id;
    EXPECT_EQ(error_de([&] { agregar(api, pdf, otra); }), "ya existe un comentario con id " + id);
    // Page indices count from 0 but messages count from 1, so index 3 of a three-page file is
    // reported as page 4.
    otra.pagina = 3;
    otra.id.clear();
    EXPECT_EQ(error_de([&] { agregar(api, pdf, otra); }), "la página 4 no existe");

    struct Caso {
        Anotacion a;
        std::function<void(QPDFObjectHandle)> comprobar;
    };
    // An arrow with no ends would be read back as a plain line, so writing gives it an open arrow
    // at the second end. The line with the same ends keeps both at none.
    auto flecha = Anotacion::nueva(0, Tipo::Flecha, geo::Segmento{{0, 0}, {10, 10}}, {}, "");
    flecha.extremos = {Extremo::Ninguno, Extremo::Ninguno};
    auto linea = flecha;
    linea.tipo = Tipo::Linea;
    // The bounds of a drawing come from its strokes; with none they are zero, and the rectangle
    // that was passed in is not used.
    auto vacia = Anotacion::nueva(0, Tipo::Dibujo, geo::Trazos{}, {5, 5, 9, 9}, "");
    auto texto = texto_libre_nueva(Tipo::CuadroTexto, {0, 0, 50, 50}, "x", 0);
    auto maquina = texto_libre_nueva(Tipo::Maquina, {0, 0, 50, 50}, "x", 0);
    // Colour goes into /DA for typewriter text, and its border width is written as 0 whatever the
    // annotation says, so other viewers don't draw a frame.
    maquina.color = {1, 0, 0};
    maquina.grosor = 5;
    // The box and the tip at 50, 50 together span 50 to 200 by 50 to 150, and a margin of 8 gives
    // 42, 42, 208, 158. The insets lead back to the box: 100 - 42 = 58 on the left and at the
    // bottom, 208 - 200 = 8 on the right and 158 - 150 = 8 at the top.
    auto llamada = texto_libre_nueva(Tipo::Llamada, {100, 100, 200, 150}, "x", 12);
    std::get<geo::Texto>(llamada.geometria).llamada = std::vector<Punto>{{50, 50}, {100, 100}};
    auto llamada_vacia = llamada;
    std::get<geo::Texto>(llamada_vacia.geometria).llamada = std::vector<Punto>{};
    // The text goes both to /Contents, for other viewers, and to /PlumaraSello, which the reader
    // looks at first. The intention set on the next line is not written for a stamp.
    auto sello = Anotacion::nueva(0, Tipo::Sello, geo::Sello{"OK"}, {0, 0, 80, 30}, "");
    sello.intencion = "StampSnapshot";
    const Caso casos[] = {
        {flecha,
         [](QPDFObjectHandle d) { EXPECT_EQ(d.getKey("/LE").unparse(), "[ /None /OpenArrow ]"); }},
        {linea,
         [](QPDFObjectHandle d) { EXPECT_EQ(d.getKey("/LE").unparse(), "[ /None /None ]"); }},
        {vacia,
         [](QPDFObjectHandle d) {
             EXPECT_EQ(reales(d.getKey("/Rect")), (std::vector<float>{0, 0, 0, 0}));
         }},
        {texto,
         [](QPDFObjectHandle d) {
             EXPECT_EQ(d.getKey("/DA").getStringValue(), "/Helv 11 Tf 0 0 0 rg");
             EXPECT_EQ(d.getKey("/IT").getName(), "/FreeText");
         }},
        {maquina,
         [](QPDFObjectHandle d) {
             EXPECT_EQ(d.getKey("/DA").getStringValue(), "/Helv 11 Tf 1 0 0 rg");
             EXPECT_EQ(d.getKey("/BS").getKey("/W").getNumericValue(), 0);
             EXPECT_EQ(d.getKey("/IT").getName(), "/FreeTextTypeWriter");
             EXPECT_FALSE(d.hasKey("/Popup"));
         }},
        {llamada,
         [](QPDFObjectHandle d) {
             EXPECT_EQ(reales(d.getKey("/Rect")), (std::vector<float>{42, 42, 208, 158}));
             EXPECT_EQ(reales(d.getKey("/RD")), (std::vector<float>{58, 58, 8, 8}));
             EXPECT_EQ(d.getKey("/LE").getName(), "/OpenArrow");
             EXPECT_EQ(reales(d.getKey("/CL")), (std::vector<float>{50, 50, 100, 100}));
         }},
        {llamada_vacia,
         [](QPDFObjectHandle d) {
             EXPECT_EQ(reales(d.getKey("/RD")), (std::vector<float>{8, 8, 8, 8}));
             EXPECT_EQ(d.getKey("/CL").getArrayNItems(), 0);
         }},
        {sello,
         [](QPDFObjectHandle d) {
             EXPECT_EQ(d.getKey("/Contents").getUTF8Value(), "OK");
             EXPECT_EQ(d.getKey("/PlumaraSello").getUTF8Value(), "OK");
             EXPECT_EQ(d.getKey("/Name").getName(), "/Plumara");
             EXPECT_FALSE(d.hasKey("/IT"));
         }},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(nombre(c.a.tipo));
        auto [b, i] = agregar(api, base, c.a);
        c.comprobar(Leido(b).anotaciones(0)[0]);
    }
}

// The engine handles annotations by reference, so one written directly inside the array can't
// appear in a list of references. Replacing the list has to carry such entries over or links would
// be lost.
TEST(Anotaciones, FijarAnotacionesConservaLasDirectas) {
    auto pdf = con_anotaciones({"<< /Subtype /Square /NM (a) >>"});
    pdf = prueba::con_objetos(pdf, [](QPDF &q) {
        auto p = q.getAllPages()[0];
        auto a = p.getKey("/Annots");
        a.insertItem(0, QPDFObjectHandle::parse("<< /Subtype /Link /Rect [0 0 1 1] >>"));
    });
    auto [nuevo, id] = agregar(
        pdfium(), pdf, Anotacion::nueva(0, Tipo::Rectangulo, geo::Rectangulo{}, {0, 0, 9, 9}, ""));
    Leido l(nuevo);
    auto a = l.anotaciones(0);
    // The direct link, the first square, the new rectangle and its popup, in that order.
    ASSERT_EQ(a.size(), 4u);
    EXPECT_FALSE(a[0].isIndirect());
    EXPECT_EQ(a[0].getKey("/Subtype").getName(), "/Link");
    auto d = cargar_para_modificar(nuevo);
    // An empty list removes the three referenced annotations.
    fijar_anotaciones(d.qpdf(), anotaciones::paginas(d.qpdf())[0], {});
    auto vacio = guardar_objetos(std::move(d));
    EXPECT_EQ(Leido(vacio).anotaciones(0).size(), 1u); // the direct link stays
    auto e = cargar_para_modificar(pdf);
    auto pag = anotaciones::paginas(e.qpdf())[0];
    e.qpdf().getObject(pag).replaceKey("/Annots", QPDFObjectHandle::newArray());
    // With neither references nor direct entries left, the key itself goes, instead of an empty
    // array staying behind.
    fijar_anotaciones(e.qpdf(), pag, {});
    EXPECT_FALSE(e.qpdf().getObject(pag).hasKey("/Annots"));
}

// ---------------------------------------------------------------------------------------------
// Changes

TEST(Anotaciones, ModificarRespetaBloqueoYSellosAjenos) {
    // Annotations of the engine's own are rewritten, but a stamp from another program is only
    // patched: its picture can't be redrawn from what was read, so its appearance must stay
    // untouched.
    const auto &api = pdfium();
    auto pdf = con_anotaciones({
        "<< /Type /Annot /Subtype /Square /NM (b) /F 644 /Rect [0 0 10 10] /RT /Group >>",
        "<< /Type /Annot /Subtype /Stamp /NM (s) /F 6 /Name /Approved /Rect [0 0 50 50] "
        "/AP << /N @2 >> /Subj (viejo) /Foo 1 >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>",
        "<< /Type /Annot /Subtype /Link /NM (l) /Rect [0 0 1 1] >>",
    });
    auto lista = listar(pdf);
    ASSERT_EQ(lista.size(), 1u); // "b" is subordinate
    auto d = cargar_para_modificar(pdf);
    // Read through its reference because listing leaves subordinates out, even though they can
    // still be edited.
    auto b = leer(d.qpdf(), 0, buscar(d.qpdf(), "b")->ref)->anotacion;
    EXPECT_TRUE(b.bloqueada);
    b.color = {0, 0, 1};
    EXPECT_EQ(error_de([&] { modificar(api, pdf, b); }),
              "el comentario está bloqueado: desbloquéalo antes de modificarlo");
    // The lock in the file counts only while the new version keeps it. Sending the annotation back
    // unlocked applies the other changes in the same call.
    b.bloqueada = false;
    auto desbloqueado = modificar(api, pdf, b);
    EXPECT_EQ(prueba::qpdf_check(desbloqueado), 0);
    Leido leido_desbloqueado(desbloqueado);

    auto nb = leido_desbloqueado.por_nm("b");
    // Unlocking clears 128 and 512 from 644 and leaves the print bit.
    EXPECT_EQ(nb.getKey("/F").getIntValue(), 4);
    EXPECT_EQ(nb.getKey("/RT").getName(), "/Group");
    EXPECT_EQ(reales(nb.getKey("/C")), (std::vector<float>{0, 0, 1}));

    auto sello = lista[0];
    sello.autor = "Otro";
    // An emptied optional field deletes its key from the dictionary; it doesn't mean "leave as it
    // was".
    sello.asunto.reset();
    sello.bloqueada = true;
    auto parcheado = modificar(api, pdf, sello);
    EXPECT_EQ(prueba::qpdf_check(parcheado), 0);
    Leido leido_parcheado(parcheado);

    auto ns = leido_parcheado.por_nm("s");
    EXPECT_EQ(ns.getKey("/T").getUTF8Value(), "Otro");
    EXPECT_FALSE(ns.hasKey("/Subj"));
    // The original flags, 6, are kept and both lock bits are added, giving 646.
    EXPECT_EQ(ns.getKey("/F").getIntValue(), 6 | 128 | 512);
    EXPECT_EQ(ns.getKey("/Name").getName(), "/Approved");
    // Keys that the engine doesn't know survive the patch.
    EXPECT_EQ(ns.getKey("/Foo").getIntValue(), 1);
    EXPECT_TRUE(ns.getKey("/AP").getKey("/N").hasKey("/BBox"));
    EXPECT_FALSE(ns.hasKey("/Popup"));

    auto enlace = sello;
    // The id belongs to a link, a subtype that isn't handled as a comment. This call reports it as
    // not existing, while propiedades, further below, says that the kind isn't supported.
    enlace.id = "l";
    EXPECT_EQ(error_de([&] { modificar(api, pdf, enlace); }), "no existe el comentario l");
    enlace.id = "nadie";
    EXPECT_EQ(error_de([&] { modificar(api, pdf, enlace); }), "no existe el comentario nadie");
}

TEST(Anotaciones, PropiedadesComoLaTabla) {
    const auto &api = pdfium();
    const auto base = prueba::pdf_de_prueba();
    // Gives each sample the fixed id "x", so the lookups before and after a change use the same
    // key.
    auto pon = [&](Bytes pdf, Anotacion a) {
        a.id = "x";
        return agregar(api, pdf, a).first;
    };
    auto leer_x = [](const Bytes &pdf) {
        for (const auto &a : listar(pdf))
            if (a.id == "x")
                return a;
        // Records the failure without leaving the lambda, which has to return an annotation in any
        // case.
        ADD_FAILURE() << "no está";
        return Anotacion{};
    };
    struct Caso {
        const char *nombre;
        Anotacion a;
        const char *cambios;
        std::function<void(const Anotacion &, QPDFObjectHandle)> comprobar;
    };
    auto rect =
        Anotacion::nueva(0, Tipo::Rectangulo, geo::Rectangulo{}, {100, 100, 200, 200}, "Ana");
    auto poli =
        Anotacion::nueva(0, Tipo::Poligono, geo::Vertices{{{0, 0}, {50, 0}, {0, 50}}}, {}, "Ana");
    auto nube_a = poli;
    nube_a.tipo = Tipo::Nube;
    auto linea = Anotacion::nueva(0, Tipo::Linea, geo::Segmento{{0, 0}, {50, 50}}, {}, "Ana");
    auto flecha = linea;
    flecha.tipo = Tipo::Flecha;
    flecha.extremos = {Extremo::Ninguno, Extremo::FlechaCerrada};
    auto caja = texto_libre_nueva(Tipo::CuadroTexto, {0, 0, 100, 100}, "t", 12);
    auto llamada = texto_libre_nueva(Tipo::Llamada, {0, 0, 100, 100}, "t", 12);
    std::get<geo::Texto>(llamada.geometria).llamada = std::vector<Punto>{{150, 150}, {100, 100}};
    auto con_relleno = rect;
    con_relleno.relleno = Color{0, 1, 0};
    con_relleno.asunto = "tema";
    // Values out of range are limited, not refused: opacity 5 becomes 1, width 100 becomes 72 and
    // size 2 becomes 4. A change that makes no sense for a kind is ignored, so one set of changes
    // can be applied to a mixed selection.
    const Caso casos[] = {
        {"opacidad y grosor", rect, R"({"opacidad": 5, "grosor": 100, "tamano": 2})",
         [](const Anotacion &a, QPDFObjectHandle d) {
             EXPECT_EQ(a.opacidad, 1);
             EXPECT_EQ(d.getKey("/BS").getKey("/W").getNumericValue(), 72);
             EXPECT_TRUE(std::holds_alternative<geo::Rectangulo>(a.geometria));
         }},
        {"tamaño", caja, R"({"tamano": 2})",
         [](const Anotacion &a, QPDFObjectHandle) {
             EXPECT_EQ(std::get<geo::Texto>(a.geometria).tamano, 4);
         }},
        {"nube en polígono", poli, R"({"estilo": "Nube"})",
         [](const Anotacion &a, QPDFObjectHandle d) {
             // For a polygon the cloud is a kind and not a style, so the change turns one into the
             // other; the next case goes back and removes /BE.
             EXPECT_EQ(a.tipo, Tipo::Nube);
             EXPECT_EQ(d.getKey("/BE").getKey("/S").getName(), "/C");
         }},
        {"continuo en nube", nube_a, R"({"estilo": "Continuo"})",
         [](const Anotacion &a, QPDFObjectHandle d) {
             EXPECT_EQ(a.tipo, Tipo::Poligono);
             EXPECT_FALSE(d.hasKey("/BE"));
         }},
        {"nube en línea", linea, R"({"estilo": "Nube"})",
         [](const Anotacion &a, QPDFObjectHandle) { EXPECT_EQ(a.estilo, Estilo::Continuo); }},
        {"extremos en línea", linea, R"({"extremos": ["Ninguno", "FlechaCerrada"]})",
         [](const Anotacion &a, QPDFObjectHandle) {
             // Whether a line has an end decides its kind, in both directions: adding one makes it
             // an arrow and clearing both makes it a line.
             EXPECT_EQ(a.tipo, Tipo::Flecha);
             EXPECT_EQ(a.extremos[1], Extremo::FlechaCerrada);
         }},
        {"extremos en flecha", flecha, R"({"extremos": ["Ninguno", "Ninguno"]})",
         [](const Anotacion &a, QPDFObjectHandle) { EXPECT_EQ(a.tipo, Tipo::Linea); }},
        {"extremos en llamada", llamada, R"({"extremos": ["Circulo", "Cuadrado"]})",
         [](const Anotacion &a, QPDFObjectHandle) {
             // A callout has an end only at the tip, so the second value is dropped.
             EXPECT_EQ(a.extremos, (std::array<Extremo, 2>{Extremo::Circulo, Extremo::Ninguno}));
         }},
        {"sin relleno y asunto en blanco", con_relleno,
         R"({"sin_relleno": true, "relleno": [1, 0, 0], "asunto": "   "})",
         [](const Anotacion &a, QPDFObjectHandle d) {
             // Removing the fill wins over a colour sent in the same change. A subject of blanks
             // only counts as none and deletes the key.
             EXPECT_FALSE(a.relleno);
             EXPECT_FALSE(d.hasKey("/Subj"));
         }},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = pon(base, c.a);
        // Editing may renew the modification date but must keep the date of creation.
        auto antes = Leido(pdf).por_nm("x").getKey("/CreationDate").getUTF8Value();
        auto nuevo = propiedades(api, pdf, std::vector<std::string>{"x"},
                                 leer_cambios(Json::parse(c.cambios)));
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        Leido leido_nuevo(nuevo);

        auto d = leido_nuevo.por_nm("x");
        EXPECT_EQ(d.getKey("/CreationDate").getUTF8Value(), antes);
        c.comprobar(leer_x(nuevo), d);
    }

    // Locks: refused unless unlocked in the same call; all or nothing with a missing id.
    auto bloqueada = rect;
    bloqueada.bloqueada = true;
    auto pdf = pon(base, bloqueada);
    EXPECT_EQ(error_de([&] {
                  propiedades(api, pdf, std::vector<std::string>{"x"},
                              leer_cambios(Json::parse(R"({"grosor": 3})")));
              }),
              "el comentario de Ana está bloqueado: desmarca «Bloqueado» para cambiarlo");
    auto libre = propiedades(api, pdf, std::vector<std::string>{"x"},
                             leer_cambios(Json::parse(R"({"grosor": 3, "bloqueada": false})")));
    EXPECT_FALSE(leer_x(libre).bloqueada);
    EXPECT_EQ(leer_x(libre).grosor, 3);
    // The missing id makes the whole call fail. Since the result is a new set of bytes, the
    // annotation that does exist isn't left half changed.
    EXPECT_EQ(error_de([&] {
                  propiedades(api, libre, std::vector<std::string>{"x", "y"},
                              leer_cambios(Json::parse(R"({"grosor": 9})")));
              }),
              "no existe el comentario y");
    auto ajeno = con_anotaciones({"<< /Subtype /Link /NM (l) >>"});
    EXPECT_EQ(error_de([&] { propiedades(api, ajeno, std::vector<std::string>{"l"}, Cambios{}); }),
              "tipo de comentario no admitido");
}

TEST(Anotaciones, RespuestasEstadosYBorrado) {
    const auto &api = pdfium();
    auto nota = Anotacion::nueva(0, Tipo::Nota, geo::Rectangulo{}, {100, 100, 300, 200}, "Ana");
    nota.id = "padre";
    // The note is locked on purpose: replying, setting a state and deleting all still work on it,
    // as a lock stops only changes and moves.
    nota.bloqueada = true;
    auto pdf = agregar(api, prueba::pdf_de_prueba(), nota).first;
    auto [con_respuesta, rid] = responder(api, pdf, "padre", "Eva", "De acuerdo");
    Leido leido_respuesta(con_respuesta);

    auto respuesta = leido_respuesta.por_nm(rid);
    // 38 is 2 + 4 + 32: hidden, print and no view. Replies are thus kept off the page although
    // they carry the same rectangle as the note's icon.
    EXPECT_EQ(respuesta.getKey("/F").getIntValue(), 38);
    EXPECT_EQ(respuesta.getKey("/RT").getName(), "/R");
    EXPECT_FALSE(respuesta.hasKey("/Popup"));
    EXPECT_EQ(reales(respuesta.getKey("/Rect")), (std::vector<float>{100, 180, 120, 200}));
    EXPECT_EQ(respuesta.getKey("/IRT").getKey("/NM").getUTF8Value(), "padre");
    auto [segunda, rid2] = responder(api, con_respuesta, rid, "Ana", "Vale");
    // State names are compared with their exact capitals.
    EXPECT_EQ(error_de([&] { fijar_estado(api, segunda, "padre", "Eva", "accepted"); }),
              "estado de revisión no válido: accepted");
    auto con_estado = fijar_estado(api, segunda, "padre", "Eva", "Accepted");
    EXPECT_EQ(prueba::qpdf_check(con_estado), 0);

    auto lista = listar(con_estado);
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0].estado, "Accepted");
    ASSERT_EQ(lista[0].respuestas.size(), 1u); // the reply to the reply is not listed
    EXPECT_EQ(lista[0].respuestas[0].contenido, "De acuerdo");
    EXPECT_EQ(lista[0].respuestas[0].responde_a, "padre");

    // Deleting the parent takes its popup, replies, their replies and the state away, from
    // /Annots and from the file.
    EXPECT_EQ(Leido(con_estado).anotaciones(0).size(), 5u);
    // Removal follows the reply links to any depth, not just to direct replies.
    auto sin = eliminar(con_estado, "padre");
    EXPECT_EQ(prueba::qpdf_check(sin), 0);
    Leido l(sin);
    EXPECT_TRUE(l.anotaciones(0).empty());
    // Walks over the objects of the file, because taking references out of /Annots alone would
    // leave the dictionaries, with their text, inside the saved document.
    for (auto o : l.q->getAllObjects())
        EXPECT_FALSE(o.isDictionary() && o.hasKey("/Subtype") &&
                     (o.getKey("/Subtype").getName() == "/Text" ||
                      o.getKey("/Subtype").getName() == "/Popup"))
            << o.unparse();
    EXPECT_EQ(error_de([&] { eliminar(sin, "padre"); }), "no existe el comentario padre");
    // A broken entry on the page makes deletion fail.
    auto roto = con_anotaciones({"<< /Subtype /Square /NM (a) >>", "5"});
    EXPECT_NE(error_de([&] { eliminar(roto, "a"); }), "");
}

// A group acts as one mark, here a caret with its strikeout, so it moves together. Replies keep
// their place.
TEST(Anotaciones, MoverLlevaElGrupoYNoLasRespuestas) {
    const auto &api = pdfium();
    auto pdf = con_anotaciones({
        "<< /Type /Annot /Subtype /Caret /NM (c) /Rect [10 10 20 20] >>",
        "<< /Type /Annot /Subtype /StrikeOut /NM (t) /IRT @0 /RT /Group /Rect [0 0 50 20] "
        "/QuadPoints [0 20 50 20 0 0 50 0] >>",
        "<< /Type /Annot /Subtype /Text /NM (r) /IRT @0 /Rect [10 10 30 30] >>",
        "<< /Type /Annot /Subtype /Ink /NM (i) /F 128 /InkList [[0 0 5 5]] >>",
    });
    auto movido = mover(api, pdf, "c", 10, -5);
    EXPECT_EQ(prueba::qpdf_check(movido), 0);
    Leido l(movido);
    EXPECT_EQ(reales(l.por_nm("c").getKey("/Rect")), (std::vector<float>{20, 5, 30, 15}));
    // The quad is shifted point by point, 0 + 10 and 20 - 5 for the first, since the markup is
    // drawn from it and not from /Rect.
    EXPECT_EQ(reales(l.por_nm("t").getKey("/QuadPoints")),
              (std::vector<float>{10, 15, 60, 15, 10, -5, 60, -5}));
    EXPECT_EQ(l.por_nm("t").getKey("/RT").getName(), "/Group");
    EXPECT_EQ(reales(l.por_nm("r").getKey("/Rect")), (std::vector<float>{10, 10, 30, 30}));
    EXPECT_EQ(error_de([&] { mover(api, pdf, "i", 1, 1); }),
              "este comentario está bloqueado y no se puede mover");
    // Deleting the caret takes its group member with it.
    Leido leido_sin(eliminar(movido, "c"));

    // The reply goes too, even though it didn't follow the move, so only the unrelated drawing
    // remains.
    auto sin = leido_sin.anotaciones(0);
    ASSERT_EQ(sin.size(), 1u);
    EXPECT_EQ(sin[0].getKey("/NM").getUTF8Value(), "i");
}

TEST(Anotaciones, ElCorpusSeListaYSeEdita) {
    auto archivos = prueba::corpus();
    if (archivos.empty())
        GTEST_SKIP() << "sin corpus";
    prueba::limitar_memoria();
    const auto &api = pdfium();
    int listados = 0, editados = 0;
    for (const auto &ruta : archivos) {
        SCOPED_TRACE(ruta.filename().string());
        auto pdf = prueba::leer(ruta);
        std::vector<Anotacion> lista;
        try {
            lista = listar(pdf);
            ++listados;
        } catch (const Error &e) {
            // For a file that can't be listed only the "damaged" error is accepted; another error
            // text makes the test fail.
            EXPECT_NE(e.texto().find("el PDF está dañado"), std::string::npos) << e.texto();
            continue;
        }
        // Files without annotations are skipped after listing to save time, except those whose
        // name starts with "annotation".
        if (ruta.filename().string().rfind("annotation", 0) != 0 && lista.empty())
            continue;
        try {
            auto nota = Anotacion::nueva(0, Tipo::Nota, geo::Rectangulo{}, {10, 10, 50, 50}, "Ana");
            auto [con, id] = agregar(api, pdf, nota);
            // Edits only the first unlocked annotation, on a copy. If the change is refused, the
            // assignment doesn't take place and the bytes from adding the note are the ones
            // checked below.
            for (auto a : lista) {
                if (a.bloqueada)
                    continue;
                a.contenido += " (revisado)";
                a.respuestas.clear();
                try {
                    con = modificar(api, con, a);
                } catch (const Error &e) {
                    EXPECT_FALSE(e.texto().empty());
                }
                break;
            }
            // qpdf exits with 2 for errors and 3 for warnings. Warnings are allowed because the
            // input files may already have defects.
            EXPECT_NE(prueba::qpdf_check(con), 2);
            auto despues = listar(con);
            EXPECT_TRUE(std::any_of(despues.begin(), despues.end(),
                                    [&](const Anotacion &x) { return x.id == id; }));
            ++editados;
        } catch (const Error &e) {
            EXPECT_FALSE(e.texto().empty());
        }
    }
    // In proportion to the files swept: 500 and 20 of the whole corpus's 650.
    const int n = static_cast<int>(archivos.size());
    // Integer division rounds down, so with a few files the second bound is 0 and at least one
    // edit is still needed.
    EXPECT_GT(listados, n * 10 / 13);
    EXPECT_GT(editados, n * 2 / 65);
}

// ---------------------------------------------------------------------------------------------
// Flattening

namespace {

// A page whose /Annots holds the given dictionaries; "/Ap [x0 y0 x1 y1]" in one (with an
// optional "/ApM [a b c d e f]") is replaced by an /AP whose /N is a stream filling its BBox.
Bytes con_apariencias(const std::vector<std::string> &dics, int paginas = 1, int en = 0) {
    // The index "en" counts from 0 and has to be below the number of pages, or at() throws.
    return prueba::con_objetos(prueba::pdf_de_prueba({.paginas = paginas}), [&](QPDF &q) {
        auto pagina = QPDFObjectHandle(q.getAllPages().at(static_cast<size_t>(en)));
        auto annots = QPDFObjectHandle::newArray();
        for (const auto &t : dics) {
            auto d = QPDFObjectHandle::parse(&q, t);
            if (d.hasKey("/Ap")) {
                // The painted area is fixed at 100 × 50 and the viewer clips it to the /BBox, so a
                // smaller box is still filled completely.
                auto s = QPDFObjectHandle::newStream(&q, "0 0 1 rg 0 0 100 50 re f\n");
                s.getDict().replaceKey("/BBox", d.getKey("/Ap"));
                if (d.hasKey("/ApM"))
                    s.getDict().replaceKey("/Matrix", d.getKey("/ApM"));
                auto ap = QPDFObjectHandle::newDictionary();
                ap.replaceKey("/N", s);
                d.replaceKey("/AP", ap);
                // The two helper keys are removed so that the saved dictionary has only real PDF
                // entries.
                d.removeKey("/Ap");
                d.removeKey("/ApM");
            }
            annots.appendItem(q.makeIndirectObject(d));
        }
        pagina.replaceKey("/Annots", annots);
    });
}

// The data of the last content stream of a page (where the placements go).
std::string ultimo_contenido(Leido &l, int pagina) {
    // /Contents may be a single stream or an array of them, and flattening turns the first form
    // into the second.
    auto c = l.pagina(pagina).getKey("/Contents");
    auto s = c.isArray() ? c.getArrayItem(c.getArrayNItems() - 1) : c;
    // Asks for decoded data, so the comparison works whether or not the stream was saved
    // compressed.
    auto b = s.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char *>(b->getBuffer()), b->getSize());
}

std::vector<std::string> subtipos(Leido &l, int pagina) {
    std::vector<std::string> r;
    for (auto &a : l.anotaciones(pagina))
        r.push_back(a.getKey("/Subtype").getName());
    return r;
}

} // namespace

TEST(Aplanar, DestinoYColocacionDeCadaAnotacion) {
    struct Caso {
        std::string nombre;
        std::vector<std::string> dics;
        // Each placement scales and shifts the transformed /BBox onto /Rect. In "matriz" the turn
        // maps the 100 × 50 box to x from -50 to 0 and y from 0 to 100; the 50 × 100 rectangle at
        // 10, 10 then needs scale 1 and a shift of 10 + 50 = 60 and 10.
        std::string dibujo;              // placements; empty: page unchanged
        // When something is drawn, the annotations leave the page except links and widgets. Hidden
        // ones (/F 2), those not for viewing (/F 32) and one with a three-number /Rect go without
        // being drawn. When nothing can be drawn, the page keeps its list as it was.
        std::vector<std::string> quedan; // subtypes left in /Annots
    };
    const std::string hl = "<< /Type /Annot /Subtype /Highlight /Rect [200 300 300 350] ";
    const Caso casos[] = {
        {"sin apariencia",
         {"<< /Subtype /Popup >>", "<< /Subtype /Text /Rect [0 0 9 9] >>"},
         "",
         {"/Popup", "/Text"}},
        {"mezcla",
         {hl + "/Ap [0 0 100 50] >>", "<< /Subtype /Popup /Rect [0 0 1 1] >>",
          "<< /Subtype /Square /F 2 /Rect [0 0 9 9] /Ap [0 0 9 9] >>",
          "<< /Subtype /Link /F 2 /Rect [0 0 9 9] >>", "<< /Subtype /Widget /Rect [0 0 9 9] >>"},
         "q 1 0 0 1 200 300 cm /PluAn0 Do Q\n",
         {"/Link", "/Widget"}},
        {"matriz",
         {"<< /Subtype /Square /F 4 /Rect [10 10 60 110] /Ap [0 0 100 50] /ApM [0 1 -1 0 0 0] "
          ">>",
          "<< /Subtype /Circle /F 32 /Rect [0 0 9 9] /Ap [0 0 9 9] >>"},
         "q 1 0 0 1 60 10 cm /PluAn0 Do Q\n",
         {}},
        // 100 / 0.001 in 32-bit floats.
        {"caja sin ancho y dos apariencias",
         {hl + "/Ap [0 0 0 50] >>", "<< /Subtype /Ink /Rect [0 0 10 10] /Ap [0 0 10 10] >>",
          "<< /Subtype /Ink /Rect [0 0 10] /Ap [0 0 10 10] >>"},
         "q 99999.992 0 0 1 200 300 cm /PluAn0 Do Q\nq 1 0 0 1 0 0 cm /PluAn1 Do Q\n",
         {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto antes = con_apariencias(c.dics);
        auto pdf = aplanar(antes, std::nullopt);
        EXPECT_EQ(prueba::qpdf_check(pdf), 0);
        Leido l(pdf);
        EXPECT_EQ(subtipos(l, 0), c.quedan);
        if (c.dibujo.empty()) {
            // A page with nothing to draw must not gain the wrapping streams, so its single
            // content stream stays as it is.
            EXPECT_FALSE(l.pagina(0).getKey("/Contents").isArray());
            continue;
        }
        // The original content lies between a stream with "q" and this one, which starts with "Q".
        // That undoes scaling or clipping the page left active, so placements start from the
        // page's own coordinates. The newline in front keeps "Q" from joining the last word of the
        // original.
        EXPECT_EQ(ultimo_contenido(l, 0), "\nQ\n" + c.dibujo);
        auto contenidos = l.pagina(0).getKey("/Contents");
        ASSERT_EQ(contenidos.getArrayNItems(), 3);
        auto b = contenidos.getArrayItem(0).getStreamData(qpdf_dl_generalized);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(b->getBuffer()), b->getSize()), "q\n");
        auto xo = l.pagina(0).getKey("/Resources").getKey("/XObject").getKey("/PluAn0");
        EXPECT_EQ(xo.getDict().getKey("/Subtype").getName(), "/Form");
    }
}

TEST(Aplanar, EstadosPaginasYSegundaVez) {
    // An /N of states drawn through /AS.
    auto con_estados =
        prueba::con_objetos(con_apariencias({"<< /Subtype /Square >>"}), [](QPDF &q) {
            // Replaces the plain annotation with one whose /N is a dictionary of streams, as a
            // check box has. /AS says which one is showing, and flattening has to draw that one.
            auto p = QPDFObjectHandle(q.getAllPages().at(0));
            auto a = p.getKey("/Annots").getArrayItem(0);
            auto s = QPDFObjectHandle::newStream(&q, "0 g 0 0 10 10 re f\n");
            s.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 10 10]"));
            a.replaceKey("/Rect", QPDFObjectHandle::parse("[5 5 15 15]"));
            a.replaceKey("/AS", QPDFObjectHandle::newName("/Si"));
            auto estados = QPDFObjectHandle::newDictionary();
            estados.replaceKey("/Si", s);
            auto ap = QPDFObjectHandle::newDictionary();
            ap.replaceKey("/N", estados);
            a.replaceKey("/AP", ap);
        });
    auto pdf = aplanar(con_estados, std::nullopt);
    Leido l(pdf);
    EXPECT_EQ(ultimo_contenido(l, 0), "\nQ\nq 1 0 0 1 5 5 cm /PluAn0 Do Q\n");
    EXPECT_TRUE(l.anotaciones(0).empty());

    // A second flattening keeps the first XObjects and takes the next free names.
    auto [mas, id] = agregar(
        pdfium(), pdf,
        Anotacion::nueva(0, Tipo::Rectangulo, geo::Rectangulo{}, {100, 100, 200, 200}, "Ana"));
    // The page already has /PluAn0 from the first pass. Reusing that name would make the earlier
    // drawing show the new picture, so the new one becomes /PluAn1.
    auto dos = aplanar(mas, std::nullopt);
    EXPECT_EQ(prueba::qpdf_check(dos), 0);
    Leido l2(dos);
    auto xo = l2.pagina(0).getKey("/Resources").getKey("/XObject");
    EXPECT_TRUE(xo.getKey("/PluAn0").isStream());
    EXPECT_TRUE(xo.getKey("/PluAn1").isStream());
    EXPECT_NE(ultimo_contenido(l2, 0).find("/PluAn1 Do"), std::string::npos);
    EXPECT_EQ(prueba::texto_de_pagina(dos, 1), "P1");

    // Only the page asked for; an index past the end changes nothing.
    const std::vector<std::string> una{"<< /Subtype /Square /Rect [0 0 9 9] /Ap [0 0 9 9] >>"};
    // The annotation is on the second of two pages, so asking for index 0 leaves it there, index 1
    // draws it and index 7 is ignored without an error.
    auto dos_paginas = con_apariencias(una, 2, 1);
    EXPECT_EQ(Leido(aplanar(dos_paginas, 0)).anotaciones(1).size(), 1u);
    EXPECT_TRUE(Leido(aplanar(dos_paginas, 1)).anotaciones(1).empty());
    EXPECT_EQ(Leido(aplanar(dos_paginas, 7)).anotaciones(1).size(), 1u);

    // A page without /Contents ends with the two new streams only.
    auto sin_contenido = prueba::con_objetos(con_apariencias(una), [](QPDF &q) {
        QPDFObjectHandle(q.getAllPages().at(0)).removeKey("/Contents");
    });
    // With no original stream to wrap, only the opening and closing streams are there.
    EXPECT_EQ(
        Leido(aplanar(sin_contenido, std::nullopt)).pagina(0).getKey("/Contents").getArrayNItems(),
        2);
}

TEST(Aplanar, CadaClaseSeVeIgualYSoloQuedanEnlacesYWidgets) {
    const auto &api = pdfium();
    for (auto &c : cada_clase()) {
        SCOPED_TRACE(c.nombre);
        // The link is there to show that it survives. Its zero border width keeps it from drawing
        // anything that would disturb the picture comparison.
        auto base = prueba::con_objetos(prueba::pdf_de_prueba({.texto = false}), [](QPDF &q) {
            auto p = QPDFObjectHandle(q.getAllPages().at(0));
            auto a = QPDFObjectHandle::newArray();
            a.appendItem(q.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /Border [0 0 0] >>")));
            p.replaceKey("/Annots", a);
        });
        auto [pdf, id] = agregar(api, base, c.a);
        auto plano = aplanar(pdf, std::nullopt);
        EXPECT_EQ(prueba::qpdf_check(plano), 0);

        prueba::CarpetaTemporal t;
        prueba::escribir(t / "a.pdf", plano);
        auto s = prueba::ejecutar(
            {"qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", (t / "a.pdf").string()});
        ASSERT_EQ(s.estado, 0) << s.errores;
        auto j = Json::parse(s.salida);
        auto objetos = j["qpdf"][1];
        auto valor = [&](const Json &ref) {
            return objetos["obj:" + ref.get<std::string>()]["value"];
        };
        auto annots = valor(j["pages"][0]["object"])["/Annots"];
        ASSERT_EQ(annots.size(), 1u);
        EXPECT_EQ(valor(annots[0])["/Subtype"], "/Link");

        Rect todo{0, 0, 612, 792};
        // The mean covers the whole page, so a stray mark far from the annotation counts too. The
        // same renderer is used on both sides, which allows a much tighter limit than the
        // comparison between renderers.
        EXPECT_LT(diferencia(poppler(pdf, true), poppler(plano, true), todo).media, 0.5);
        EXPECT_LT(diferencia(pdfium_imagen(pdf, true), pdfium_imagen(plano, true), todo).media,
                  0.5);
        // With annotations hidden the mark has to be visible still, which shows that it has become
        // page content.
        EXPECT_GT(diferencia(poppler(plano, false), poppler(base, false), todo).pixeles, 20);
    }
}

TEST(Aplanar, FallosDelDocumento) {
    // An integer in /Annots makes flattening fail as for a damaged document, while listing just
    // steps over it.
    auto no_dic = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto p = QPDFObjectHandle(q.getAllPages().at(0));
        auto a = QPDFObjectHandle::newArray();
        a.appendItem(q.makeIndirectObject(QPDFObjectHandle::newInteger(3)));
        p.replaceKey("/Annots", a);
    });
    EXPECT_EQ(error_de([&] { aplanar(no_dic, std::nullopt); }).rfind("el PDF está dañado: ", 0),
              0u);
    // Flattening refuses an encrypted document with its own message. Searching backwards from
    // position 0 matches only at the start, so the text after that prefix is free to change.
    auto cifrado = prueba::con_qpdf(prueba::pdf_de_prueba(), {"--encrypt", "", "o", "256", "--"});
    EXPECT_EQ(
        error_de([&] { aplanar(cifrado, std::nullopt); }).rfind("el documento está protegido", 0),
        0u);
}

} // namespace prueba_anotaciones
