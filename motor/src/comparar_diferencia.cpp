// The word difference: patience anchors, Myers's linear-space search between them, the changes
// slid together, then one edit per stretch of changes. Every step works through an explicit
// stack, so no input can exhaust the call stack.

#include "motor/comparar.h"

#include <algorithm>
#include <unordered_map>

namespace plumara_core::comparar {

namespace {

struct Rango {
    size_t a0, a1, b0, b1;
};

// Which elements of one sequence are changed, with an unchanged sentinel before the first and
// after the last.
class Marcas {
public:
    explicit Marcas(size_t n) : m_(n + 2, 0), n_(n) {}
    size_t n() const { return n_; }
    // `i` from −1 to n.
    uint8_t &operator()(ptrdiff_t i) { return m_[static_cast<size_t>(i + 1)]; }
    void marcar(size_t desde, size_t hasta) {
        std::fill(m_.begin() + static_cast<ptrdiff_t>(desde + 1),
                  m_.begin() + static_cast<ptrdiff_t>(hasta + 1), 1);
    }

private:
    std::vector<uint8_t> m_;
    size_t n_;
};

class Busqueda {
public:
    Busqueda(std::span<const uint32_t> a, std::span<const uint32_t> b, Marcas &ma, Marcas &mb)
        : a_(a), b_(b), ma_(ma), mb_(mb) {}

    void paciencia(Rango total) {
        std::vector<Rango> pila{total};
        while (!pila.empty()) {
            Rango r = pila.back();
            pila.pop_back();
            if (!recortar(r))
                continue;
            auto anclas = anclas_de(r);
            if (anclas.empty()) {
                myers(r);
                continue;
            }
            size_t a = r.a0, b = r.b0;
            for (const auto &[i, j] : anclas) {
                pila.push_back({a, i, b, j});
                a = i + 1, b = j + 1;
            }
            pila.push_back({a, r.a1, b, r.b1});
        }
    }

private:
    // Drops the common head and tail; marks a range with one side empty. False when nothing is
    // left to search.
    bool recortar(Rango &r) {
        while (r.a0 < r.a1 && r.b0 < r.b1 && a_[r.a0] == b_[r.b0])
            ++r.a0, ++r.b0;
        while (r.a0 < r.a1 && r.b0 < r.b1 && a_[r.a1 - 1] == b_[r.b1 - 1])
            --r.a1, --r.b1;
        if (r.a0 == r.a1 || r.b0 == r.b1) {
            ma_.marcar(r.a0, r.a1);
            mb_.marcar(r.b0, r.b1);
            return false;
        }
        return true;
    }

    // The elements found exactly once on each side, in the longest order they keep on both.
    std::vector<std::pair<size_t, size_t>> anclas_de(const Rango &r) {
        struct Cuenta {
            uint32_t na = 0, nb = 0;
            size_t pb = 0;
        };
        std::unordered_map<uint32_t, Cuenta> cuentas;
        cuentas.reserve(r.a1 - r.a0);
        for (size_t i = r.a0; i < r.a1; ++i)
            ++cuentas[a_[i]].na;
        for (size_t j = r.b0; j < r.b1; ++j) {
            auto it = cuentas.find(b_[j]);
            if (it != cuentas.end())
                ++it->second.nb, it->second.pb = j;
        }
        std::vector<std::pair<size_t, size_t>> unicas;
        for (size_t i = r.a0; i < r.a1; ++i) {
            const auto &c = cuentas[a_[i]];
            if (c.na == 1 && c.nb == 1)
                unicas.emplace_back(i, c.pb);
        }
        // Longest increasing run of newer positions, by patience sorting.
        std::vector<size_t> cimas;                        // index into `unicas`
        std::vector<ptrdiff_t> previa(unicas.size(), -1); // the pile to the left's top
        for (size_t k = 0; k < unicas.size(); ++k) {
            auto it = std::lower_bound(cimas.begin(), cimas.end(), unicas[k].second,
                                       [&](size_t c, size_t pb) { return unicas[c].second < pb; });
            if (it != cimas.begin())
                previa[k] = static_cast<ptrdiff_t>(*(it - 1));
            if (it == cimas.end())
                cimas.push_back(k);
            else
                *it = k;
        }
        std::vector<std::pair<size_t, size_t>> r_;
        for (ptrdiff_t k = cimas.empty() ? -1 : static_cast<ptrdiff_t>(cimas.back()); k >= 0;
             k = previa[static_cast<size_t>(k)])
            r_.push_back(unicas[static_cast<size_t>(k)]);
        std::reverse(r_.begin(), r_.end());
        return r_;
    }

