#include "despachador.h"

#include <thread>

namespace plumara_app_lib {

namespace lectura {

std::string tipo_json(const Json &j) {
    switch (j.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + j.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + j.dump() + "`";
    case Json::value_t::string:
        return "string " + j.dump();
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

} // namespace lectura

namespace {

// Runs a handler; any failure becomes the reply's text, so nothing escapes a thread.
Respuesta ejecutar_manejador(const Despachador::Manejador &f, const Argumentos &a) {
    try {
        return {true, f(a).dump()};
    } catch (const std::exception &e) {
        return {false, plumara_core::texto_de(e)};
    } catch (...) {
        return {false, "error interno desconocido"};
    }
}

} // namespace

Argumentos::Argumentos(std::string orden, Json args)
    : orden_(std::move(orden)), args_(std::move(args)) {}

Error Argumentos::falta(const std::string &clave) const {
    return Error(formatear("invalid args `{}` for command `{}`: command {} missing required key {}",
                           clave, orden_, orden_, clave));
}

Error Argumentos::forma(const std::string &clave, const std::exception &e) const {
    std::string texto = plumara_core::texto_de(e);
    // nlohmann prefixes its messages with "[json.exception.…] ".
    if (texto.rfind("[json.exception.", 0) == 0) {
        auto fin = texto.find("] ");
        if (fin != std::string::npos)
            texto = texto.substr(fin + 2);
    }
    return Error(formatear("invalid args `{}` for command `{}`: {}", clave, orden_, texto));
}

void Despachador::registrar(const std::string &nombre, Entrada e) {
    if (!tabla_.emplace(nombre, std::move(e)).second)
        throw std::logic_error("orden registrada dos veces: " + nombre);
}

void Despachador::sincrono(const std::string &nombre, Manejador f) {
    registrar(nombre, {true, std::move(f)});
}

void Despachador::asincrono(const std::string &nombre, Manejador f) {
    registrar(nombre, {false, std::move(f)});
}

bool Despachador::invocar(const std::string &orden, const std::string &args_json,
                          Responder responder) const {
    if (!conoce(orden))
        return false;
    Json args;
    try {
        args = args_json.empty() ? Json::object() : Json::parse(args_json);
    } catch (const std::exception &e) {
        responder({false, formatear("invalid args for command `{}`: {}", orden, e.what())});
        return true;
    }
    return invocar(orden, std::move(args), std::move(responder));
}

bool Despachador::invocar(const std::string &orden, Json args, Responder responder) const {
    auto it = tabla_.find(orden);
    if (it == tabla_.end())
        return false;
    const Entrada &e = it->second;
    if (e.sincrono) {
        responder(ejecutar_manejador(e.f, Argumentos(orden, std::move(args))));
        return true;
    }
    // One worker per invocation: a handler that waits for the engine holds only its own thread.
    try {
        std::thread([f = e.f, a = Argumentos(orden, std::move(args)), responder]() mutable {
            responder(ejecutar_manejador(f, a));
        }).detach();
    } catch (const std::exception &ex) {
        responder({false, formatear("no se pudo iniciar la orden: {}", ex.what())});
    }
    return true;
}

std::vector<std::string> Despachador::nombres() const {
    std::vector<std::string> r;
    for (const auto &[n, e] : tabla_)
        r.push_back(n);
    return r;
}

std::string orden_desconocida(const std::string &orden) {
    return formatear("Command {} not found", orden);
}

} // namespace plumara_app_lib
