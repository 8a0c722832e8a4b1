#pragma once

// Fonts and the resources they live in.

#include <optional>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::fuentes {

// A shallow copy of the resource dictionary that applies to the page `pagina`: its own
// /Resources or the nearest ancestor's, looking at most 64 dictionaries up. Nothing when the page
// is not a dictionary, when the /Resources found is not a dictionary, or when the chain of
// /Parent references breaks or runs too long.
std::optional<QPDFObjectHandle> recursos_efectivos(QPDF &pdf, QPDFObjGen pagina);

} // namespace plumara_core::fuentes
