#pragma once

// The one hand-written PDF of the tests, for the inputs qpdf would not write.

#include "soporte.h"

#include <optional>
#include <string>
#include <vector>

namespace prueba {

struct Objeto {
    Objeto(std::string d) : diccionario(std::move(d)) {}
    Objeto(std::string d, std::string f) : diccionario(std::move(d)), flujo(std::move(f)) {}
    std::string diccionario;          // "<< … >>" or any other object
    std::optional<std::string> flujo; // stream data; /Length is added
};

// A PDF written by hand, for the inputs qpdf would not write: objects numbered from 1 in the order
// given (the catalog first), a cross-reference table, and `trailer` added to the trailer's entries
// (/Size and /Root 1 0 R are there).
Bytes pdf_objetos(const std::vector<Objeto> &objetos, const std::string &trailer = "",
                  const std::string &version = "1.7");

} // namespace prueba
