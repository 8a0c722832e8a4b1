#pragma once

// Completes the fonts that PDFium embedded whole for new text: a subset of the glyphs the page
// uses, a subset tag, glyph widths, an identity CIDToGIDMap and a ToUnicode CMap.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::incrustacion {

// A face loaded into PDFium for new text.
struct FuenteNueva {
    std::string nombre;                                // the face's PostScript name
    std::string descripcion;                           // display label for reports
    std::shared_ptr<const std::vector<uint8_t>> datos; // the font file handed to PDFium
    std::map<uint16_t, std::string> textos; // glyph id → the text it stands for (UTF-8)
};

struct Completada {
    std::string nombre; // tag included
    uint64_t bytes_completa = 0;
    uint64_t bytes_subconjunto = 0;
    uint64_t codigos = 0;
};

struct Retoque {
    std::vector<Completada> completadas;
};

// `pagina` counts from 1. Fonts that do not fit (not Type0, already tagged, no FontFile2, no
// new font of the same length) are left alone: callers compare the count of `completadas`.
std::pair<std::vector<uint8_t>, Retoque> retocar(std::span<const uint8_t> bytes, uint32_t pagina,
                                                 const std::vector<FuenteNueva> &fuentes);

// A ToUnicode CMap for two-byte glyph codes (UTF-8 text).
std::string cmap_tounicode(const std::map<uint16_t, std::string> &textos);

// Six capital letters from the hash, moved on while the tag is taken.
std::string etiqueta(uint64_t hash, const std::set<std::string> &usadas);

std::optional<QPDFObjGen> id_de(QPDFObjectHandle obj);

} // namespace plumara_core::incrustacion
