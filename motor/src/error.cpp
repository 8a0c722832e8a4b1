/*
 * Builds error messages out of layers of context, and turns plain values into text for message
 * templates. An Error starts with its innermost message, contexto() appends an outer layer at each
 * level it passes, and texto() joins them from the last added to the first. what() keeps that
 * joined text in a cache, while texto_de() gives one line of text for exceptions of other types as
 * well.
 */
#include "motor/error.h"

#include <cmath>
#include <new>
#include <system_error>

#include <qpdf/QPDFExc.hh>

namespace plumara_core {

Error::Error(std::string mensaje) {
    capas_.push_back(std::move(mensaje));
}

Error Error::codigo(std::string c) {
    Error e(std::move(c));
    e.es_codigo_ = true;
    return e;
}

Error &Error::contexto(std::string capa) {
    if (!es_codigo_) {
        capas_.push_back(std::move(capa));
        // Empties the cache so that the next what() includes the new layer; a pointer from an
        // earlier what() must not be kept across this call.
        texto_.clear();
    }
    return *this;
}

std::string Error::texto() const {
    std::string t;
    // "a" with contexto("b"), contexto("") and contexto("c") gives "c: b: a": an empty layer
    // leaves no stray separator.
    for (auto it = capas_.rbegin(); it != capas_.rend(); ++it) {
        if (it->empty())
            continue;
        if (!t.empty())
            t += ": ";
        t += *it;
    }
    return t;
}

const char *Error::what() const noexcept {
    try {
        if (texto_.empty())
            texto_ = texto();
        return texto_.c_str();
    } catch (...) {
        // Joining allocates and may throw, which would end the program if it left a noexcept
        // function.
        return "error";
    }
}

std::string texto_de(const std::exception &e) {
    if (auto *p = dynamic_cast<const Error *>(&e))
        return p->texto();
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return "no hay memoria suficiente para completar la operación";
    const char *capa = "no se pudo completar la operación";
    if (dynamic_cast<const QPDFExc *>(&e))
        capa = "el PDF está dañado";
    else if (dynamic_cast<const std::system_error *>(&e))
        capa = "error del sistema";
    return std::string(capa) + ": " + e.what();
}

namespace detalle {

std::string a_texto(std::string_view s) {
    return std::string(s);
}
std::string a_texto(const char *s) {
    return s ? std::string(s) : std::string();
}
std::string a_texto(const std::string &s) {
    return s;
}
std::string a_texto(bool v) {
    return v ? "true" : "false";
}
std::string a_texto(float v) {
    return a_texto(static_cast<double>(v));
}

std::string a_texto(double v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    // Shortest text that reads back as the same value; whole numbers without a decimal part.
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}

// Values are not scanned again once inserted, and a "{}" with no value left stays as it is: "{} de
// {}" with only "3" gives "3 de {}".
std::string rellenar(std::string_view plantilla, const std::vector<std::string> &valores) {
    std::string r;
    r.reserve(plantilla.size() + 16);
    size_t siguiente = 0;
    for (size_t i = 0; i < plantilla.size(); ++i) {
        if (plantilla[i] == '{' && i + 1 < plantilla.size() && plantilla[i + 1] == '}' &&
            siguiente < valores.size()) {
            r += valores[siguiente++];
            ++i;
        } else {
            r += plantilla[i];
        }
    }
    return r;
}

} // namespace detalle
} // namespace plumara_core
