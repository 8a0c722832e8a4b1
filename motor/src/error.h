#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace plumara_core {

// The one error type: a Spanish message plus layers of context, joined outside-in with ": ".
// A code ("CONTRASENA", "PERMISOS", "SIN_RUTA") travels bare: context is never added to it.
class Error : public std::exception {
public:
    explicit Error(std::string mensaje);
    static Error codigo(std::string c);

    // Adds an outer layer and returns the same object, so `throw e.contexto(...)` works.
    Error &contexto(std::string capa);
    std::string texto() const;
    // The innermost layer alone, without the context added around it.
    const std::string &mensaje() const { return capas_.front(); }
    bool es_codigo() const { return es_codigo_; }
    const char *what() const noexcept override;

private:
    std::vector<std::string> capas_; // innermost first
    bool es_codigo_ = false;
    mutable std::string texto_;
};

// The text of any exception: the chain of an Error; a library's exception (whose text is in
// English) gets a Spanish first layer: "el PDF está dañado" for the PDF reader's, "error del
// sistema" for a system call's, "no se pudo completar la operación" for anything else.
std::string texto_de(const std::exception &e);

namespace detalle {
std::string a_texto(std::string_view s);
std::string a_texto(const char *s);
std::string a_texto(const std::string &s);
std::string a_texto(double v);
std::string a_texto(float v);
std::string a_texto(bool v);
template <std::integral T> std::string a_texto(T v) {
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}
std::string rellenar(std::string_view plantilla, const std::vector<std::string> &valores);
} // namespace detalle

// Fills each "{}" of the template with the next argument, in order.
template <class... A> std::string formatear(std::string_view plantilla, const A &...args) {
    return detalle::rellenar(plantilla, {detalle::a_texto(args)...});
}

} // namespace plumara_core
