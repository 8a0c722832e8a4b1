/*
 * Supplies the non-template half of record reading: it words the failures and converts single
 * characters and texts for the templates in json.h. A failed type check there passes the offending
 * value through descripcion and hands the result to tipo_invalido, which throws. Both JSON
 * flavours share one template, reached through two plain overloads.
 */
#include "motor/json.h"

#include "motor/unicode.h"

namespace plumara_core::json_detalle {

namespace {

template <class J> std::string describir(const J &j) {
    switch (j.type()) {
    case J::value_t::null:
        return "null";
    case J::value_t::boolean:
        return std::string("boolean `") + (j.template get<bool>() ? "true" : "false") + "`";
    case J::value_t::number_integer:
    case J::value_t::number_unsigned:
        return "integer `" + j.dump() + "`";
    case J::value_t::number_float:
        return "floating point `" + j.dump() + "`";
    case J::value_t::string:
        // The default handler makes dump throw on malformed UTF-8; replacing the bad bytes lets
        // the intended type error be raised instead.
        return "string " + j.dump(-1, ' ', false, J::error_handler_t::replace);
    case J::value_t::array:
        return "sequence";
    case J::value_t::object:
        return "map";
    default:
        return "value";
    }
}

} // namespace

std::string descripcion(const Json &j) {
    return describir(j);
}

std::string descripcion(const nlohmann::json &j) {
    return describir(j);
}

std::string a_utf8(char32_t c) {
    std::string r;
    // A value that es_escalar rejects yields an empty string.
    if (unicode::es_escalar(c))
        unicode::anadir_utf8(r, c);
    return r;
}

std::u32string a_u32(const std::string &s) {
    return unicode::utf8_a_u32(s);
}

void tipo_invalido(const std::string &visto, std::string_view esperado) {
    throw Error("invalid type: " + visto + ", expected " + std::string(esperado));
}

void fuera_de_rango(const std::string &numero) {
    throw Error("invalid value: integer `" + numero + "`, out of range");
}

void variante_desconocida(const std::string &texto, const std::string &lista) {
    throw Error("unknown variant `" + texto + "`, expected one of " + lista);
}

} // namespace plumara_core::json_detalle
