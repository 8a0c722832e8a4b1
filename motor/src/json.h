/*
 * Maps structs and enumerations to and from JSON at compile time, driven by lists that the macros
 * at the end turn into functions. leer and escribir pick one branch by type and call themselves
 * for elements and fields, so nesting follows the types. For a record they ask plumara_campos for
 * its tuple of names and member pointers; for an enumeration they scan plumara_variantes. The
 * generated to_json and from_json lead back into the same two templates, so nlohmann's own
 * conversions obey the same rules.
 */
#pragma once

// The record layer: a record is a plain struct whose fields are listed once, right after it,
//
//     struct InfoPagina { float ancho = 0; float alto = 0; std::optional<std::string> etiqueta; };
//     PLUMARA_REGISTRO(InfoPagina, ancho, alto, etiqueta)
//
// and that list drives both writing (an object with the fields in that order, absent optionals as
// null) and reading (an object by field name, unknown keys ignored, or an array of every field in
// order). Enumerations name their wire texts once:
//
//     PLUMARA_VARIANTES(Alineacion, (Izquierda, "izquierda"), (Centro, "centro"))
//
// Every reading failure throws Error whose text is the reader's message: "missing field `x`",
// "invalid type: string \"a\", expected an integer", "unknown variant `x`, expected one of …".
//
// Member types: bool, integers (range-checked; no floats), float and double, char32_t (a text of
// exactly one character), std::string, std::optional, std::vector, std::array, records,
// enumerations and Json. Both flavours of nlohmann's JSON can be read and written.

#include "motor/error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace plumara_core {

using Json = nlohmann::ordered_json;

