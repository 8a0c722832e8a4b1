#pragma once

// The Rich Text Format document of a layout model, ASCII only.

#include "motor/convertir/modelo.h"

#include <string>

namespace plumara_core::rtf {

std::string escribir(const modelo::Documento &d);
// Text escaped for RTF (page-number characters become fields).
std::string texto(std::string_view s);

} // namespace plumara_core::rtf
