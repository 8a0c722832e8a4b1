#pragma once

// Helpers shared by the page operations and splitting.

#include "motor/pdfium.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plumara_core::paginas::interno {

// Opens a copy of `bytes` in PDFium, without a password.
DocumentoPdfium abrir(const Pdfium &api, std::span<const uint8_t> bytes);

// `bytes` rebuilt with a sound page tree when PDFium could crash or loop on its own; nothing
// when it can take them as they are. Refuses protected documents.
std::optional<std::vector<uint8_t>> para_pdfium(const Pdfium &api, std::span<const uint8_t> bytes);

// `bytes`, or their rebuilt form, opened for copying pages in or out.
DocumentoPdfium abrir_para_pdfium(const Pdfium &api, std::span<const uint8_t> bytes);

// A new document with copies of the listed pages of `origen` (non-empty, all in range).
std::vector<uint8_t> extraer_de(const DocumentoPdfium &origen, std::span<const uint32_t> indices);

} // namespace plumara_core::paginas::interno