    // Myers's search from both ends at once: divides the range at a point of a shortest edit
    // path, so that only the two diagonal frontiers are kept.
    void myers(Rango total) {
        std::vector<Rango> pila{total};
        while (!pila.empty()) {
            Rango r = pila.back();
            pila.pop_back();
            if (!recortar(r))
                continue;
            auto corte = partir(r);
            if (!corte || (corte->first == r.a0 && corte->second == r.b0) ||
                (corte->first == r.a1 && corte->second == r.b1)) {
                // Never reached for a sound search; marking the whole range still terminates.
                ma_.marcar(r.a0, r.a1);
                mb_.marcar(r.b0, r.b1);
                continue;
            }
            pila.push_back({r.a0, corte->first, r.b0, corte->second});
            pila.push_back({corte->first, r.a1, corte->second, r.b1});
        }
    }

    // A point (x, y) of a shortest edit path through the range, with edits on both sides of it.
    std::optional<std::pair<size_t, size_t>> partir(const Rango &r) {
        const ptrdiff_t n = static_cast<ptrdiff_t>(r.a1 - r.a0);
        const ptrdiff_t m = static_cast<ptrdiff_t>(r.b1 - r.b0);
        const ptrdiff_t max_d = (n + m + 1) / 2;
        const ptrdiff_t off = max_d + 1;
        const size_t largo = static_cast<size_t>(2 * max_d + 3);
        adelante_.assign(largo, -1);
        atras_.assign(largo, -1);
        auto &v1 = adelante_, &v2 = atras_;
        auto at = [](std::vector<ptrdiff_t> &v, ptrdiff_t k) -> ptrdiff_t & {
            return v[static_cast<size_t>(k)];
        };
        const uint32_t *a = a_.data() + r.a0;
        const uint32_t *b = b_.data() + r.b0;
        at(v1, off + 1) = 0;
        at(v2, off + 1) = 0;
        const ptrdiff_t delta = n - m;
        const bool impar = (delta & 1) != 0;
        ptrdiff_t k1ini = 0, k1fin = 0, k2ini = 0, k2fin = 0;
        auto corte = [&](ptrdiff_t x, ptrdiff_t y) {
            return std::make_pair(r.a0 + static_cast<size_t>(x), r.b0 + static_cast<size_t>(y));
        };
        for (ptrdiff_t d = 0; d < max_d + 1; ++d) {
            for (ptrdiff_t k1 = -d + k1ini; k1 <= d - k1fin; k1 += 2) {
                const ptrdiff_t i1 = off + k1;
                ptrdiff_t x1 = (k1 == -d || (k1 != d && at(v1, i1 - 1) < at(v1, i1 + 1)))
                                   ? at(v1, i1 + 1)
                                   : at(v1, i1 - 1) + 1;
                ptrdiff_t y1 = x1 - k1;
                while (x1 < n && y1 < m && a[x1] == b[y1])
                    ++x1, ++y1;
                at(v1, i1) = x1;
                if (x1 > n) {
                    k1fin += 2;
                } else if (y1 > m) {
                    k1ini += 2;
                } else if (impar) {
                    const ptrdiff_t i2 = off + delta - k1;
                    if (i2 >= 0 && i2 < static_cast<ptrdiff_t>(largo) && at(v2, i2) != -1 &&
                        x1 >= n - at(v2, i2))
                        return corte(x1, y1);
                }
            }
            for (ptrdiff_t k2 = -d + k2ini; k2 <= d - k2fin; k2 += 2) {
                const ptrdiff_t i2 = off + k2;
                ptrdiff_t x2 = (k2 == -d || (k2 != d && at(v2, i2 - 1) < at(v2, i2 + 1)))
                                   ? at(v2, i2 + 1)
                                   : at(v2, i2 - 1) + 1;
                ptrdiff_t y2 = x2 - k2;
                while (x2 < n && y2 < m && a[n - x2 - 1] == b[m - y2 - 1])
                    ++x2, ++y2;
                at(v2, i2) = x2;
                if (x2 > n) {
                    k2fin += 2;
                } else if (y2 > m) {
                    k2ini += 2;
                } else if (!impar) {
                    const ptrdiff_t i1 = off + delta - k2;
                    if (i1 >= 0 && i1 < static_cast<ptrdiff_t>(largo) && at(v1, i1) != -1) {
                        const ptrdiff_t x1 = at(v1, i1);
                        const ptrdiff_t y1 = x1 - (delta - k2);
                        if (x1 >= n - x2)
                            return corte(x1, y1);
                    }
                }
            }
        }
        return std::nullopt;
    }

