/*
 * Checks that texto_json, which turns values into JSON text, gives byte for byte what nlohmann's
 * dump() gives, including the message when it throws. Each test feeds the same value to both and
 * compares them, so hardly any expected text is written out by hand. Numbers and strings are tried
 * first on their own, at the edges of their formats, and then inside records, lists and free JSON.
 * A change in how dump() formats would therefore show up here as a failure.
 */
#include "motor/json_texto.h"

#include "soporte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace prueba_json_texto {

using plumara_core::Json;
using plumara_core::texto_json;

enum class Lado { Izquierda, Derecha };
PLUMARA_VARIANTES(Lado, (Izquierda, "izquierda"), (Derecha, "derecha"))

struct Hoja {
    uint8_t nivel = 0;
    std::optional<char32_t> marca;
};
// The order of the fields here is the order of the keys in the text.
PLUMARA_REGISTRO(Hoja, nivel, marca)

struct Todo {
    // Each field brings a different kind of value, so one record takes the writer through
    // booleans, signed and unsigned integers, both floating types, optionals, nested records,
    // enums, free JSON and pairs.
    bool si = false;
    int64_t entero = 0;
    uint64_t natural = 0;
    float simple = 0;
    double doble = 0;
    std::string texto;
    std::optional<uint32_t> nada;
    std::array<double, 3> trio{};
    std::vector<Hoja> hojas;
    Lado lado = Lado::Izquierda;
    Json libre;
    std::vector<std::pair<std::string, double>> filas;
};
PLUMARA_REGISTRO(Todo, si, entero, natural, simple, doble, texto, nada, trio, hojas, lado, libre,
                 filas)

// nlohmann's dump() is the oracle: same text, or the same exception text.
std::string salida(const std::function<std::string()> &f) {
    // An exception becomes ordinary text, so "both threw the same" and "both wrote the same" are
    // one comparison. The prefix is not valid JSON, so a failure can't pass for a written value.
    try {
        return f();
    } catch (const std::exception &e) {
        return std::string("excepción: ") + e.what();
    }
}

TEST(JsonTexto, NumerosComoDump) {
    const double inf = std::numeric_limits<double>::infinity();
    // clang-format off
    const double dobles[] = {
        0, -0.0, 0.1, 612, -2.5, 1.0 / 3, 0.001, 0.0001, // plain forms
        1e-05, 1e-7, 1e15, 1e16, 1e17, 1e21, 123456789012345678.0, // where exponents start
        5e-324, 1.7976931348623157e308, NAN, inf, -inf, // the ends of the range
        double(3.4028235e38f), double(0.1f), double(16777216.f), // floats widened
    };
    // clang-format on
    for (double d : dobles) {
        SCOPED_TRACE(testing::Message() << d);
        EXPECT_EQ(texto_json(d), Json(d).dump());
        // nlohmann stores floating numbers as double by default, so a float is written with the
        // digits of its widened value: 0.1f gives 0.10000000149011612, not 0.1.
        EXPECT_EQ(texto_json(static_cast<float>(d)), Json(static_cast<float>(d)).dump());
    }
    const int64_t enteros[] = {0, -1, 7, std::numeric_limits<int64_t>::min(),
                               std::numeric_limits<int64_t>::max()};
    for (int64_t e : enteros) {
        SCOPED_TRACE(e);
        EXPECT_EQ(texto_json(e), Json(e).dump());
        // The 8-bit types are character types in C++ and still have to come out as numbers. The
        // casts wrap around, which adds more edges: -1 becomes 18446744073709551615 as uint64_t
        // and 255 as uint8_t.
        EXPECT_EQ(texto_json(static_cast<int8_t>(e)), Json(static_cast<int8_t>(e)).dump());
        EXPECT_EQ(texto_json(static_cast<uint64_t>(e)), Json(static_cast<uint64_t>(e)).dump());
        EXPECT_EQ(texto_json(static_cast<uint8_t>(e)), Json(static_cast<uint8_t>(e)).dump());
    }
}

