#pragma once

// A self-contained HTML page of a layout model: inline styles, images as data URIs, one white
// section per PDF page.

#include "motor/convertir/modelo.h"

#include <string>

namespace plumara_core::html {

std::string escribir(const modelo::Documento &d);
// The CSS font family of a run; the name keeps only letters, digits, space, "-", "_" and ".".
std::string familia_css(const modelo::Tramo &t);

} // namespace plumara_core::html
