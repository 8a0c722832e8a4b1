#pragma once

// Pieces of the validator shared by its files.

#include "motor/firma/validacion.h"

namespace plumara_core::firma::validacion {

// The changes made after the revision that ends at byte `fin` of `pdf` (`todo` is the whole
// file loaded).
Cambios cambios(std::span<const uint8_t> pdf, QPDF &todo, uint64_t fin);

} // namespace plumara_core::firma::validacion
