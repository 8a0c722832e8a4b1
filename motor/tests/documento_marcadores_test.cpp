/*
 * Checks bookmarks in both directions: a tree of Marcador values is written into a PDF and read
 * back, and hand-built outlines, some of them damaged, are read to see what survives. The helpers
 * con_esquema and nivel build raw outline dictionaries without using the writer, so those reading
 * tests do not depend on it. planos reduces a level to its comparable part, while esquema_qpdf
 * gives an independent view of the written file through the qpdf command. Page indexes in Marcador
 * start at 0, but qpdf reports them from 1.
 */
#include "motor/documento.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

namespace prueba_documento_marcadores {

using prueba::error_de;

using namespace plumara_core;
using documento::Marcador;
using prueba::Bytes;

namespace {

// The text may hold markers such as {P2}, which ends up as a reference to the second page, the one
// read back as index 1.
QPDFObjectHandle objeto(QPDF &q, const std::string &texto) {
    return prueba::objeto_pdf(q, texto);
}

// Links items into one level under `padre` and returns them.
std::vector<QPDFObjectHandle> nivel(QPDF &q, QPDFObjectHandle padre,
                                    const std::vector<std::string> &cuerpos) {
    // Items become indirect objects before any link is set, because /Next needs the handle of an
    // item further along. cuerpos must not be empty, since front() and back() below need an
    // element. No /Count is written; a test that wants one puts it in the body or adds it later.
    std::vector<QPDFObjectHandle> items;
    for (const auto &c : cuerpos)
        items.push_back(q.makeIndirectObject(objeto(q, "<< " + c + " >>")));
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].replaceKey("/Parent", padre);
        if (i + 1 < items.size())
            items[i].replaceKey("/Next", items[i + 1]);
    }
    padre.replaceKey("/First", items.front());
    padre.replaceKey("/Last", items.back());
    return items;
}

// A document of `n` pages whose top-level bookmarks have the given dictionary bodies.
Bytes con_esquema(int n, const std::vector<std::string> &cuerpos,
                  const std::function<void(QPDF &)> &ademas = {}) {
    // /Outlines has to be an indirect object here, as the reader returns nothing for a direct one.
    // ademas runs last, so it can reach the finished items through the catalog and bend them.
    return prueba::con_objetos(prueba::pdf_de_prueba({.paginas = n}), [&](QPDF &q) {
        auto esquema = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
        q.getRoot().replaceKey("/Outlines", esquema);
        nivel(q, esquema, cuerpos);
        if (ademas)
            ademas(q);
    });
}

// Leaves out the open flag and the children, so that one level can be compared and printed on its
// own.
struct Plano {
    std::string titulo;
    std::optional<uint32_t> pagina;
    std::optional<float> y;
};

std::vector<Plano> planos(const std::vector<Marcador> &l) {
    std::vector<Plano> r;
    for (const auto &m : l)
        r.push_back({m.titulo, m.pagina, m.y});
    return r;
}

bool operator==(const Plano &a, const Plano &b) {
    return a.titulo == b.titulo && a.pagina == b.pagina && a.y == b.y;
}

void PrintTo(const Plano &p, std::ostream *os) {
    *os << p.titulo << " -> " << (p.pagina ? std::to_string(*p.pagina) : "-") << " @ "
        << (p.y ? std::to_string(*p.y) : "-");
}

// An empty list has depth 0 and an item without children depth 1, so the result counts levels and
// is one more than the number of the deepest level.
int profundidad(const std::vector<Marcador> &l) {
    int d = 0;
    for (const auto &m : l)
        d = std::max(d, 1 + profundidad(m.hijos));
    return d;
}

