#pragma once

// TrueType subsets that keep every glyph id, and single faces cut out of collections. All
// numbers in font files are big-endian.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

namespace plumara_core::subconjunto {

using Etiqueta = std::array<char, 4>;
using Tablas = std::map<Etiqueta, std::vector<uint8_t>>; // ordered by the tag's bytes

struct Cara {
    uint32_t version = 0; // sfnt version
    Tablas tablas;
};

// The face `indice` of a font file or collection.
Cara tablas(std::span<const uint8_t> fuente, uint32_t indice);
// numero_glifos + 1 offsets into `glyf`.
std::vector<uint32_t> leer_loca(std::span<const uint8_t> loca, bool largo, uint32_t numero_glifos);
// A complete font file: tables in tag order, fresh checksums and checkSumAdjustment.
std::vector<uint8_t> escribir(uint32_t version, Tablas tablas);

// The requested glyphs, glyph 0 and every part of a composite keep their ids and their bytes;
// every other glyph is empty and loses its metrics. Only the tables a PDF's CIDFontType2 needs
// are kept (cmap, name and the layout tables go).
std::vector<uint8_t> subconjunto_truetype(std::span<const uint8_t> fuente, uint32_t indice,
                                          const std::set<uint16_t> &glifos);
// A standalone file with one face of a collection; any other file comes back as it is.
std::vector<uint8_t> extraer_cara(std::span<const uint8_t> fuente, uint32_t indice);

} // namespace plumara_core::subconjunto
