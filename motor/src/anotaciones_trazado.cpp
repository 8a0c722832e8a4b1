// Path pieces of annotation appearances: line endings, cloudy outlines and ellipses.

#include "motor/anotaciones.h"

#include "motor/anotaciones_interno.h"
#include "motor/numeros.h"

#include <algorithm>
#include <cmath>

namespace plumara_core::anotaciones {

namespace {

// Arcs drawn on one edge of a cloud at most; a longer edge gets longer arcs.
constexpr uint64_t ARCOS_POR_LADO = 1000;

// Builds the path operators that appearances are put together from: the shape at the end of a
// line, a scalloped outline and an ellipse of four curves. extremo_ap returns a shape with its
// painting operator, whereas nube and elipse only close their path and leave stroking or filling
// to the caller. vertices_nube supplies corner points for nube to join with arcs, moved inwards by
// a distance its caller picks to fit the bumps.
Punto mas(Punto a, Punto b, float k) {
    return {a[0] + b[0] * k, a[1] + b[1] * k};
}

} // namespace

std::string extremo_ap(float w, Extremo e, Punto p, Punto q, const std::optional<Color> &interior) {
    if (e == Extremo::Ninguno)
        return {};
    float dx = p[0] - q[0], dy = p[1] - q[1];
    // The floor keeps coinciding points from dividing by zero: u and n are then zero and, apart
    // from the circle, the shape shrinks to p.
    float largo = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
    if (!std::isfinite(largo))
        largo = 0.001f;
    // u points from q out to the tip p and n is its left normal, so the shapes below are written
    // as steps along and across the line.
    Punto u{dx / largo, dy / largo};
    Punto n{-u[1], u[0]};
    // Endings grow with the line from a minimum of 7: w = 1 gives l = 7, and w = 2 gives 9.
    float l = std::max(4.5f * w, 7.0f);
    float g = 0.35f * l;
    std::string prefijo = interior ? color_op(*interior, true) + "\n" : "";
    // The operator b closes, fills and strokes the path; s closes and strokes it without a fill.
    const char *cierre = interior ? "b" : "s";
    auto cerrado = [&](std::initializer_list<Punto> ps) {
        std::string s = prefijo;
        bool primero = true;
        for (const auto &x : ps) {
            s += pt(x) + (primero ? " m " : " l ");
            primero = false;
        }
        return s + "h " + cierre + "\n";
    };
    switch (e) {
    case Extremo::Cuadrado:
        return cerrado({mas(mas(p, u, -g), n, -g), mas(mas(p, u, g), n, -g),
                        mas(mas(p, u, g), n, g), mas(mas(p, u, -g), n, g)});
    case Extremo::Circulo:
        return prefijo + elipse({p[0] - g, p[1] - g, p[0] + g, p[1] + g}) + cierre + "\n";
    case Extremo::Rombo: {
        float k = 0.45f * l;
        return cerrado({mas(p, u, -k), mas(p, n, -k), mas(p, u, k), mas(p, n, k)});
    }
    case Extremo::FlechaAbierta:
        return pt(mas(mas(p, u, -l), n, l / 2)) + " m " + pt(p) + " l " +
               pt(mas(mas(p, u, -l), n, -l / 2)) + " l S\n";
    case Extremo::FlechaCerrada:
        return cerrado({mas(mas(p, u, -l), n, l / 2), p, mas(mas(p, u, -l), n, -l / 2)});
    case Extremo::Tope:
        return pt(mas(p, n, l / 2)) + " m " + pt(mas(p, n, -l / 2)) + " l S\n";
    case Extremo::FlechaAbiertaInv:
        return pt(mas(mas(p, u, l), n, l / 2)) + " m " + pt(p) + " l " +
               pt(mas(mas(p, u, l), n, -l / 2)) + " l S\n";
    case Extremo::FlechaCerradaInv:
        return cerrado({mas(mas(p, u, l), n, l / 2), p, mas(mas(p, u, l), n, -l / 2)});
    case Extremo::Barra:
        // A slash at 60 degrees to the line with a total length of l, from steps of l / 4 along
        // and 0.433 l across on either side of p.
        return pt(mas(mas(p, u, -l / 4), n, 0.8660254f * l / 2)) + " m " +
               pt(mas(mas(p, u, l / 4), n, -0.8660254f * l / 2)) + " l S\n";
    case Extremo::Ninguno:
        break;
    }
    return {};
}

std::vector<Punto> vertices_nube(const Rect &r, float d, bool forma_elipse) {
    float x0 = r[0] + d, y0 = r[1] + d, x1 = r[2] - d, y1 = r[3] - d;
    if (!forma_elipse)
        return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
    // One vertex for every 6 units of rx + ry, within 10 to 48: radii of 60 and 30 give 15.
    int k = std::clamp(truncar<int>((rx + ry) / 6.0f), 10, 48);
    std::vector<Punto> v;
    v.reserve(static_cast<size_t>(k));
    for (int i = 0; i < k; ++i) {
        float a = static_cast<float>(i) / static_cast<float>(k) * 6.2831855f;
        v.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return v;
}

std::string nube(std::span<const Punto> p, float r) {
    if (p.empty())
        return "h\n";
    Punto c{0, 0};
    for (const auto &x : p) {
        c[0] += x[0];
        c[1] += x[1];
    }
    c[0] /= static_cast<float>(p.size());
    c[1] /= static_cast<float>(p.size());
    std::string s;
    bool primero = true;
    for (size_t i = 0; i < p.size(); ++i) {
        Punto a0 = p[i], b0 = p[(i + 1) % p.size()];
        Punto d{b0[0] - a0[0], b0[1] - a0[1]};
        float l = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        // The edge is cut into arcs about 2r wide at most: l = 45 and r = 5 give 4.5, rounded up
        // to 5 arcs of 9. An edge of length zero still gets one arc.
        double arcos = std::ceil(static_cast<double>(l) / (2.0 * static_cast<double>(r)));
        uint64_t k = std::clamp<uint64_t>(truncar<uint64_t>(arcos), 1, ARCOS_POR_LADO);
        float lambda = std::max(l, 0.001f);
        Punto n{-d[1] / lambda, d[0] / lambda};
        Punto medio{(a0[0] + b0[0]) / 2 - c[0], (a0[1] + b0[1]) / 2 - c[1]};
        // Outwards is taken as away from the mean of the vertices. A normal pointing towards it is
        // flipped, so it does not matter in which direction the polygon was drawn.
        if (medio[0] * n[0] + medio[1] * n[1] < 0)
            n = {-n[0], -n[1]};
        Punto o{1.3f * r * n[0], 1.3f * r * n[1]};
        for (uint64_t j = 0; j < k; ++j) {
            float fa = static_cast<float>(j) / static_cast<float>(k);
            float fb = static_cast<float>(j + 1) / static_cast<float>(k);
            Punto a = mas(a0, d, fa), b = mas(a0, d, fb);
            if (primero) {
                s += pt(a) + " m ";
                primero = false;
            }
            // Both control points lie 1.3 r outside the edge, so the crest of the curve is three
            // quarters of that, 0.975 r, beyond it.
            s += pt(mas(a, o, 1)) + " " + pt(mas(b, o, 1)) + " " + pt(b) + " c ";
        }
    }
    return s + "h\n";
}

std::string elipse(const Rect &r) {
    // The usual constant 4/3 * (sqrt(2) - 1), with which one cubic curve comes very close to a
    // quarter of a circle.
    const float k = 0.5522848f;
    float cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
    float rx = (r[2] - r[0]) / 2, ry = (r[3] - r[1]) / 2;
    auto c = [&](Punto a, Punto b, Punto e) { return pt(a) + " " + pt(b) + " " + pt(e) + " c "; };
    return pt({cx + rx, cy}) + " m " +
           c({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry}) +
           c({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy}) +
           c({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry}) +
           c({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy}) + "h\n";
}

} // namespace plumara_core::anotaciones
