#pragma once

// The one table of named commands. A command reads its arguments from a JSON object by key and
// answers a JSON value or an error text. Each command file registers its own commands with
// `registrar_<area>(Despachador&, Estado&)`.

#include "error.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace plumara_app_lib {

using Json = nlohmann::ordered_json;
using plumara_core::Error;
using plumara_core::formatear;

// ok: `cuerpo` is the value's JSON text; otherwise `cuerpo` is the error text.
struct Respuesta {
    bool ok = false;
    std::string cuerpo;
};
// Called exactly once, from any thread.
using Responder = std::function<void(Respuesta)>;

// A value of the wrong shape inside an argument; its text is the reader's message.
class ErrorForma : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace lectura {

std::string tipo_json(const Json &j);

// Strict conversions in the JSON reader's wording: no float for an integer, ranges checked.
template <class T> struct Lector {
    static T leer(const Json &j) {
        if constexpr (std::is_same_v<T, bool>) {
            if (!j.is_boolean())
                throw ErrorForma("invalid type: " + tipo_json(j) + ", expected a boolean");
            return j.get<bool>();
        } else if constexpr (std::is_integral_v<T>) {
            if (!j.is_number_integer())
                throw ErrorForma("invalid type: " + tipo_json(j) + ", expected an integer");
            bool fuera =
                j.is_number_unsigned()
                    ? j.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<T>::max())
                    : (j.get<int64_t>() < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                       (j.get<int64_t>() > 0 &&
                        static_cast<uint64_t>(j.get<int64_t>()) >
                            static_cast<uint64_t>(std::numeric_limits<T>::max())));
            if (fuera)
                throw ErrorForma("invalid value: integer `" + j.dump() + "`, out of range");
            return j.is_number_unsigned() ? static_cast<T>(j.get<uint64_t>())
                                          : static_cast<T>(j.get<int64_t>());
        } else if constexpr (std::is_floating_point_v<T>) {
            if (!j.is_number())
                throw ErrorForma("invalid type: " + tipo_json(j) + ", expected a number");
            return j.get<T>();
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!j.is_string())
                throw ErrorForma("invalid type: " + tipo_json(j) + ", expected a string");
            return j.get<std::string>();
        } else if constexpr (std::is_same_v<T, Json>) {
            return j;
        } else {
            // Records and enumerations: a `from_json(json, T&)` found by ADL, which throws for a
            // wrong shape. Engine records may take either flavour of nlohmann's JSON.
            T t{};
            if constexpr (requires { from_json(j, t); })
                from_json(j, t);
            else
                from_json(nlohmann::json(j), t);
            return t;
        }
    }
};

template <class T> struct Lector<std::optional<T>> {
    static std::optional<T> leer(const Json &j) {
        if (j.is_null())
            return std::nullopt;
        return Lector<T>::leer(j);
    }
};

template <class T> struct Lector<std::vector<T>> {
    static std::vector<T> leer(const Json &j) {
        if (!j.is_array())
            throw ErrorForma("invalid type: " + tipo_json(j) + ", expected a sequence");
        std::vector<T> r;
        r.reserve(j.size());
        for (const auto &e : j)
            r.push_back(Lector<T>::leer(e));
        return r;
    }
};

template <class T, size_t N> struct Lector<std::array<T, N>> {
    static std::array<T, N> leer(const Json &j) {
        if (!j.is_array() || j.size() != N)
            throw ErrorForma("invalid length " + std::to_string(j.is_array() ? j.size() : 0) +
                             ", expected an array of length " + std::to_string(N));
        std::array<T, N> r{};
        for (size_t i = 0; i < N; ++i)
            r[i] = Lector<T>::leer(j[i]);
        return r;
    }
};

template <class T> T leer(const Json &j) {
    return Lector<T>::leer(j);
}

// Fields of records inside an argument: `campo` requires the key, `campo_opcional` takes a
// missing key or null as absent.
template <class T> T campo(const Json &j, const char *nombre) {
    if (!j.is_object())
        throw ErrorForma("invalid type: " + tipo_json(j) + ", expected a map");
    auto it = j.find(nombre);
    if (it == j.end())
        throw ErrorForma(std::string("missing field `") + nombre + "`");
    return Lector<T>::leer(*it);
}
template <class T> std::optional<T> campo_opcional(const Json &j, const char *nombre) {
    if (!j.is_object())
        throw ErrorForma("invalid type: " + tipo_json(j) + ", expected a map");
    auto it = j.find(nombre);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    return Lector<T>::leer(*it);
}

} // namespace lectura

// An absent optional value is written as null.
template <class T> Json a_json(const std::optional<T> &v) {
    return v ? Json(*v) : Json(nullptr);
}

// The arguments of one invocation. Missing keys and wrong shapes fail with the dispatcher's own
// texts, which name the key and the command.
class Argumentos {
public:
    Argumentos(std::string orden, Json args);

    template <class T> T leer(const std::string &clave) const {
        auto it = args_.is_object() ? args_.find(clave) : args_.end();
        if (it == args_.end())
            throw falta(clave);
        try {
            return lectura::Lector<T>::leer(*it);
        } catch (const std::exception &e) {
            throw forma(clave, e);
        }
    }

    // Absent when the key is missing or null.
    template <class T> std::optional<T> opcional(const std::string &clave) const {
        auto it = args_.is_object() ? args_.find(clave) : args_.end();
        if (it == args_.end() || it->is_null())
            return std::nullopt;
        try {
            return lectura::Lector<T>::leer(*it);
        } catch (const std::exception &e) {
            throw forma(clave, e);
        }
    }

    const std::string &orden() const { return orden_; }
    const Json &json() const { return args_; }

private:
    Error falta(const std::string &clave) const;
    Error forma(const std::string &clave, const std::exception &e) const;
    std::string orden_;
    Json args_;
};

class Despachador {
public:
    using Manejador = std::function<Json(const Argumentos &)>;

    // Answered on the thread that delivers the invocation; must not wait for the engine.
    void sincrono(const std::string &nombre, Manejador f);
    // Run on a worker thread of its own; may wait for the engine.
    void asincrono(const std::string &nombre, Manejador f);

    // False when the name is unknown: the caller answers "Command {} not found".
    bool invocar(const std::string &orden, const std::string &args_json, Responder responder) const;
    bool invocar(const std::string &orden, Json args, Responder responder) const;

    bool conoce(const std::string &nombre) const { return tabla_.count(nombre) > 0; }
    std::vector<std::string> nombres() const;

private:
    struct Entrada {
        bool sincrono;
        Manejador f;
    };
    void registrar(const std::string &nombre, Entrada e);
    std::map<std::string, Entrada> tabla_;
};

// The text of the unknown-command answer.
std::string orden_desconocida(const std::string &orden);

} // namespace plumara_app_lib
