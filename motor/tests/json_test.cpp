/*
 * Tests the conversion between C++ structs and JSON on two small types that cover nested records,
 * optionals, fixed arrays, enums and free JSON. The macros after each type declare what is
 * converted, and both directions rely on them. One test writes a value, compares the exact text
 * and reads it back. The other runs a table of inputs through leer_json and compares the exact
 * error message, so a change of wording in the reader breaks it.
 */
#include "motor/json.h"

#include "soporte.h"

#include <gtest/gtest.h>

namespace prueba_json {

using plumara_core::Json;
using plumara_core::leer_json;

// JSON carries the quoted text of each pair, never the number: 0 is rejected although it is the
// value of Izquierda. The C++ type name shows up in that error.
enum class Alineacion { Izquierda, Centro };
PLUMARA_VARIANTES(Alineacion, (Izquierda, "izquierda"), (Centro, "centro"))

struct Hoja {
    // The default does not make the field optional when reading: a Hoja without nivel is an error.
    // The range is that of the type, so 255 would fit and 256 is refused.
    uint8_t nivel = 0;
    // Travels as a string of exactly one character, so "ñ" reads and "xy" doesn't. An empty
    // optional is written as null.
    std::optional<char32_t> marca;
};
// The order of this list is the order of the keys when writing and of the positions in array form:
// [1,null] is nivel 1 without marca.
PLUMARA_REGISTRO(Hoja, nivel, marca)

struct Rama {
    std::string nombre;
    std::optional<uint32_t> pagina;
    // The length is part of the type: [1,2,3] is refused, not cut to two.
    std::array<float, 2> punto{};
    Alineacion alineacion = Alineacion::Izquierda;
    std::vector<Hoja> hojas;
    // Accepts any JSON value unchanged, and a default one is null, which is how the written record
    // ends.
    Json extra;
};
PLUMARA_REGISTRO(Rama, nombre, pagina, punto, alineacion, hojas, extra)

TEST(Json, EscribeEnOrdenConLosOpcionalesAusentesComoNull) {
    // The 2 comes out as 2.0 because punto holds floats, which keep a decimal part in the text.
    Rama r{"a", std::nullopt, {1.5f, 2}, Alineacion::Centro, {{3, U'ñ'}, {4, std::nullopt}}, {}};
    EXPECT_EQ(Json(r).dump(),
              R"({"nombre":"a","pagina":null,"punto":[1.5,2.0],"alineacion":"centro",)"
              R"("hojas":[{"nivel":3,"marca":"ñ"},{"nivel":4,"marca":null}],"extra":null})");
    // What was written reads back the same, from either flavour of JSON.
    auto otra = leer_json<Rama>(nlohmann::json::parse(Json(r).dump()));
    // Rama has no equality operator, so the two values are compared through their JSON.
    EXPECT_EQ(Json(otra), Json(r));
    EXPECT_EQ(nlohmann::json::parse(R"({"nivel":1})").get<Hoja>().nivel, 1);
}

// A record reads from an object, by key, or from an array, by position, and the two forms can mix
// at different depths. Each failing row departs from a valid record in one point, so its message
// can have a single cause.
TEST(Json, LeeObjetoOArregloYRechazaConElTextoDelLector) {
    struct Caso {
        const char *json;
        std::string error; // empty: reads
    };
    const std::string base = R"("nombre":"a","punto":[1,2],"alineacion":"centro","extra":{})";
    // An empty error means the row must read. The integer rows sit on the edges of the type: -1 is
    // just below a uint32_t and 4294967296, which is 2^32, just above. In array form, 5 and 7
    // elements against the 6 fields give different messages.
    const Caso casos[] = {
        // Optionals may be missing or null; unknown keys are ignored.
        {R"({"nombre":"a","punto":[1,2],"alineacion":"centro","hojas":[],"extra":1,"otra":2})", ""},
        {R"({"nombre":"a","pagina":null,"punto":[1,2],"alineacion":"izquierda","hojas":[],)"
         R"("extra":[]})",
         ""},
        // Array form: every field, in order.
        {R"(["a",7,[1,2],"centro",[[1,null],{"nivel":2,"marca":"x"}],null])", ""},
        {R"({"punto":[1,2],"alineacion":"centro","hojas":[],"extra":1})", "missing field `nombre`"},
        {R"({"nombre":"a","punto":[1,2],"alineacion":"centro","extra":1})",
         "missing field `hojas`"},
        {R"({"nombre":"a","punto":[1,2],"alineacion":"centro","hojas":[{"marca":"x"}],"extra":1})",
         "missing field `nivel`"},
        {R"({"nombre":3,"punto":[1,2],"alineacion":"centro","hojas":[],"extra":1})",
         "invalid type: integer `3`, expected a string"},
        {R"({"nombre":null,"punto":[1,2],"alineacion":"centro","hojas":[],"extra":1})",
         "invalid type: null, expected a string"},
        {R"({"nombre":"a","pagina":"2","punto":[1,2],"alineacion":"centro","hojas":[],)"
         R"("extra":1})",
         "invalid type: string \"2\", expected an integer"},
        {R"({"nombre":"a","pagina":1.5,"punto":[1,2],"alineacion":"centro","hojas":[],)"
         R"("extra":1})",
         "invalid type: floating point `1.5`, expected an integer"},
        {R"({"nombre":"a","pagina":-1,"punto":[1,2],"alineacion":"centro","hojas":[],"extra":1})",
         "invalid value: integer `-1`, out of range"},
        {R"({"nombre":"a","pagina":4294967296,"punto":[1,2],"alineacion":"centro","hojas":[],)"
         R"("extra":1})",
         "invalid value: integer `4294967296`, out of range"},
        {R"({"nombre":"a","punto":[1,2],"alineacion":"centro","hojas":[[256,null]],"extra":1})",
         "invalid value: integer `256`, out of range"},
        {R"({"nombre":"a","punto":[1,2,3],"alineacion":"centro","hojas":[],"extra":1})",
         "invalid length 3, expected an array of length 2"},
        {R"({"nombre":"a","punto":{},"alineacion":"centro","hojas":[],"extra":1})",
         "invalid type: map, expected an array of length 2"},
        {R"({"nombre":"a","punto":[1,true],"alineacion":"centro","hojas":[],"extra":1})",
         "invalid type: boolean `true`, expected a number"},
        {R"({"nombre":"a","punto":[1,2],"alineacion":"derecha","hojas":[],"extra":1})",
         "unknown variant `derecha`, expected one of `izquierda`, `centro`"},
        {R"({"nombre":"a","punto":[1,2],"alineacion":0,"hojas":[],"extra":1})",
         "invalid type: integer `0`, expected enum Alineacion"},
        {R"({"nombre":"a","punto":[1,2],"alineacion":"centro","hojas":{},"extra":1})",
         "invalid type: map, expected a sequence"},
        {R"({"nombre":"a","punto":[1,2],"alineacion":"centro","hojas":[[1,"xy"]],"extra":1})",
         "invalid value: string \"xy\", expected a character"},
        {R"(["a",7,[1,2],"centro",[]])", "invalid length 5, expected struct Rama with 6 elements"},
        {R"(["a",7,[1,2],"centro",[],1,2])", "invalid length 7, expected fewer elements in array"},
        {R"("a")", "invalid type: string \"a\", expected struct Rama"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.json);
        // Parsing stays outside error_de, so the rows have to be well-formed JSON and the caught
        // message comes from leer_json alone.
        auto j = Json::parse(c.json);
        if (c.error.empty())
            EXPECT_NO_THROW(leer_json<Rama>(j));
        else
            EXPECT_EQ(prueba::error_de([&] { leer_json<Rama>(j); }), c.error);
    }
    // The table only shows that array form is accepted; this checks that each position lands in
    // its field, 7 in pagina and the null as an empty marca.
    auto r = leer_json<Rama>(Json::parse(R"(["a",7,[1,2],"centro",[[1,null]],null])"));
    EXPECT_EQ(r.pagina, 7u);
    EXPECT_EQ(r.alineacion, Alineacion::Centro);
    ASSERT_EQ(r.hojas.size(), 1u);
    EXPECT_FALSE(r.hojas[0].marca);
}

} // namespace prueba_json