// The outline as qpdf reports it: title, 1-based target page and open flag, nested.
nlohmann::json esquema_qpdf(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"qpdf", "--json", "--json-key=outlines", (t / "a.pdf").string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    // Held in a std::function so that the lambda can call itself by name. Each item becomes an
    // array of four positions, in the order that h uses in the writing test, and starting from
    // array() keeps an item without children as [] and not null.
    std::function<nlohmann::json(const nlohmann::json &)> simplificar =
        [&](const nlohmann::json &lista) {
            auto r = nlohmann::json::array();
            for (const auto &o : lista)
                r.push_back({o["title"], o["destpageposfrom1"], o["open"], simplificar(o["kids"])});
            return r;
        };
    return simplificar(nlohmann::json::parse(s.salida)["outlines"]);
}

Marcador m(std::string titulo, std::optional<uint32_t> pagina, std::optional<float> y = {},
           bool abierto = false, std::vector<Marcador> hijos = {}) {
    return Marcador{std::move(titulo), pagina, y, abierto, std::move(hijos)};
}

} // namespace

TEST(Marcadores, EscribirYLeerElArbol) {
    auto pdf = prueba::pdf_de_prueba({.paginas = 6});
    // A open (B, C); D closed (E closed (F)); G closed (H open (I, J)); "Ñandú" without target.
    std::vector<Marcador> arbol = {
        m("A", 0, 700.5f, true, {m("B", 1, {}, true), m("C", 2, 10)}),
        m("D", 3, {}, false, {m("E", 4, 0, false, {m("F", 5)})}),
        m("G", 0, {}, false, {m("H", 1, {}, true, {m("I", 2), m("J", 3)})}),
        m("Ñandú ☃", std::nullopt, 5.0f),
    };
    auto nuevo = documento::fijar_marcadores(pdf, arbol);
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);

    // qpdf reports an item without children as open.
    auto h = [](std::string t, int p, bool open, nlohmann::json kids = nlohmann::json::array()) {
        return nlohmann::json::array({t, p, open, kids});
    };
    auto hoja = [&](std::string t, int p) { return h(t, p, true); };
    nlohmann::json esperado = {
        h("A", 1, true, {hoja("B", 2), hoja("C", 3)}),
        h("D", 4, false, {h("E", 5, false, {hoja("F", 6)})}),
        h("G", 1, false, {h("H", 2, true, {hoja("I", 3), hoja("J", 4)})}),
        nlohmann::json::array({"Ñandú ☃", nullptr, true, nlohmann::json::array()}),
    };
    EXPECT_EQ(esquema_qpdf(nuevo), esperado);

    // Visible counts: a closed item counts minus the descendants opening it would show.
    auto objetos = cargar_para_modificar(nuevo);
    auto esquema = objetos.qpdf().getRoot().getKey("/Outlines");
    EXPECT_EQ(esquema.getKey("/Count").getIntValue(), 6); // A, B, C, D, G, Ñandú
    auto a = esquema.getKey("/First");
    auto d = a.getKey("/Next");
    auto g = d.getKey("/Next");
    EXPECT_EQ(a.getKey("/Count").getIntValue(), 2);
    EXPECT_EQ(d.getKey("/Count").getIntValue(), -1);
    EXPECT_EQ(d.getKey("/First").getKey("/Count").getIntValue(), -1);
    EXPECT_EQ(g.getKey("/Count").getIntValue(), -3);
    EXPECT_FALSE(a.getKey("/First").hasKey("/Count")) << "B has no children";
    EXPECT_EQ(objetos.qpdf().getRoot().getKey("/PageMode").getName(), "/UseOutlines");

    auto leidos = documento::marcadores(nuevo);
    ASSERT_EQ(leidos.size(), 4u);
    // Ñandú was given a y of 5 but no page, and its y does not survive the round trip.
    EXPECT_EQ(planos(leidos), (std::vector<Plano>{{"A", 0, 700.5f},
                                                  {"D", 3, std::nullopt},
                                                  {"G", 0, std::nullopt},
                                                  {"Ñandú ☃", std::nullopt, std::nullopt}}));
    EXPECT_TRUE(leidos[0].abierto);
    EXPECT_FALSE(leidos[0].hijos[0].abierto) << "open without children reads closed";
    EXPECT_EQ(planos(leidos[0].hijos), (std::vector<Plano>{{"B", 1, {}}, {"C", 2, 10.0f}}));
    // A y of 0 must stay distinct from no y at all.
    EXPECT_EQ(leidos[1].hijos[0].y, 0.0f);
    EXPECT_EQ(leidos[2].hijos[0].hijos.size(), 2u);
    EXPECT_TRUE(leidos[2].hijos[0].abierto);

    // Writing again replaces the old outline, whose items leave the file.
    auto otra = documento::fijar_marcadores(nuevo, std::vector<Marcador>{m("Z", 2)});
    EXPECT_EQ(esquema_qpdf(otra), (nlohmann::json{hoja("Z", 3)}));
    // An ASCII title is written as a literal, so the old bookmark F would show up in the bytes as
    // (F).
    EXPECT_EQ(prueba::como_texto(otra).find("(F)"), std::string::npos);
}

