#pragma once

// The spreadsheet package (SpreadsheetML) of a layout model: one worksheet per table, or one
// per page when the document has no table; cell texts read as numbers, amounts, percentages and
// dates where they read as one.

#include "motor/convertir/modelo.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace plumara_core::xlsx {

struct Numero {
    double valor = 0;
    std::string formato = "General";
    bool operator==(const Numero &) const = default;
};
using Valor = std::variant<std::string, Numero>;

Valor interpretar(std::string_view texto, bool coma);
bool coma_decimal(const std::vector<std::string> &lineas);
std::string nombre_hoja(std::string_view propuesto, const std::vector<std::string> &dados);
// Bijective base 26: 1 → A, 27 → AA.
std::string letras(uint64_t columna);

std::vector<uint8_t> escribir(const modelo::Documento &d);

} // namespace plumara_core::xlsx
