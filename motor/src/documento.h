#pragma once

// Document-level data: PDF text strings and dates.

#include <chrono>
#include <optional>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::documento {

// A PDF text string as UTF-8: UTF-16BE after FE FF, UTF-8 after EF BB BF, otherwise
// PDFDocEncoding. Nothing when the object is not a string (references are not followed).
std::optional<std::string> leer_cadena(QPDFObjectHandle obj);

// Pure ASCII as is; anything else as FE FF + UTF-16BE.
QPDFObjectHandle cadena(const std::string &texto);

// "D:YYYYMMDDHHmmSSZ" in UTC; a time before 1970 counts as 1970-01-01.
std::string fecha_pdf(std::chrono::system_clock::time_point t);
std::string fecha_pdf_ahora();

// Escapes & < > " for XML text and attributes, and drops the characters XML 1.0 forbids.
std::string xml_escape(const std::string &texto);

} // namespace plumara_core::documento
