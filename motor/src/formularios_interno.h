#pragma once

// Helpers shared by the form sources.

#include "formularios.h"

#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::formularios {

// A PDF real: the shortest decimal text of the float, never in exponent form; 0 when not finite.
QPDFObjectHandle real(float v);

// A new stream holding `datos`, deflated at the highest level only when that saves more than 19
// bytes.
QPDFObjectHandle flujo_comprimido(QPDF &q, const std::string &datos);

// The entries of the inherited /Opt: an [export, display] pair gives its export value; entries
// without text are skipped.
std::vector<std::string> opciones_opt(QPDF &q, QPDFObjGen campo);

} // namespace plumara_core::formularios