TEST(Marcadores, ListaVaciaQuitaElEsquemaYConservaElModo) {
    auto pdf = documento::fijar_marcadores(prueba::pdf_de_prueba({.paginas = 2}),
                                           std::vector<Marcador>{m("A", 1, {}, true, {m("B", 0)})});
    auto vacio = documento::fijar_marcadores(pdf, std::vector<Marcador>{});
    EXPECT_EQ(prueba::qpdf_check(vacio), 0);
    EXPECT_TRUE(documento::marcadores(vacio).empty());
    auto objetos = cargar_para_modificar(vacio);
    EXPECT_FALSE(objetos.qpdf().getRoot().hasKey("/Outlines"));
    EXPECT_EQ(objetos.qpdf().getRoot().getKey("/PageMode").getName(), "/UseOutlines");
    EXPECT_EQ(prueba::como_texto(vacio).find("/Outlines"), std::string::npos);

    // An existing /PageMode is kept.
    auto propio = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        q.getRoot().replaceKey("/PageMode", QPDFObjectHandle::newName("/UseThumbs"));
    });
    auto con = documento::fijar_marcadores(propio, std::vector<Marcador>{m("A", 0)});
    EXPECT_EQ(cargar_para_modificar(con).qpdf().getRoot().getKey("/PageMode").getName(),
              "/UseThumbs");
}

TEST(Marcadores, UnaPaginaFueraDelDocumentoNoEscribeNada) {
    // With two pages the valid indexes are 0 and 1, so both 2 and 7 are wrong and the message
    // reveals which one was met first.
    auto pdf = prueba::pdf_de_prueba({.paginas = 2});
    // Depth first, a bookmark before its children: "hijo" fails before "segundo".
    std::vector<Marcador> arbol = {m("primero", 0, {}, true, {m("hijo", 2)}), m("segundo", 7)};
    EXPECT_EQ(error_de([&] { documento::fijar_marcadores(pdf, arbol); }),
              "el marcador «hijo» apunta a una página que no existe");
}

