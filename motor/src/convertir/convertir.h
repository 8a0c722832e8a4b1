#pragma once

// Office files of a PDF document: the layout analysis followed by one writer. Errors are the
// analysis's (the writers do not fail, beyond the limits of the ZIP format).

#include "motor/convertir/modelo.h"
#include "motor/pdfium.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plumara_core::convertir {

using Bytes = std::vector<uint8_t>;

Bytes a_docx(const Pdfium &api, std::span<const uint8_t> pdf,
             const std::optional<std::string> &contrasena, const Opciones &o);
Bytes a_xlsx(const Pdfium &api, std::span<const uint8_t> pdf,
             const std::optional<std::string> &contrasena, const Opciones &o);
Bytes a_pptx(const Pdfium &api, std::span<const uint8_t> pdf,
             const std::optional<std::string> &contrasena, const Opciones &o);
Bytes a_rtf(const Pdfium &api, std::span<const uint8_t> pdf,
            const std::optional<std::string> &contrasena, const Opciones &o);
Bytes a_html(const Pdfium &api, std::span<const uint8_t> pdf,
             const std::optional<std::string> &contrasena, const Opciones &o);

} // namespace plumara_core::convertir