namespace json_detalle {

template <class J>
concept EsJson = std::is_same_v<J, nlohmann::json> || std::is_same_v<J, nlohmann::ordered_json>;

// Pairs a JSON key with a pointer to member. The key is not copied, so it must outlive the tuple;
// the macros pass a string literal.
template <class T, class M> struct Campo {
    const char *nombre;
    M T::*miembro;
};
template <class T, class M> constexpr Campo<T, M> campo(const char *nombre, M T::*miembro) {
    return {nombre, miembro};
}

// Found by argument-dependent lookup in the record's or enumeration's own namespace.
template <class T>
concept EsRegistro = requires(const T *p) {
    plumara_campos(p);
    plumara_nombre(p);
};
template <class T>
concept EsVariante = std::is_enum_v<T> && requires(const T *p) {
    plumara_variantes(p);
    plumara_nombre(p);
};

// These traits match the bare type only: a const or reference type would fall through to false,
// which is why leer_campos strips the reference before asking.
template <class T> struct EsOpcional : std::false_type {};
template <class T> struct EsOpcional<std::optional<T>> : std::true_type {};
template <class T> struct EsVector : std::false_type {};
template <class T> struct EsVector<std::vector<T>> : std::true_type {};
template <class T> struct EsArreglo : std::false_type {};
template <class T, size_t N> struct EsArreglo<std::array<T, N>> : std::true_type {};

// "string \"a\"", "integer `3`", "floating point `1.5`", "boolean `true`", "null", "sequence",
// "map": what a value is, for the messages.
std::string descripcion(const Json &j);
std::string descripcion(const nlohmann::json &j);
std::string a_utf8(char32_t c);
std::u32string a_u32(const std::string &s);

// Being noreturn, these can end a failed check without an else, and the enumeration branch of leer
// needs no return after its loop.
[[noreturn]] void tipo_invalido(const std::string &visto, std::string_view esperado);
[[noreturn]] void fuera_de_rango(const std::string &numero);
[[noreturn]] void variante_desconocida(const std::string &texto, const std::string &lista);

// Declared ahead because leer and leer_campos call each other for nested records.
template <class T, class J> T leer(const J &j);
template <class J, class T> J escribir(const T &v);

// Assigns fields one by one, so a failure midway leaves `r` partly filled. leer passes a local
// object and drops it when an exception passes through.
template <class T, class J> void leer_campos(const J &j, T &r) {
    auto campos = plumara_campos(static_cast<const T *>(nullptr));
    constexpr size_t n = std::tuple_size_v<decltype(campos)>;
    if (j.is_array()) {
        // The array form has no names to tell fields apart, so even absent optionals need a null
        // in their place. For InfoPagina, with three fields, two elements give "invalid length 2,
        // expected struct InfoPagina with 3 elements".
        if (j.size() < n)
            throw Error(formatear("invalid length {}, expected struct {} with {} elements",
                                  j.size(), plumara_nombre(static_cast<const T *>(nullptr)), n));
        if (j.size() > n)
            throw Error(formatear("invalid length {}, expected fewer elements in array", j.size()));
        size_t i = 0;
        // A fold over the comma operator runs left to right, so `i++` hands element 0 to the first
        // listed field, 1 to the second, and so on. Reordering the macro's list therefore changes
        // the meaning of array input.
        std::apply(
            [&](const auto &...c) {
                ((r.*(c.miembro) = leer<std::remove_reference_t<decltype(r.*(c.miembro))>>(j[i++])),
                 ...);
            },
            campos);
        return;
    }
    if (!j.is_object())
        tipo_invalido(descripcion(j),
                      std::string("struct ") + plumara_nombre(static_cast<const T *>(nullptr)));
    // Walks the declared fields, not the keys of the input. With several bad fields, the first in
    // declaration order decides the error.
    std::apply(
        [&](const auto &...c) {
            auto uno = [&](const auto &campo) {
                using M = std::remove_reference_t<decltype(r.*(campo.miembro))>;
                auto it = j.find(campo.nombre);
                if (it == j.end()) {
                    // The choice must be made at compile time: assigning nullopt to a member that
                    // is not optional would not compile. A missing key thus reads the same as an
                    // explicit null.
                    if constexpr (EsOpcional<M>::value) {
                        r.*(campo.miembro) = std::nullopt;
                        return;
                    } else {
                        throw Error(std::string("missing field `") + campo.nombre + "`");
                    }
                }
                r.*(campo.miembro) = leer<M>(*it);
            };
            (uno(c), ...);
        },
        campos);
}

// Branch order matters: bool and char32_t are integral types too, so they must be tested before
// the general integer branch, which would otherwise take them.
template <class T, class J> T leer(const J &j) {
    if constexpr (std::is_same_v<T, Json> || std::is_same_v<T, nlohmann::json>) {
        // Accepts any value, null included, and converts between flavours when they differ. Going
        // to nlohmann::json sorts object keys, so the original order is lost.
        return T(j);
    } else if constexpr (EsOpcional<T>::value) {
        // Null is caught before the inner type is consulted, so an optional Json holding null
        // comes back as nullopt, not as a Json null.
        if (j.is_null())
            return std::nullopt;
        return leer<typename T::value_type>(j);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean())
            tipo_invalido(descripcion(j), "a boolean");
        return j.template get<bool>();
    } else if constexpr (std::is_same_v<T, char32_t>) {
        if (!j.is_string())
            tipo_invalido(descripcion(j), "a character");
        // The length is checked after conversion to UTF-32, so code points count rather than
        // bytes: `é` as one code point passes although it takes two bytes, while a letter plus a
        // combining accent is two and is refused.
        auto u = a_u32(j.template get_ref<const std::string &>());
        if (u.size() != 1)
            throw Error("invalid value: " + descripcion(j) + ", expected a character");
        return u[0];
    } else if constexpr (std::is_integral_v<T>) {
        // True for signed and unsigned storage alike, but not for floats: 3.0 is refused even
        // though its value is whole.
        if (!j.is_number_integer())
            tipo_invalido(descripcion(j), "an integer");
        // Unsigned values are compared as uint64_t because those above the int64_t maximum would
        // not survive the signed path. For uint8_t, 300 exceeds 255 and throws; 255 passes.
        if (j.is_number_unsigned()) {
            auto v = j.template get<uint64_t>();
            if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
                fuera_de_rango(j.dump());
            return static_cast<T>(v);
        }
        auto v = j.template get<int64_t>();
        // in_range compares by mathematical value, so -1 for a uint32_t is refused instead of
        // wrapping to 4294967295. Positive numbers also come this way when the JSON was built from
        // a signed integer.
        if (!std::in_range<T>(v))
            fuera_de_rango(j.dump());
        return static_cast<T>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        // Integers are accepted here, so `3` reads as 3.0. Null is not, and since NaN and
        // infinities are serialized as null, such a field cannot be read back from text.
        if (!j.is_number())
            tipo_invalido(descripcion(j), "a number");
        return j.template get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!j.is_string())
            tipo_invalido(descripcion(j), "a string");
        return j.template get<std::string>();
    } else if constexpr (EsVector<T>::value) {
        if (!j.is_array())
            tipo_invalido(descripcion(j), "a sequence");
        T r;
        r.reserve(j.size());
        for (const auto &e : j)
            r.push_back(leer<typename T::value_type>(e));
        return r;
    } else if constexpr (EsArreglo<T>::value) {
        constexpr size_t n = std::tuple_size_v<T>;
        if (!j.is_array())
            tipo_invalido(descripcion(j), formatear("an array of length {}", n));
        if (j.size() != n)
            throw Error(
                formatear("invalid length {}, expected an array of length {}", j.size(), n));
        // Value-initialized first and then overwritten, so the element type must be default
        // constructible.
        T r{};
        for (size_t i = 0; i < n; ++i)
            r[i] = leer<typename T::value_type>(j[i]);
        return r;
    } else if constexpr (EsVariante<T>) {
        const char *tipo = plumara_nombre(static_cast<const T *>(nullptr));
        if (!j.is_string())
            tipo_invalido(descripcion(j), std::string("enum ") + tipo);
        const auto &s = j.template get_ref<const std::string &>();
        std::string lista;
        // The list of accepted texts grows while searching, ready for the message if nothing
        // matches. For Alineacion, "x" ends with "`izquierda`, `centro`". The comparison is exact,
        // including case, and the first match wins if two variants share a text.
        for (const auto &[valor, nombre] : plumara_variantes(static_cast<const T *>(nullptr))) {
            if (s == nombre)
                return valor;
            lista += std::string(lista.empty() ? "`" : ", `") + nombre + "`";
        }
        variante_desconocida(s, lista);
    } else if constexpr (EsRegistro<T>) {
        // Starts from the struct's default member initializers, which calls for a default
        // constructible record.
        T r{};
        leer_campos(j, r);
        return r;
    } else {
        // The condition depends on T, so it fires only when this branch is instantiated, that is,
        // for a type no earlier branch accepts.
        static_assert(EsRegistro<T>,
                      "tipo sin lectura: declara PLUMARA_REGISTRO o PLUMARA_VARIANTES");
    }
}

