#pragma once

// Image streams of a loaded document as pixels, for the simple kinds of image that can be
// re-encoded or cut without changing how they look. Nothing here changes the document.

#include "codec.h"

#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::optimizar {

// The pixels of the image stream `id`: 8 bits, grey (Canales::Gris) when its colour space has one
// component and RGB when it has three. Nothing for any other kind of image (stencil masks,
// /Decode arrays, other depths, colour spaces or filters, too little data, more than
// codec::MAX_PIXELES), and nothing instead of any error. Flate data is inflated only as far as
// the pixels reach.
std::optional<codec::Imagen> decodificar(QPDF &pdf, QPDFObjGen id);

// Components of a colour space: 1 for /DeviceGray, 3 for /DeviceRGB, /N of an [/ICCBased stream]
// when it is 1 or 3; nothing otherwise. A null or missing object gives nothing.
std::optional<int> componentes(QPDFObjectHandle espacio);

// The filter names of a /Filter value, in order and without the leading slash ("FlateDecode").
std::vector<std::string> filtros(QPDFObjectHandle filtro);

} // namespace plumara_core::optimizar
