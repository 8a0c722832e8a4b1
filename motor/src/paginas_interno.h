#pragma once

// Helpers shared by the page operations and splitting.

#include "pdfium.h"

#include <cstdint>
#include <span>
#include <vector>

namespace plumara_core::paginas::interno {

// Opens a copy of `bytes` in PDFium, without a password.
DocumentoPdfium abrir(const Pdfium &api, std::span<const uint8_t> bytes);

// A new document with copies of the listed pages of `origen` (non-empty, all in range).
std::vector<uint8_t> extraer_de(const DocumentoPdfium &origen, std::span<const uint32_t> indices);

} // namespace plumara_core::paginas::interno
