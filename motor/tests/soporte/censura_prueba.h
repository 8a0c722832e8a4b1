#pragma once

// Hand-written PDFs for the redaction tests: objects numbered from 1 in the order given, the
// catalog first.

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

// A file with a cross-reference table; `trailer` adds entries to the trailer (/Root is 1 0 R).
Bytes pdf_objetos(const std::vector<Objeto> &objetos, const std::string &trailer = "");

// Courier (every advance 600) as a simple font with /Widths for codes 32 to 126.
std::string courier();

// Bytes as upper-case hexadecimal digits.
std::string hex(const std::string &bytes);

} // namespace prueba
