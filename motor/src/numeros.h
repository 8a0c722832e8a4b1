#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace plumara_core {

// Float to integer towards zero, saturating: NaN gives 0, values out of range give the limit.
template <std::integral T> inline T truncar(double v) {
    if (std::isnan(v))
        return 0;
    const double menor = static_cast<double>(std::numeric_limits<T>::min());
    const double mayor = static_cast<double>(std::numeric_limits<T>::max());
    if (v <= menor)
        return std::numeric_limits<T>::min();
    if (v >= mayor)
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// Same saturation after rounding half away from zero.
template <std::integral T> inline T redondear(double v) {
    return std::isnan(v) ? T{0} : truncar<T>(std::round(v));
}

} // namespace plumara_core