TEST(JsonTexto, TextosComoDump) {
    // The explicit length 13 keeps the zero byte and what follows it; without it the string would
    // end at "nulo ". On malformed UTF-8 dump() throws, so for those rows it is the exception
    // messages that are compared.
    const std::string textos[] = {
        "",
        "llano",
        "comillas \" y barra \\ y /",
        std::string("nulo \0 dentro", 13),
        "\b\t\n\f\r\x01\x1f",
        "borrar \x7f",
        "ñandú €uro 𝄞 clave",
        "\xef\xbf\xbf \xf4\x8f\xbf\xbf", // the last code points of their planes
        "suelta \x80",                   // a lone continuation byte
        "corta \xc3",                    // a sequence cut at the end
        "corta \xe2\x82 en medio",
        "larga \xc0\x80", // an overlong form
        "larga \xe0\x80\xaf",
        "sustituto \xed\xa0\x80", // a UTF-16 surrogate
        "fuera \xf4\x90\x80\x80", // past U+10FFFF
        "fuera \xf5\x80\x80\x80",
        "mal \xff",
    };
    for (const auto &t : textos) {
        // The trace is built before the comparison, so it uses the replace handler: the default
        // one would throw on the malformed rows. Escaping to ASCII keeps control bytes out of the
        // log.
        SCOPED_TRACE(Json(t).dump(-1, ' ', true, Json::error_handler_t::replace));
        EXPECT_EQ(salida([&] { return texto_json(t); }), salida([&] { return Json(t).dump(); }));
    }
    // Each special byte at every offset of a long run of plain ones.
    for (std::string especial : {"\"", "\\", "\x1f", "\x7f", "ñ", "€", "\xe2\x82", "\xff"}) {
        // i plain bytes go before and 19 - i after, so the special one moves from the very start
        // to the very end. The cut sequence E2 82 meets both of its cases: followed by "b" up to
        // offset 18, and ending the string at 19.
        for (size_t i = 0; i < 20; ++i) {
            auto t = std::string(i, 'a') + especial + std::string(19 - i, 'b');
            SCOPED_TRACE(testing::Message()
                         << i << " "
                         << Json(especial).dump(-1, ' ', true, Json::error_handler_t::replace));
            EXPECT_EQ(salida([&] { return texto_json(t); }),
                      salida([&] { return Json(t).dump(); }));
        }
    }
    // Deep inside a value, the same exception.
    std::vector<std::string> varios = {"bien", "mal \xff"};
    EXPECT_EQ(salida([&] { return texto_json(varios); }),
              salida([&] { return plumara_core::a_json(varios).dump(); }));
}

TEST(JsonTexto, RegistrosComoDump) {
    // The values sit on edges: natural is 2^64 - 1, too big for a signed integer, nivel reaches
    // 255, and 𝄞 lies outside the basic plane. In libre, "z" comes before "a", so sorting its keys
    // would show.
    Todo t{.si = true,
           .entero = -3,
           .natural = 18446744073709551615u,
           .simple = 0.1f,
           .doble = 1e21,
           .texto = "línea \"uno\"\n",
           .nada = std::nullopt,
           .trio = {NAN, -0.0, 612},
           .hojas = {{3, U'ñ'}, {4, {}}, {255, U'𝄞'}},
           .lado = Lado::Derecha,
           .libre = Json::parse(R"({"z":1,"a":[true,null,2.5,"x\u0001"],"m":{"b":-7}})"),
           .filas = {{"uno", 12.5}, {"dos\t", -0.0}}};
    EXPECT_EQ(texto_json(t), plumara_core::a_json(t).dump());
    t.libre = Json::array({"fila", 12.5});
    t.lado = static_cast<Lado>(9); // no wire text: null
    EXPECT_EQ(texto_json(t), plumara_core::a_json(t).dump());
    EXPECT_EQ(texto_json(std::vector<Todo>{}), "[]");
    // Two records in a row check the separators between items, and the second one has every field
    // at its default.
    EXPECT_EQ(texto_json(std::vector<Todo>{t, Todo{}}),
              plumara_core::a_json(std::vector<Todo>{t, Todo{}}).dump());
    // Unordered JSON keeps its sorted keys, as its own dump() does.
    auto libre = nlohmann::json::parse(R"({"z":1,"a":{"y":[],"b":{}}})");
    EXPECT_EQ(texto_json(libre), libre.dump());
}

} // namespace prueba_json_texto
