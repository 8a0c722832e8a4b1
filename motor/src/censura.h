#pragma once

// Redaction zones: groups of rectangles on one page.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace plumara_core::censura {

struct Zona {
    size_t pagina = 0; // 0-based
    // [x0, y0, x1, y1] in the page's PDF user space (points, y up).
    std::vector<std::array<float, 4>> cajas;
    // The text found there by a search; none for a zone drawn by hand.
    std::optional<std::string> texto;
};

} // namespace plumara_core::censura
