#pragma once

// Page operations and page labels.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>

namespace plumara_core::paginas {

// ---------------------------------------------------------------------------------------------
// Page labels (paginas_etiquetas.cpp)

struct RangoEtiqueta {
    uint64_t desde = 0;             // first page of the range, 0-based
    std::optional<char32_t> estilo; // 'D', 'R', 'r', 'A' or 'a'; nothing: no number
    std::string prefijo;
    int64_t inicio = 1; // number of the range's first page
};

// From a JSON object (unknown keys ignored; `estilo` may be missing or null) or from an array of
// the four values in field order. Throws Error on any other shape.
void from_json(const nlohmann::json &j, RangoEtiqueta &r);

struct InfoPagina {
    std::optional<std::string> etiqueta; // nothing when no range covers the page
};

// Replaces every label of the document. The ranges must start at page 0; of several ranges with
// the same first page the last one given wins.
std::vector<uint8_t> etiquetar(std::span<const uint8_t> bytes,
                               std::span<const RangoEtiqueta> rangos);

// One entry per page, in document order. Damaged label entries are skipped, never an error.
std::vector<InfoPagina> info(std::span<const uint8_t> bytes);

// The ranges of the catalog's /PageLabels (only /Nums at the root), sorted by first page.
std::vector<RangoEtiqueta> leer_etiquetas(QPDF &pdf);

// Lower-case roman numerals; zero and negative numbers give the empty text.
std::string romano(int64_t n);

// ---------------------------------------------------------------------------------------------

} // namespace plumara_core::paginas
