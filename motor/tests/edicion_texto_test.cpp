/*
 * Checks how aplicar_texto lays a plain new text over the styled runs of an old paragraph. The
 * helper ricos turns (text, letter) pairs into runs for both the input and the expected result, so
 * one comparison covers texts, styles and where runs begin and end. The first test covers style
 * inheritance and spacing, the second the old line breaks passed as word positions, and the third
 * the errors and the size limit of the word comparison.
 */
#include "motor/edicion.h"
#include "soporte.h"

#include <gtest/gtest.h>

namespace prueba_edicion_texto {

using namespace plumara_core;
using edicion::Estilo;
using edicion::TramoRico;

namespace {

Estilo estilo(char c) {
    Estilo e;
    e.tam = 12;
    e.negrita = c == 'B';
    e.cursiva = c == 'I';
    e.subrayado = c == 'U';
    return e;
}

// Runs written as (text, style letter): N normal, B bold, I italic, U underlined.
std::vector<TramoRico> ricos(const std::vector<std::pair<std::string, char>> &ts) {
    std::vector<TramoRico> r;
    for (const auto &[t, c] : ts)
        r.push_back({t, estilo(c)});
    return r;
}

} // namespace

TEST(EdicionTexto, NewWordsTakeTheStylesOfTheOldOnes) {
    using Tramos = std::vector<std::pair<std::string, char>>;
    struct Caso {
        std::string nombre;
        Tramos viejos;
        std::string nuevo;
        Tramos esperados;
    };
    // New words pair in order with the deleted ones. When "b c" becomes "x y z", x takes the bold
    // of b, y the italic of c, and z, with no partner left, keeps the italic of the last one.
    const std::vector<Caso> casos = {
        {"una palabra cambiada",
         {{"Hola ", 'N'}, {"mundo ", 'B'}, {"cruel", 'N'}},
         "Hola mundo querido",
         {{"Hola ", 'N'}, {"mundo ", 'B'}, {"querido", 'N'}}},
        {"puntuación con estilo propio",
         {{"Ver ", 'N'}, {"(", 'N'}, {"nota", 'I'}, {")", 'N'}},
         "Ver (aviso)",
         {{"Ver (", 'N'}, {"aviso", 'I'}, {")", 'N'}}},
        {"insertada tras una palabra",
         {{"uno ", 'N'}, {"dos", 'B'}},
         "uno tres dos",
         {{"uno tres ", 'N'}, {"dos", 'B'}}},
        {"insertada al principio",
         {{" ", 'I'}, {"uno ", 'B'}, {"dos", 'N'}},
         "cero uno dos",
         {{"cero uno ", 'B'}, {"dos", 'N'}}},
        {"más nuevas que borradas",
         {{"a ", 'N'}, {"b ", 'B'}, {"c", 'N'}},
         "a x y z c",
         {{"a ", 'N'}, {"x y z ", 'B'}, {"c", 'N'}}},
        {"cada nueva con su pareja",
         {{"a ", 'N'}, {"b ", 'B'}, {"c ", 'I'}, {"d", 'N'}},
         "a x y z d",
         {{"a ", 'N'}, {"x ", 'B'}, {"y z ", 'I'}, {"d", 'N'}}},
        {"borrar sin escribir", {{"a b c", 'N'}}, "a c", {{"a c", 'N'}}},
        {"borrar al final", {{"a ", 'N'}, {"b", 'B'}}, "a", {{"a", 'N'}}},
        {"salto de línea", {{"a b", 'N'}}, "a\nb", {{"a\nb", 'N'}}},
        {"salto viejo conservado",
         {{"a\nb ", 'N'}, {"c", 'B'}},
         "a\nb d",
         {{"a\nb ", 'N'}, {"d", 'B'}}},
        {"empate: primero la nueva", {{"a ", 'B'}, {"b", 'I'}}, "b a", {{"b a", 'B'}}},
        {"tramos viejos en blanco", {{"  ", 'I'}}, "x y", {{"x y", 'I'}}},
        {"espacios de más", {{"a b", 'N'}}, "  a   b  ", {{"a b", 'N'}}},
        {"texto vacío", {{"a b", 'N'}}, "", {}},
        {"guion de otro estilo", {{"-", 'U'}, {"mal", 'N'}}, "-bien", {{"-", 'U'}, {"bien", 'N'}}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        // Whole vectors are compared, so neighbours of equal style must come back joined: "uno "
        // and "tres " are expected as the single run "uno tres ".
        EXPECT_EQ(edicion::aplicar_texto(ricos(c.viejos), c.nuevo), ricos(c.esperados));
    }
}

TEST(EdicionTexto, KeptLineBreaksFollowTheWordsAroundThem) {
    // The old text breaks after "dos" (word 1).
    const std::vector<size_t> saltos = {1};
    // The break sits between two old words and survives if what is left of both sides still meets.
    // In "uno cuatro" both words beside it are gone, so it falls between "uno" and "cuatro";
    // reversed words lose it.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"uno dos tres cuatro", "uno dos\ntres cuatro"},
        {"uno sod tres cuatro", "uno sod\ntres cuatro"},
        {"uno dos sert cuatro", "uno dos\nsert cuatro"},
        {"uno dos cuatro", "uno dos\ncuatro"},
        {"uno cuatro", "uno\ncuatro"},
        // A word written at the break belongs to neither line: they join.
        {"uno dos y tres cuatro", "uno dos y tres cuatro"},
        {"uno dos\ntres cuatro", "uno dos\ntres cuatro"},
        {"cuatro tres dos uno", "cuatro tres dos uno"},
    };
    for (const auto &[nuevo, esperado] : casos) {
        SCOPED_TRACE(nuevo);
        EXPECT_EQ(edicion::aplicar_texto(ricos({{"uno dos tres cuatro", 'N'}}), nuevo, saltos),
                  ricos({{esperado, 'N'}}));
    }
}

TEST(EdicionTexto, LimitsOfTheWordTable) {
    // Without runs there is no style to hand out, so real text fails, while blank text gives an
    // empty result even then.
    EXPECT_EQ(prueba::error_de([] { edicion::aplicar_texto({}, "x"); }), "párrafo sin tramos");
    EXPECT_TRUE(edicion::aplicar_texto({}, " ").empty());

    // 8,000 words against 8,000 others would need 64 million cells.
    std::string viejo, nuevo;
    // The prefixes v and n keep the two texts from sharing a word, so no common beginning or end
    // can shrink the table.
    for (int i = 0; i < 8000; ++i) {
        viejo += "v" + std::to_string(i) + " ";
        nuevo += "n" + std::to_string(i) + " ";
    }
    EXPECT_EQ(prueba::error_de([&] {
                  edicion::aplicar_texto(ricos({{viejo, 'N'}}), nuevo);
              }),
              "el texto nuevo es demasiado largo para editarlo como un párrafo");
    // The same length sharing its first words builds only the rest of the table.
    auto r = edicion::aplicar_texto(ricos({{viejo, 'N'}}), viejo + "fin");
    // The old text ends in a space, so "fin" is a word of its own; it takes the same style and
    // joins the single run.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].texto, viejo + "fin");
}

} // namespace prueba_edicion_texto
