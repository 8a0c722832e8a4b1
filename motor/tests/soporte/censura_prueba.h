#pragma once

// Hand-written PDFs for the redaction tests: objects numbered from 1 in the order given, the
// catalog first.

#include "pdf_a_mano.h"
#include "soporte.h"

#include <optional>
#include <string>
#include <vector>

namespace prueba {

// Courier (every advance 600) as a simple font with /Widths for codes 32 to 126.
std::string courier();

// Bytes as upper-case hexadecimal digits.
std::string hex(const std::string &bytes);

} // namespace prueba