template <class J, class T> J escribir(const T &v) {
    if constexpr (std::is_same_v<T, Json> || std::is_same_v<T, nlohmann::json>) {
        return J(v);
    } else if constexpr (EsOpcional<T>::value) {
        return v ? escribir<J>(*v) : J(nullptr);
    } else if constexpr (std::is_same_v<T, char32_t>) {
        return J(a_utf8(v));
    } else if constexpr (EsVector<T>::value || EsArreglo<T>::value) {
        // Created explicitly as an array so that an empty container is written as `[]`; a default
        // J would be null.
        J r = J::array();
        for (const auto &e : v)
            r.push_back(escribir<J>(e));
        return r;
    } else if constexpr (EsVariante<T>) {
        for (const auto &[valor, nombre] : plumara_variantes(static_cast<const T *>(nullptr)))
            if (valor == v)
                return J(nombre);
        // Reached when the enumeration holds a value outside its list. Reading that null back
        // fails, unless the field is optional, where it becomes nullopt.
        return J(nullptr);
    } else if constexpr (EsRegistro<T>) {
        // An explicit object keeps a record without fields as `{}`. Keys are inserted in list
        // order, which ordered_json preserves and nlohmann::json replaces with sorted order.
        J r = J::object();
        std::apply([&](const auto &...c) { ((r[c.nombre] = escribir<J>(v.*(c.miembro))), ...); },
                   plumara_campos(static_cast<const T *>(nullptr)));
        return r;
    } else {
        // Booleans, numbers and strings go straight to nlohmann's constructor.
        return J(v);
    }
}

} // namespace json_detalle

// Reads a value of any supported type; failures throw Error with the reader's message.
template <class T, json_detalle::EsJson J = Json> T leer_json(const J &j) {
    // Takes an already parsed value; the caller names T and the flavour is deduced from the
    // argument.
    return json_detalle::leer<T>(j);
}

// Writes a value of any supported type as ordered JSON.
template <class T> Json a_json(const T &v) {
    return json_detalle::escribir<Json>(v);
}

} // namespace plumara_core

// ---- Macros: one list of fields or variants per type, at namespace scope right after it ----