    std::span<const uint32_t> a_, b_;
    Marcas &ma_, &mb_;
    std::vector<ptrdiff_t> adelante_, atras_;
};

// A stretch of changed elements [inicio, fin); stretches are separated by single unchanged
// elements, so both sequences have the same number of them, one for one.
struct Grupo {
    ptrdiff_t inicio = 0, fin = 0;
};

class Compactar {
public:
    Compactar(std::span<const uint32_t> s, Marcas &m) : s_(s), m_(m) {}

    void inicio(Grupo &g) {
        g.inicio = g.fin = 0;
        while (m_(g.fin))
            ++g.fin;
    }
    bool siguiente(Grupo &g) {
        if (g.fin == static_cast<ptrdiff_t>(m_.n()))
            return false;
        g.inicio = g.fin + 1;
        for (g.fin = g.inicio; m_(g.fin); ++g.fin) {
        }
        return true;
    }
    bool anterior(Grupo &g) {
        if (g.inicio == 0)
            return false;
        g.fin = g.inicio - 1;
        for (g.inicio = g.fin; m_(g.inicio - 1); --g.inicio) {
        }
        return true;
    }
    bool bajar(Grupo &g) {
        if (g.fin < static_cast<ptrdiff_t>(m_.n()) && igual(g.inicio, g.fin)) {
            m_(g.inicio++) = 0;
            m_(g.fin++) = 1;
            while (m_(g.fin))
                ++g.fin;
            return true;
        }
        return false;
    }
    bool subir(Grupo &g) {
        if (g.inicio > 0 && igual(g.inicio - 1, g.fin - 1)) {
            m_(--g.inicio) = 1;
            m_(--g.fin) = 0;
            while (m_(g.inicio - 1))
                --g.inicio;
            return true;
        }
        return false;
    }

private:
    bool igual(ptrdiff_t i, ptrdiff_t j) const {
        return s_[static_cast<size_t>(i)] == s_[static_cast<size_t>(j)];
    }
    std::span<const uint32_t> s_;
    Marcas &m_;
};

// Slides each stretch of changes of `s` as far as equal elements allow, merging it with the
// stretches it meets, then back up to where it lines up with changes of the other sequence.
void compactar(std::span<const uint32_t> s, Marcas &m, std::span<const uint32_t> otra, Marcas &mo) {
    Compactar c(s, m), co(otra, mo);
    Grupo g, go;
    c.inicio(g);
    co.inicio(go);
    for (;;) {
        if (g.fin != g.inicio) {
            ptrdiff_t tamano, fin_mas_alto, fin_alineado;
            do {
                tamano = g.fin - g.inicio;
                fin_alineado = -1;
                while (c.subir(g))
                    co.anterior(go);
                fin_mas_alto = g.fin;
                if (go.fin > go.inicio)
                    fin_alineado = g.fin;
                while (c.bajar(g)) {
                    co.siguiente(go);
                    if (go.fin > go.inicio)
                        fin_alineado = g.fin;
                }
            } while (tamano != g.fin - g.inicio);
            if (g.fin != fin_mas_alto && fin_alineado != -1) {
                while (go.fin == go.inicio) {
                    if (!c.subir(g) || !co.anterior(go))
                        break;
                }
            }
        }
        if (!c.siguiente(g) || !co.siguiente(go))
            break;
    }
}

} // namespace

std::vector<Tramo> diferencia(std::span<const uint32_t> antes, std::span<const uint32_t> despues) {
    Marcas ma(antes.size()), mb(despues.size());
    Busqueda(antes, despues, ma, mb).paciencia({0, antes.size(), 0, despues.size()});
    compactar(antes, ma, despues, mb);
    compactar(despues, mb, antes, ma);
    std::vector<Tramo> r;
    const auto n = static_cast<ptrdiff_t>(antes.size());
    const auto m = static_cast<ptrdiff_t>(despues.size());
    ptrdiff_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && !ma(i) && !mb(j)) {
            ++i, ++j;
            continue;
        }
        ptrdiff_t i2 = i, j2 = j;
        while (i2 < n && ma(i2))
            ++i2;
        while (j2 < m && mb(j2))
            ++j2;
        if (i2 == i && j2 == j)
            break; // unequal counts of unchanged elements: never for a sound search
        r.push_back({static_cast<size_t>(i), static_cast<size_t>(i2), static_cast<size_t>(j),
                     static_cast<size_t>(j2)});
        i = i2, j = j2;
    }
    return r;
}

} // namespace plumara_core::comparar
