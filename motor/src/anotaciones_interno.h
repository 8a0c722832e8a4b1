#pragma once

// Helpers shared by the annotation sources.

#include "anotaciones.h"

#include <cmath>
#include <string>

namespace plumara_core::anotaciones {

// A number for a content stream; a value that is not finite is written as 0.
inline std::string num(float v) {
    return capas::f(std::isfinite(v) ? v : 0.0f);
}

// "x y".
inline std::string pt(const Punto &p) {
    return num(p[0]) + " " + num(p[1]);
}

// A width that is not a number counts as 0; negative ones too.
inline float ancho_linea(float grosor) {
    return std::isnan(grosor) ? 0.0f : std::max(grosor, 0.0f);
}

inline float limitar(float v, float a, float b) {
    return std::isnan(v) ? a : std::clamp(v, a, b);
}

} // namespace plumara_core::anotaciones
