#pragma once

// Records written straight to JSON text: `texto_json(v)` is the same text as `a_json(v).dump()`,
// byte for byte, without building the JSON tree first. Same key order, the same number forms
// (nlohmann's own float formatting) and the same string escaping; a string that is not valid
// UTF-8 throws the very exception `dump()` throws. Member types as in json.h, and pairs, which
// nlohmann writes as an array of the two.

#include "motor/json.h"

#include <charconv>
#include <string>
#include <string_view>

namespace plumara_core {

namespace json_detalle {

// A JSON string with its quotes.
void anadir_texto(std::string &s, std::string_view t);
// NaN and infinities as null, as `dump()` writes them.
void anadir_real(std::string &s, double v);
void anadir_valor(std::string &s, const Json &j);
void anadir_valor(std::string &s, const nlohmann::json &j);

template <class T> struct EsPar : std::false_type {};
template <class A, class B> struct EsPar<std::pair<A, B>> : std::true_type {};

template <class T> void anadir(std::string &s, const T &v) {
    if constexpr (std::is_same_v<T, Json> || std::is_same_v<T, nlohmann::json>) {
        anadir_valor(s, v);
    } else if constexpr (EsOpcional<T>::value) {
        if (v)
            anadir(s, *v);
        else
            s += "null";
    } else if constexpr (std::is_same_v<T, bool>) {
        s += v ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char32_t>) {
        anadir_texto(s, a_utf8(v));
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, char>) {
        char b[24];
        auto r = std::to_chars(b, b + sizeof b, v);
        s.append(b, r.ptr);
    } else if constexpr (std::is_floating_point_v<T>) {
        anadir_real(s, static_cast<double>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
        anadir_texto(s, v);
    } else if constexpr (EsVector<T>::value || EsArreglo<T>::value) {
        s += '[';
        bool primero = true;
        for (const auto &e : v) {
            if (!primero)
                s += ',';
            primero = false;
            anadir(s, e);
        }
        s += ']';
    } else if constexpr (EsPar<T>::value) {
        // As nlohmann writes a pair: an array of the two.
        s += '[';
        anadir(s, v.first);
        s += ',';
        anadir(s, v.second);
        s += ']';
    } else if constexpr (EsVariante<T>) {
        for (const auto &[valor, nombre] : plumara_variantes(static_cast<const T *>(nullptr)))
            if (valor == v)
                return anadir_texto(s, nombre);
        s += "null";
    } else if constexpr (EsRegistro<T>) {
        s += '{';
        bool primero = true;
        std::apply(
            [&](const auto &...c) {
                auto uno = [&](const auto &campo) {
                    // Field names are identifiers: nothing in them needs escaping.
                    s += primero ? "\"" : ",\"";
                    primero = false;
                    s += campo.nombre;
                    s += "\":";
                    anadir(s, v.*(campo.miembro));
                };
                (uno(c), ...);
            },
            plumara_campos(static_cast<const T *>(nullptr)));
        s += '}';
    } else {
        anadir_valor(s, Json(v));
    }
}

} // namespace json_detalle

template <class T> std::string texto_json(const T &v) {
    std::string s;
    s.reserve(4096);
    json_detalle::anadir(s, v);
    return s;
}

} // namespace plumara_core
