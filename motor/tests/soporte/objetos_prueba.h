#pragma once

// Small PDF objects built for tests.

#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace prueba {

// A stream of `q` holding `datos` as stored, with the entries of the dictionary `dic` (parsed as
// by objeto_pdf).
QPDFObjectHandle flujo_pdf(QPDF &q, const std::string &datos, const std::string &dic = "<< >>");

// `datos` Flate-compressed (zlib, level 6).
std::string desinflado(const std::string &datos);

} // namespace prueba
