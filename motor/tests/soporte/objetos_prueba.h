#pragma once

// Small PDF objects built for tests.

#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace prueba {

// A stream of `q` holding `datos` as stored, with the entries of the dictionary `dic` (parsed as
// by objeto_pdf).
QPDFObjectHandle flujo_pdf(QPDF &q, const std::string &datos, const std::string &dic = "<< >>");

// `datos` Flate-compressed (zlib, level 6).
std::string desinflado(const std::string &datos);

// One page with an image of 1000 × 1000 pixels drawn one inch wide (noise that compresses
// poorly), and a title.
std::vector<uint8_t> con_foto();

} // namespace prueba