TEST(Marcadores, DestinosDeCadaForma) {
    struct Caso {
        std::string cuerpo;
        Plano esperado;
    };
    // The y value comes from the second number after /XYZ or the single one after /FitH and
    // /FitBH; null, a short array, /Fit and /FitR give none. A plain page number in place of a
    // reference yields no page, yet the 500 beside it is still read. /Dest wins over /A. Names may
    // be strings or name objects, and a lookup that loops or fails leaves the bookmark listed but
    // without a target.
    const Caso casos[] = {
        {"/Title (xyz) /Dest [{P2} /XYZ 0 700 0]", {"xyz", 1, 700.0f}},
        {"/Title (xyz nulo) /Dest [{P2} /XYZ 0 null 0]", {"xyz nulo", 1, std::nullopt}},
        {"/Title (xyz corto) /Dest [{P2} /XYZ 0]", {"xyz corto", 1, std::nullopt}},
        {"/Title (fith) /Dest [{P3} /FitH 700.25]", {"fith", 2, 700.25f}},
        {"/Title (fitbh) /Dest [{P3} /FitBH 12]", {"fitbh", 2, 12.0f}},
        {"/Title (fit) /Dest [{P3} /Fit]", {"fit", 2, std::nullopt}},
        {"/Title (fitr) /Dest [{P1} /FitR 0 0 10 10]", {"fitr", 0, std::nullopt}},
        {"/Title (numero) /Dest [1 /XYZ 0 500 0]", {"numero", std::nullopt, 500.0f}},
        {"/Title (vacio) /Dest []", {"vacio", std::nullopt, std::nullopt}},
        {"/Title (dict) /Dest << /D [{P3} /XYZ null 40 null] >>", {"dict", 2, 40.0f}},
        {"/Title (goto) /A << /S /GoTo /D [{P2} /FitH 9] >>", {"goto", 1, 9.0f}},
        {"/Title (uri) /A << /S /URI /URI (http://x) >>", {"uri", std::nullopt, std::nullopt}},
        {"/Title (dest antes que A) /Dest [{P1} /Fit] /A << /S /GoTo /D [{P3} /Fit] >>",
         {"dest antes que A", 0, std::nullopt}},
        {"/Title (en arbol) /Dest (lejos)", {"en arbol", 2, 33.0f}},
        {"/Title (dests gana) /Dest (ambos)", {"dests gana", 0, std::nullopt}},
        {"/Title (nombre) /Dest /ambos", {"nombre", 0, std::nullopt}},
        {"/Title (goto con nombre) /A << /S /GoTo /D (lejos) >>", {"goto con nombre", 2, 33.0f}},
        {"/Title (cadena de nombres) /Dest (salto)", {"cadena de nombres", 1, std::nullopt}},
        {"/Title (bucle) /Dest (bucle1)", {"bucle", std::nullopt, std::nullopt}},
        {"/Title (no existe) /Dest (nada)", {"no existe", std::nullopt, std::nullopt}},
        {"/Dest [{P1} /Fit]", {"", 0, std::nullopt}},
        {"/Title <FEFF00D100E1> /Dest [{P1} /Fit]", {"Ñá", 0, std::nullopt}},
    };
    std::vector<std::string> cuerpos;
    for (const auto &c : casos)
        cuerpos.push_back(c.cuerpo);
    // Two sources of named destinations are set up. ambos is in both, on page 1 in the dictionary
    // and page 3 in the tree, so reading index 0 proves that the dictionary wins. salto sits in
    // the dictionary but its next step, salto2, exists only in the tree, so the chain has to cross
    // from one source to the other.
    auto pdf = con_esquema(3, cuerpos, [](QPDF &q) {
        // /Dests dictionary: "ambos" and a chain salto -> salto2 -> page 2; a loop bucle1 <-> 2.
        q.getRoot().replaceKey("/Dests",
                               objeto(q, "<< /ambos [{P1} /Fit] /salto (salto2) /bucle1 /bucle2 "
                                         "/bucle2 (bucle1) >>"));
        // A name tree whose only leaf with "lejos" is two levels down; its root also lists a
        // node many times, and that node lists itself twice: searched naively, 2^32 visits.
        auto hoja = q.makeIndirectObject(objeto(
            q,
            "<< /Names [(ambos) [{P3} /Fit] (lejos) [{P3} /XYZ 0 33 0] (salto2) [{P2} /Fit]] >>"));
        // The middle node also has pairs of its own, without the key.
        auto medio = q.makeIndirectObject(objeto(q, "<< /Names [(otro) [{P1} /Fit]] >>"));
        // medio can list itself because it is already indirect. The leaf comes after the two
        // repeats, so the search must skip visited nodes and still go on to the remaining
        // children; giving up at a repeat would miss lejos.
        auto kids = QPDFObjectHandle::newArray();
        kids.appendItem(medio);
        kids.appendItem(medio);
        kids.appendItem(hoja);
        medio.replaceKey("/Kids", kids);
        auto raiz = QPDFObjectHandle::parse("<< >>");
        auto kids_raiz = QPDFObjectHandle::newArray();
        for (int i = 0; i < 20; ++i)
            kids_raiz.appendItem(medio);
        raiz.replaceKey("/Kids", kids_raiz);
        auto nombres = QPDFObjectHandle::parse("<< >>");
        nombres.replaceKey("/Dests", raiz);
        q.getRoot().replaceKey("/Names", nombres);
    });
    auto leidos = documento::marcadores(pdf);
    std::vector<Plano> esperados;
    for (const auto &c : casos)
        esperados.push_back(c.esperado);
    EXPECT_EQ(planos(leidos), esperados);
}