#define PLUMARA_J_EXPANDIR(...) PLUMARA_J_E4(PLUMARA_J_E4(PLUMARA_J_E4(PLUMARA_J_E4(__VA_ARGS__))))
// Each level rescans its argument four times, so the four levels make 4 × 4 × 4 × 4 = 256 uses of
// E1. Every rescan can unfold one more list element; a list that outlasts them leaves macro names
// in the code and does not compile.
#define PLUMARA_J_E4(...) PLUMARA_J_E3(PLUMARA_J_E3(PLUMARA_J_E3(PLUMARA_J_E3(__VA_ARGS__))))
#define PLUMARA_J_E3(...) PLUMARA_J_E2(PLUMARA_J_E2(PLUMARA_J_E2(PLUMARA_J_E2(__VA_ARGS__))))
#define PLUMARA_J_E2(...) PLUMARA_J_E1(PLUMARA_J_E1(PLUMARA_J_E1(PLUMARA_J_E1(__VA_ARGS__))))
#define PLUMARA_J_E1(...) __VA_ARGS__
// Kept as a separate macro so that PLUMARA_J_MAPA_OTRA is not yet followed by a parenthesis when
// first scanned. That postpones its call to the next rescan.
#define PLUMARA_J_PARENTESIS ()
// PLUMARA_J_MAPA(f, T, a, b, c) → f(T, a), f(T, b), f(T, c)
#define PLUMARA_J_MAPA(f, T, ...)                                                                  \
    __VA_OPT__(PLUMARA_J_EXPANDIR(PLUMARA_J_MAPA_AYUDA(f, T, __VA_ARGS__)))
// Handles one element and schedules the rest. A macro cannot expand inside its own expansion,
// hence the detour through PLUMARA_J_MAPA_OTRA. For a, b, c the first pass gives f(T, a) and a
// pending call for b, c; after c, __VA_OPT__ emits neither comma nor call, which ends the
// recursion.
#define PLUMARA_J_MAPA_AYUDA(f, T, a, ...)                                                         \
    f(T, a) __VA_OPT__(, PLUMARA_J_MAPA_OTRA PLUMARA_J_PARENTESIS(f, T, __VA_ARGS__))
#define PLUMARA_J_MAPA_OTRA() PLUMARA_J_MAPA_AYUDA

// The member's identifier becomes the JSON key, so renaming a member changes the wire format.
#define PLUMARA_J_CAMPO(T, x) ::plumara_core::json_detalle::campo(#x, &T::x)
// Placing PLUMARA_J_DESPLEGAR before the parenthesized pair turns it into a call that strips the
// parentheses: (Centro, "centro") becomes Centro, "centro".
#define PLUMARA_J_VARIANTE(T, par) PLUMARA_J_VARIANTE_2(T, PLUMARA_J_DESPLEGAR par)
#define PLUMARA_J_DESPLEGAR(a, b) a, b
// The extra step is needed because the new comma separates arguments only on a rescan;
// PLUMARA_J_VARIANTE_3 then sees T, the enumerator and its text as three.
#define PLUMARA_J_VARIANTE_2(T, ...) PLUMARA_J_VARIANTE_3(T, __VA_ARGS__)
#define PLUMARA_J_VARIANTE_3(T, v, texto)                                                          \
    std::pair<T, const char *> {                                                                   \
        T::v, texto                                                                                \
    }

// Defines the hooks nlohmann looks up by argument type, so they must sit in T's own namespace. In
// from_json, leer finishes before the assignment, so a reading error leaves `v` untouched.
#define PLUMARA_J_CONVERSIONES(T)                                                                  \
    [[maybe_unused]] inline constexpr const char *plumara_nombre(const T *) {                      \
        return #T;                                                                                 \
    }                                                                                              \
    template <::plumara_core::json_detalle::EsJson J> void to_json(J &j, const T &v) {             \
        j = ::plumara_core::json_detalle::escribir<J>(v);                                          \
    }                                                                                              \
    template <::plumara_core::json_detalle::EsJson J> void from_json(const J &j, T &v) {           \
        v = ::plumara_core::json_detalle::leer<T>(j);                                              \
    }

// The list is the sole source of fields: a member left out is neither written nor read, and keeps
// its default after reading.
#define PLUMARA_REGISTRO(T, ...)                                                                   \
    [[maybe_unused]] inline auto plumara_campos(const T *) {                                       \
        return std::make_tuple(PLUMARA_J_MAPA(PLUMARA_J_CAMPO, T, __VA_ARGS__));                   \
    }                                                                                              \
    PLUMARA_J_CONVERSIONES(T)

// std::array deduces its size and element type from the pairs, so at least one variant is
// required.
#define PLUMARA_VARIANTES(T, ...)                                                                  \
    [[maybe_unused]] inline auto plumara_variantes(const T *) {                                    \
        return std::array{PLUMARA_J_MAPA(PLUMARA_J_VARIANTE, T, __VA_ARGS__)};                     \
    }                                                                                              \
    PLUMARA_J_CONVERSIONES(T)
