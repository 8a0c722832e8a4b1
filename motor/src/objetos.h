#pragma once

// Small helpers over qpdf objects that every area needs: name tests, inherited page attributes,
// and the one way the engine writes a PDF number.

#include <optional>
#include <string>
#include <string_view>

#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::objetos {

// True when `o` is the name `n` (written with its slash, "/Widget").
bool es_nombre(QPDFObjectHandle o, std::string_view n);

// ASCII lower case, for PDF names, keywords and font names; other bytes stay as they are.
std::string minusculas(std::string_view s);

// An attribute of the page or of its nearest ancestor that has it (/Resources, /MediaBox,
// /CropBox, /Rotate). A chain that breaks, is not made of references or runs deeper than any real
// page tree ends the search with nothing.
std::optional<QPDFObjectHandle> heredado(QPDFObjectHandle pagina, std::string_view clave);

// A number as every writer of the engine puts it in a PDF (content streams, arrays, signature
// dictionaries): rounded to at most four decimals, never in exponent form, without trailing
// zeros or a trailing point (2.5, 612, -0.25). A value that is not finite is written 0.
std::string numero(double v);

// The same number as a qpdf real.
QPDFObjectHandle real(double v);

} // namespace plumara_core::objetos