TEST(Marcadores, EsquemasDanadosSeAcortan) {
    // /Outlines as a direct dictionary: nothing.
    auto directo = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        // The item hung from /First is sound, so the empty result below comes from /Outlines being
        // direct and not from a lack of items.
        auto esquema = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (A) >>"));
        auto d = QPDFObjectHandle::parse("<< /Type /Outlines >>");
        d.replaceKey("/First", esquema);
        q.getRoot().replaceKey("/Outlines", d);
    });
    EXPECT_TRUE(documento::marcadores(directo).empty());

    // C's /Next leads back to A: the level ends at the repeated item.
    auto ciclo = con_esquema(1, {"/Title (A)", "/Title (B)", "/Title (C)"}, [](QPDF &q) {
        auto a = q.getRoot().getKey("/Outlines").getKey("/First");
        auto c = a.getKey("/Next").getKey("/Next");
        c.replaceKey("/Next", a);
        // B is also its own first child.
        a.getKey("/Next").replaceKey("/First", a.getKey("/Next"));
    });
    auto leidos = documento::marcadores(ciclo);
    ASSERT_EQ(leidos.size(), 3u);
    EXPECT_EQ(leidos[2].titulo, "C");
    // B's first child is B itself, an item already visited, so its list of children stays empty.
    EXPECT_TRUE(leidos[1].hijos.empty());

    // 70 levels deep: levels 0 to 64 are read.
    auto hondo = con_esquema(1, {"/Title (0)"}, [](QPDF &q) {
        auto actual = q.getRoot().getKey("/Outlines").getKey("/First");
        // Each round hangs one item under the last and moves down to it, giving levels 0 to 69.
        for (int i = 1; i < 70; ++i)
            actual = nivel(q, actual, {"/Title (" + std::to_string(i) + ")"}).front();
    });
    // Levels 0 to 64 make 65; the five deeper ones are dropped without an error and the rest still
    // reads.
    EXPECT_EQ(profundidad(documento::marcadores(hondo)), 65);

    // /Count stored through a reference does not open the item; a title that is a number reads
    // empty; an item that is not a dictionary ends its level.
    auto raros = con_esquema(1, {"/Title 5 /Count 3", "/Title (B) /Count 2"}, [](QPDF &q) {
        // Both items get a child, so the open flags differ only through /Count: the direct 3 opens
        // a, while b holds a positive 2 behind a reference and stays closed.
        auto a = q.getRoot().getKey("/Outlines").getKey("/First");
        auto b = a.getKey("/Next");
        b.replaceKey("/Count", q.makeIndirectObject(QPDFObjectHandle::newInteger(2)));
        nivel(q, a, {"/Title (hijo)"});
        nivel(q, b, {"/Title (hijo)"});
        b.replaceKey("/Next", q.makeIndirectObject(QPDFObjectHandle::newInteger(1)));
    });
    leidos = documento::marcadores(raros);
    ASSERT_EQ(leidos.size(), 2u);
    EXPECT_EQ(leidos[0].titulo, "");
    EXPECT_TRUE(leidos[0].abierto);
    EXPECT_FALSE(leidos[1].abierto);

    // An /Outlines reference to something that is not a dictionary is an error.
    auto roto = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        q.getRoot().replaceKey("/Outlines", q.makeIndirectObject(QPDFObjectHandle::newInteger(3)));
    });
    // A broken root is treated more strictly than a broken item: this throws, while the direct
    // dictionary above gave an empty list.
    EXPECT_FALSE(error_de([&] { documento::marcadores(roto); }) == "");
}

