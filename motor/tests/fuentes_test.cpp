/*
 * Checks how fuentes::recursos_efectivos finds the resources that apply to a page, given the
 * document and the page's object number. Small page trees are built in memory by cadena, and
 * fuente_de reduces each answer to one font name, so that a case is a comparison of strings. The
 * lookup climbs /Parent until a level has a /Resources entry, even a null or broken one, and
 * examines a bounded number of levels. The second test edits the returned dictionary and confirms
 * that the page's own stays as it was.
 */
#include "motor/fuentes.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

namespace prueba_fuentes {

using namespace plumara_core;

namespace {

// A chain of dictionaries from the root down to the page, each but the root with /Parent to the
// one above; `claves[i]` is added to level i (0 = root). Returns the page (the last level).
QPDFObjGen cadena(QPDF &q, const std::vector<std::string> &claves) {
    QPDFObjectHandle padre;
    for (size_t i = 0; i < claves.size(); ++i) {
        auto d = q.makeIndirectObject(QPDFObjectHandle::parse(&q, "<< " + claves[i] + " >>"));
        // The root comes first and has nothing above it. Every level is an indirect object, so
        // /Parent is stored as a reference.
        if (padre.isInitialized())
            d.replaceKey("/Parent", padre);
        padre = d;
    }
    return padre.getObjGen();
}

std::string fuente_de(std::optional<QPDFObjectHandle> r) {
    if (!r)
        return "nada";
    return r->getKey("/Font").getKey("/F").getName();
}

} // namespace

TEST(Fuentes, RecursosEfectivosSiguenLaHerencia) {
    auto q = QPDF::create();
    q->emptyPDF();
    const std::string propios = "/Resources << /Font << /F /Propia >> >>";
    const std::string heredados = "/Resources << /Font << /F /Heredada >> >>";
    struct Caso {
        std::string nombre;
        std::vector<std::string> claves;
        std::string esperado;
    };
    // The last entry of each chain is the page, so an empty string there means that it has no
    // /Resources of its own.
    const std::vector<Caso> casos = {
        {"propios", {heredados, propios}, "/Propia"},
        {"del padre", {heredados, ""}, "/Heredada"},
        {"del abuelo", {heredados, "", ""}, "/Heredada"},
        {"nulos no heredan", {heredados, "/Resources null"}, "nada"},
        {"referencia rota", {heredados, "/Resources 999 0 R"}, "nada"},
        {"no diccionario", {heredados, "/Resources [1 2]"}, "nada"},
        {"sin recursos en ningún sitio", {"", ""}, "nada"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(fuente_de(fuentes::recursos_efectivos(*q, cadena(*q, c.claves))), c.esperado);
    }

    // 64 dictionaries are examined: a root 63 levels above the page is reached, 64 is not.
    for (auto [niveles, esperado] : {std::pair{64, "/Heredada"}, {65, "nada"}, {70, "nada"}}) {
        SCOPED_TRACE(niveles);
        std::vector<std::string> claves(niveles);
        // With 64 levels the page is index 63 and this root is the 64th dictionary examined; with
        // 65 it is one too far.
        claves[0] = heredados;
        EXPECT_EQ(fuente_de(fuentes::recursos_efectivos(*q, cadena(*q, claves))), esperado);
    }

    // A direct /Parent, a cycle, something that is not a dictionary.
    auto directo = q->makeIndirectObject(
        QPDFObjectHandle::parse(&*q, "<< /Parent << " + heredados + " >> >>"));
    // The parent does hold /Resources, but it is written inline instead of by reference, and is
    // not followed.
    EXPECT_EQ(fuente_de(fuentes::recursos_efectivos(*q, directo.getObjGen())), "nada");
    auto a = q->makeIndirectObject(QPDFObjectHandle::newDictionary());
    auto b = q->makeIndirectObject(QPDFObjectHandle::newDictionary());
    a.replaceKey("/Parent", b);
    b.replaceKey("/Parent", a);
    // Neither dictionary has /Resources, so the climb must end by itself.
    EXPECT_EQ(fuente_de(fuentes::recursos_efectivos(*q, a.getObjGen())), "nada");
    auto numero = q->makeIndirectObject(QPDFObjectHandle::newInteger(4));
    EXPECT_EQ(fuente_de(fuentes::recursos_efectivos(*q, numero.getObjGen())), "nada");
}

TEST(Fuentes, RecursosEfectivosSonUnaCopia) {
    auto doc = cargar_para_modificar(prueba::pdf_de_prueba({}));
    auto pagina = QPDFPageDocumentHelper(doc.qpdf()).getAllPages().at(0).getObjectHandle();
    auto r = fuentes::recursos_efectivos(doc.qpdf(), pagina.getObjGen());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->getKey("/Font").getKey("/F1").isDictionary());
    r->replaceKey("/Nuevo", QPDFObjectHandle::newInteger(1));
    // This edit tells a deep copy from a shallow one, which would share its inner /Font with the
    // page.
    r->getKey("/Font").replaceKey("/F9", QPDFObjectHandle::newInteger(2));
    EXPECT_FALSE(pagina.getKey("/Resources").hasKey("/Nuevo"));
    EXPECT_EQ(pagina.getKey("/Resources").getKey("/Font").getKeys().size(), 1u);
}

} // namespace prueba_fuentes
