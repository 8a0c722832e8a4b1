#pragma once

// Helpers shared by the layer operations.

#include "motor/paginas.h"

#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

namespace plumara_core::capas::interno {

// The page's crop box, else its media box (both inherited), else [0 0 612 792], normalised.
paginas::Caja caja_visible(QPDF &pdf, QPDFObjGen pagina);

// Whether the text is empty once Unicode white space is trimmed from both ends.
bool en_blanco(std::string_view texto);

// "<<n>>" and the like: every occurrence of `marca` replaced, the inserted text never read again.
std::string sustituir(std::string texto, std::string_view marca, std::string_view valor);

} // namespace plumara_core::capas::interno
