#pragma once

// Helpers shared by the parts of the paragraph editor.

#include "edicion.h"

#include <string>
#include <string_view>

namespace plumara_core::edicion::detalle {

// ASCII letter or digit, Unicode Alphabetic, or a number (Nd, Nl, No).
bool es_alfanumerico(char32_t c);

// A 32-bit float with one decimal, as the editor's messages write numbers ("12.0").
std::string un_decimal(float v);

} // namespace plumara_core::edicion::detalle