TEST(Marcadores, Json) {
    Marcador a = m("A", 3, 12.5f, true, {m("B", std::nullopt)});
    nlohmann::ordered_json j = a;
    EXPECT_EQ(j.dump(), R"({"titulo":"A","pagina":3,"y":12.5,"abierto":true,"hijos":[)"
                        R"({"titulo":"B","pagina":null,"y":null,"abierto":false,"hijos":[]}]})");

    auto leer = [](const char *texto) { return nlohmann::json::parse(texto).get<Marcador>(); };
    // Fields may come out of order, otro is ignored and the absent pagina reads as empty. The
    // child uses the array form, whose positions are titulo, pagina, y, abierto and hijos.
    auto b = leer(R"({"titulo":"A","abierto":true,"hijos":[["B",1,2,false,[]]],"otro":1,"y":3})");
    EXPECT_EQ(b.titulo, "A");
    EXPECT_FALSE(b.pagina);
    EXPECT_EQ(b.y, 3.0f);
    ASSERT_EQ(b.hijos.size(), 1u);
    EXPECT_EQ(b.hijos[0].pagina, 1u);
    EXPECT_EQ(b.hijos[0].y, 2.0f);

    struct Caso {
        const char *texto;
        const char *error;
    };
    // titulo, abierto and hijos are required, unlike pagina and y. Child B lacks both abierto and
    // hijos, and the first of them in field order is the one reported. The array form needs its
    // five elements, so four fail. A page of -1 is refused and not wrapped to a large unsigned
    // number.
    const Caso casos[] = {
        {R"({"abierto":true,"hijos":[]})", "missing field `titulo`"},
        {R"({"titulo":"A","hijos":[]})", "missing field `abierto`"},
        {R"({"titulo":"A","abierto":false})", "missing field `hijos`"},
        {R"({"titulo":"A","abierto":false,"hijos":[{"titulo":"B"}]})", "missing field `abierto`"},
        {R"(["A",null,null,false])", "invalid length 4, expected struct Marcador with 5 elements"},
        {R"("A")", "invalid type: string \"A\", expected struct Marcador"},
        {R"({"titulo":"A","abierto":false,"hijos":[],"pagina":-1})",
         "invalid value: integer `-1`, out of range"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(error_de([&] { leer(c.texto); }), c.error);
    }
}

TEST(Marcadores, ElCorpusNoRompeNada) {
    auto archivos = prueba::corpus();
    if (archivos.empty())
        GTEST_SKIP() << "sin corpus";
    // Counts the files that yielded bookmarks, so the last check fails if the loop never had a
    // list to write back.
    int con_marcadores = 0;
    for (const auto &ruta : archivos) {
        SCOPED_TRACE(ruta.filename().string());
        auto pdf = prueba::leer(ruta);
        try {
            auto lista = documento::marcadores(pdf);
            if (lista.empty())
                continue;
            ++con_marcadores;
            // What was read can be written back and reads the same at the top level.
            auto nuevo = documento::fijar_marcadores(pdf, lista);
            EXPECT_EQ(planos(documento::marcadores(nuevo)), planos(lista));
        } catch (const Error &e) {
            // A damaged file may be refused, but only with an Error that carries text; an
            // exception of another kind is not caught here and fails the test.
            EXPECT_FALSE(e.texto().empty());
        }
    }
    EXPECT_GT(con_marcadores, 0);
}

} // namespace prueba_documento_marcadores
