#pragma once

// Helpers shared by the annotation sources.

#include "motor/anotaciones.h"

#include "motor/objetos.h"

#include <cmath>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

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

using objetos::real;

template <class It> QPDFObjectHandle reales(It a, It b) {
    auto r = QPDFObjectHandle::newArray();
    for (; a != b; ++a)
        r.appendItem(real(*a));
    return r;
}
template <class C> QPDFObjectHandle reales(const C &c) {
    return reales(c.begin(), c.end());
}

// A new indirect stream holding `datos`, Flate-compressed when that works, as is otherwise.
QPDFObjectHandle flujo(QPDF &pdf, const std::string &datos);

} // namespace plumara_core::anotaciones
