#pragma once

// Helpers shared by the form sources.

#include "motor/formularios.h"

#include "motor/objetos.h"

#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::formularios {

using objetos::real;

// A new stream holding `datos`, deflated at the highest level only when that saves more than 19
// bytes.
QPDFObjectHandle flujo_comprimido(QPDF &q, const std::string &datos);

// The entries of the inherited /Opt: an [export, display] pair gives its export value; entries
// without text are skipped.
std::vector<std::string> opciones_opt(QPDF &q, QPDFObjGen campo);

// The normal appearance of a check box or radio button that is on, for a widget that has none:
// its /MK /CA character (by default a check mark, or a dot for a radio button) in ZapfDingbats,
// in the /DA colour and size (0: fitted to the widget), centred and turned by /MK /R.
QPDFObjGen ap_marca(QPDF &q, QPDFObjGen campo, QPDFObjGen widget, bool radio);

} // namespace plumara_core::formularios
