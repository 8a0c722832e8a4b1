#pragma once

// The presentation package (PresentationML) of a PDF: one slide per page, the page without its
// text as the background picture and one editable text box per paragraph.

#include "motor/convertir/modelo.h"
#include "motor/pdfium.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plumara_core::pptx {

std::vector<uint8_t> escribir(const Pdfium &api, std::span<const uint8_t> pdf,
                              const std::optional<std::string> &contrasena,
                              const convertir::Opciones &o);

} // namespace plumara_core::pptx
