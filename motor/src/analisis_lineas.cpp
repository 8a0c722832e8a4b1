// Lines, paragraphs and alignment from the geometry of the runs.

#include "motor/analisis.h"

#include "motor/unicode.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

namespace plumara_core::analisis {

namespace {

// IEEE 754 total order of 32-bit floats as a signed integer: -NaN < -inf < ... < -0 < +0 < ... <
// +inf < +NaN. `<` on the floats themselves is undefined behaviour for std::sort with a NaN.
int32_t orden(float v) {
    int32_t b = std::bit_cast<int32_t>(v);
    // Flipping the lower 31 bits of a negative value makes a larger magnitude sort lower: -0
    // becomes -1, just under +0 at 0.
    return b < 0 ? b ^ 0x7fffffff : b;
}

bool es_espacio_ascii(char32_t c) {
    return c == U' ';
}

char32_t caracter(const std::pair<char32_t, uint32_t> &c) {
    return c.first;
}

char32_t caracter(const std::tuple<char32_t, uint32_t, uint32_t> &c) {
    return std::get<0>(c);
}

// The characters of [desde, hasta) as UTF-8.
template <class C> std::string utf8(const C *desde, const C *hasta) {
    std::string s(4 * static_cast<size_t>(hasta - desde), '\0');
    char *p = s.data();
    for (; desde != hasta; ++desde)
        p = unicode::escribir_utf8(p, caracter(*desde));
    s.resize(static_cast<size_t>(p - s.data()));
    return s;
}

// A line while it is made: its runs as indices into the page's runs.
struct Borrador {
    Linea linea; // without its runs
    std::vector<uint32_t> tramos;
};

// Closes a line from its runs (non-blank, sorted by x).
Borrador cerrar(const std::vector<Tramo> &todos, const uint32_t *desde, const uint32_t *hasta) {
    Borrador b;
    Linea &l = b.linea;
    const Tramo &primero = todos[*desde];
    l.base = primero.base;
    l.izquierda = primero.x;
    l.derecha = primero.derecha;
    l.tam = 0;
    // The line stands on its largest text, not on a sub- or superscript.
    for (const uint32_t *i = desde; i != hasta; ++i) {
        const Tramo &t = todos[*i];
        l.izquierda = std::fmin(l.izquierda, t.x);
        l.derecha = std::fmax(l.derecha, t.derecha);
        // A run takes over the base only when 0.85 of its size beats the largest so far. After a
        // 7-unit superscript a 12-unit run does (10.2 > 7); after a 12-unit run the superscript
        // does not (5.95). Sizes that are nearly equal leave the earlier base in place.
        if (0.85f * t.tam > l.tam)
            l.base = t.base;
        l.tam = std::fmax(l.tam, t.tam);
    }
    b.tramos.assign(desde, hasta);
    return b;
}

// Sorts one group by x and cuts it into lines where the gap is too wide for one line, as between
// columns. It reorders its slice of the caller's index array in place.
void partir_grupo(const std::vector<Tramo> &todos, uint32_t *desde, uint32_t *hasta,
                  std::vector<Borrador> &salida) {
    std::stable_sort(desde, hasta,
                     [&](uint32_t a, uint32_t b) { return orden(todos[a].x) < orden(todos[b].x); });
    const uint32_t *actual = desde;
    float derecha = 0;
    for (uint32_t *i = desde; i != hasta; ++i) {
        const Tramo &t = todos[*i];
        if (actual != i) {
            float hueco = t.x - derecha;
            // At size 10 a gap over 30 starts a new line. The gap is taken from the furthest right
            // edge so far, so a short run lying over a longer one does not open a false gap.
            if (hueco > 3.0f * std::fmax(t.tam, todos[*(i - 1)].tam)) {
                salida.push_back(cerrar(todos, actual, i));
                actual = i;
            }
        }
        derecha = actual == i ? t.derecha : std::fmax(derecha, t.derecha);
    }
    if (actual != hasta)
        salida.push_back(cerrar(todos, actual, hasta));
}

// Whether a space lies between two characters of `texto` that are not white space.
bool espacio_interior(const std::string &texto) {
    bool antes = false, espacio = false;
    for (size_t i = 0; i < texto.size();) {
        auto b = static_cast<unsigned char>(texto[i]);
        char32_t c = b < 0x80 ? (++i, b) : unicode::leer_utf8(texto, i);
        if (c == U' ') {
            // A leading space does not count because `antes` is still false, and a trailing one
            // meets no later character: "a b" gives true, " ab " false.
            espacio = antes;
        } else if (!unicode::es_espacio(c)) {
            if (espacio)
                return true;
            antes = true;
        }
    }
    return false;
}

// The texts of the line's non-blank runs as code points (blank ones stay empty).
std::vector<std::u32string> textos_u32(const Linea &l) {
    std::vector<std::u32string> r(l.tramos.size());
    for (size_t i = 0; i < l.tramos.size(); ++i)
        if (!l.tramos[i].blanco)
            r[i] = unicode::utf8_a_u32(l.tramos[i].texto);
    return r;
}

// Gap, as a share of the run's size, above which a space is inferred. A line that spells out
// spaces of its own needs a wide gap (6 units at size 10); one without them shows its word breaks
// only by position, so 2 units are enough.
float factor(const Linea &l) {
    for (const auto &t : l.tramos)
        if (t.blanco || espacio_interior(t.texto))
            return 0.6f;
    return 0.2f;
}

// The joins of a line's runs, the one rule behind its characters and its text: a blank run
// gives a space, and so does a gap wider than the line's factor allows, unless what is written
// ends in a space already or the run starts with one. `s` answers vacia() and
// termina_en_espacio() on what it has written, and writes espacio(run the space belongs to) and
// texto(run).
template <class Salida> void unir(const Linea &l, Salida &s) {
    const float f = factor(l);
    std::optional<uint32_t> previo;
    for (uint32_t i = 0; i < l.tramos.size(); ++i) {
        const Tramo &t = l.tramos[i];
        if (t.blanco) {
            if (!s.vacia() && !s.termina_en_espacio())
                s.espacio(i);
            continue;
        }
        // The gap runs from the last non-blank run, as blank runs do not update `previo`. If a
        // blank already wrote a space, the ending test stops a second one.
        if (previo && t.x - l.tramos[*previo].derecha > f * t.tam && !s.vacia() &&
            !s.termina_en_espacio() && (t.texto.empty() || t.texto.front() != ' '))
            s.espacio(*previo);
        s.texto(i);
        previo = i;
    }
}

// Linea::texto() from the runs' bytes, which are copied as they are where they are valid.
std::string texto_utf8(const Linea &l) {
    struct Salida {
        const Linea &l;
        std::string r;
        bool vacia() const { return r.empty(); }
        bool termina_en_espacio() const { return !r.empty() && r.back() == ' '; }
        void espacio(uint32_t) { r += ' '; }
        void texto(uint32_t i) { unicode::anadir_saneado(r, l.tramos[i].texto); }
    } s{l, {}};
    size_t total = l.tramos.size();
    for (const auto &t : l.tramos)
        total += t.texto.size();
    s.r.reserve(total);
    unir(l, s);
    return std::move(s.r);
}

float extension(const std::vector<float> &v) {
    float mayor = v.front(), menor = v.front();
    for (float x : v) {
        mayor = std::fmax(mayor, x);
        menor = std::fmin(menor, x);
    }
    return mayor - menor;
}

// `v` must not be empty, as the division would give NaN; justificada_dos() checks its gaps first.
float media(const std::vector<float> &v) {
    float s = 0;
    for (float x : v)
        s += x;
    return s / static_cast<float>(v.size());
}

// Decides whether `l` can follow the paragraph's last line. The early tests are negated
// comparisons, so a NaN size or coordinate fails them and rejects the line.
bool acepta(const Parrafo &p, const Linea &l) {
    const Linea &m = p.lineas.back();
    float y = l.base, iz = l.izquierda, de = l.derecha, s = l.tam;
    if (!(iz < m.derecha && de > m.izquierda))
        return false;
    if (!(std::fabs(m.tam - s) < 0.5f))
        return false;
    float d = m.base - y;
    // Bases grow upwards, so d is positive for a line below. At size 10 it must lie between 3 and
    // 17.5.
    if (!(0.3f * s < d && d < 1.75f * s))
        return false;
    size_t n = p.lineas.size();
    if (n >= 2) {
        // From the third line on, the step must match the mean step so far: with bases 700 and 688
        // and size 10, the next step must lie between 9.5 and 14.5.
        float g = (p.lineas.front().base - m.base) / static_cast<float>(n - 1);
        if (!(std::fabs(d - g) < 0.25f * s))
            return false;
    }
    float t = std::fmax(0.15f * s, 1.5f);
    float centros = std::fabs((m.izquierda + m.derecha) / 2 - (iz + de) / 2);
    // The second line may start up to eight sizes to either side of the first, which leaves room
    // for an indented first line; otherwise a shared right edge or centre will do.
    if (n == 1)
        return std::fabs(m.izquierda - iz) <= 8 * s || std::fabs(m.derecha - de) < t ||
               std::fabs(m.izquierda - iz) < 0.75f * s + 6 || centros < 2 * t;
    // The left edge is compared with the second line because the first may carry an indent.
    return std::fabs(m.derecha - de) < t ||
           std::fabs(iz - p.lineas[1].izquierda) < std::fmax(0.15f * s, 3.0f) || centros < 2 * t;
}

// Left is tried first, then right, then centre, so a line that fills the column counts as
// left-aligned. The column edges p0 and p1 can also widen the paragraph's box beyond the text
// itself.
void una_linea(Parrafo &p, float p0, float p1, float s) {
    const Linea &l = p.lineas.front();
    float L = l.izquierda, R = l.derecha, C = (L + R) / 2;
    float T = std::fmax(0.3f * s, 2.5f);
    p.margen = L;
    p.sangria = 0;
    auto izquierda = [&] {
        p.alineacion = IZQUIERDA;
        p.izq = L;
        p.der = std::fmax(R, p1);
    };
    if (std::fabs(L - p0) < T) {
        izquierda();
    } else if (std::fabs(R - p1) < T) {
        p.alineacion = DERECHA;
        p.izq = std::fmin(p0, L);
        p.der = R;
    } else if (std::fabs(C - (p0 + p1) / 2) < 2 * T) {
        p.alineacion = CENTRADA;
        // The box is symmetric about the line's centre, reaching the nearer column edge but never
        // narrower than the line. A line from 250 to 352 in a column from 100 to 500 has centre
        // 301 and h = 199, giving 102 to 500.
        float h = std::fmax(std::fmin(C - p0, p1 - C), (R - L) / 2);
        p.izq = C - h;
        p.der = C + h;
    } else {
        izquierda();
    }
}

// With two lines the gaps decide: the first must reach the column's right edge, the second must
// fall short, and the first's gaps must be wider. At size 10, means of 3.5 and 2.8 pass, as 3.5 >
// 0.4 + 2.8; if the second line has no gaps, the first needs a mean above 3.3.
bool justificada_dos(const Parrafo &p, float p1, float s, float t, float rm) {
    const Linea &a = p.lineas[0], &b = p.lineas[1];
    auto h0 = a.huecos(), h1 = b.huecos();
    if (!(b.derecha < rm - t) || h0.empty() || !(std::fabs(a.derecha - p1) < t))
        return false;
    float g0 = media(h0);
    return h1.empty() ? g0 > 0.33f * s : g0 > 0.04f * s + media(h1);
}

} // namespace

const char *nombre_alineacion(uint8_t a) {
    switch (a) {
    case JUSTIFICADA:
        return "justificada";
    case CENTRADA:
        return "centrada";
    case DERECHA:
        return "derecha";
    default:
        return "izquierda";
    }
}

std::vector<Linea> lineas(std::vector<Tramo> tramos, bool para_leer) {
    // Runs are sorted and grouped as indices, and each is moved once, into its line.
    std::vector<uint32_t> blancos, llenos;
    for (uint32_t i = 0; i < tramos.size(); ++i)
        (tramos[i].blanco ? blancos : llenos).push_back(i);
    std::stable_sort(llenos.begin(), llenos.end(), [&](uint32_t i, uint32_t j) {
        const Tramo &a = tramos[i], &b = tramos[j];
        int32_t ba = orden(a.base), bb = orden(b.base);
        return ba != bb ? ba > bb : orden(a.x) < orden(b.x);
    });

    // Where each group of runs on one base starts in `llenos`.
    std::vector<size_t> grupos;
    float alto = 0;
    for (size_t k = 0; k < llenos.size(); ++k) {
        const Tramo &t = tramos[llenos[k]];
        if (!grupos.empty()) {
            float h = std::fmax(alto, t.tam);
            // The comparison is with the group's first run, not the one before, so small steps
            // cannot add up and drift a group down the page. At size 10 the limit is 3 units.
            if (std::fabs(tramos[llenos[grupos.back()]].base - t.base) < 0.3f * h) {
                alto = h;
                continue;
            }
        }
        alto = t.tam;
        grupos.push_back(k);
    }

    // Two groups next in order of base are one when a run of one touches a run of the other
    // and their bases are close: text along a curve (each glyph a little above the one before
    // it, in one size), or a sub- or superscript, smaller, beside the glyph it belongs to.
    // Groups too large for such text are not compared.
    for (size_t g = grupos.size(); para_leer && g-- > 1;) {
        // Going from the last group to the first, an erased start leaves the earlier positions
        // valid, and the merged group is compared next with the one above it, so a chain of glyphs
        // joins step by step.
        const size_t a0 = grupos[g - 1], a1 = grupos[g];
        const size_t b1 = g + 1 < grupos.size() ? grupos[g + 1] : llenos.size();
        if ((a1 - a0) * (b1 - a1) > 4096)
            continue;
        bool junto = false;
        for (size_t i = a0; i < a1 && !junto; ++i)
            for (size_t j = a1; j < b1 && !junto; ++j) {
                const Tramo &a = tramos[llenos[i]], &b = tramos[llenos[j]];
                const float menor = std::fmin(a.tam, b.tam), mayor = std::fmax(a.tam, b.tam);
                const float t = 0.3f * menor;
                const bool indice = menor <= 0.9f * mayor && menor >= 0.5f * mayor;
                // Sizes 12 and 8 have ratio 0.67 and count as an index, so their bases may differ
                // by up to 7.2; two runs of size 12 get only 3.6. The sideways gap allowed is 0.3
                // of the smaller size in both cases.
                const float salto = indice ? 0.6f * mayor : t;
                junto = std::fabs(a.base - b.base) < salto &&
                        (std::fabs(b.x - a.derecha) <= t || std::fabs(a.x - b.derecha) <= t);
            }
        if (junto)
            grupos.erase(grupos.begin() + static_cast<long>(g));
    }

    std::vector<Borrador> bs;
    for (size_t g = 0; g < grupos.size(); ++g)
        partir_grupo(tramos, llenos.data() + grupos[g],
                     llenos.data() + (g + 1 < grupos.size() ? grupos[g + 1] : llenos.size()), bs);

    for (uint32_t i : blancos) {
        const Tramo &b = tramos[i];
        // A blank goes to the first line that matches in base and extent; one that matches none is
        // dropped.
        for (auto &[l, ts] : bs)
            if (std::fabs(l.base - b.base) < 0.3f * l.tam && l.izquierda - 0.5f <= b.x &&
                b.x <= l.derecha + 0.5f) {
                ts.push_back(i);
                break;
            }
    }
    std::vector<Linea> r;
    r.reserve(bs.size());
    for (auto &[l, ts] : bs) {
        std::stable_sort(ts.begin(), ts.end(), [&](uint32_t i, uint32_t j) {
            const Tramo &a = tramos[i], &b = tramos[j];
            int32_t xa = orden(a.x), xb = orden(b.x);
            // At equal x the blank goes after the text, so unir() does not discard its space as a
            // leading one.
            return xa != xb ? xa < xb : (!a.blanco && b.blanco);
        });
        l.tramos.reserve(ts.size());
        for (uint32_t i : ts)
            l.tramos.push_back(std::move(tramos[i]));
        r.push_back(std::move(l));
    }
    return r;
}

// Each line tries the paragraphs from newest to oldest, so columns whose lines arrive interleaved
// can each go on growing. Lines are expected from top to bottom, as lineas() gives them, because
// acepta() only extends downwards.
std::vector<Parrafo> parrafos(std::vector<Linea> lineas) {
    std::vector<Parrafo> r;
    for (auto &l : lineas) {
        bool puesta = false;
        for (size_t i = r.size(); i-- > 0;)
            if (acepta(r[i], l)) {
                r[i].lineas.push_back(std::move(l));
                puesta = true;
                break;
            }
        if (puesta)
            continue;
        Parrafo p;
        p.margen = p.izq = l.izquierda;
        p.der = l.derecha;
        p.lineas.push_back(std::move(l));
        r.push_back(std::move(p));
    }
    return r;
}

// The paragraph must have at least one line. The column edges p0 and p1 matter only for one or two
// lines; from three on, the lines are compared with each other.
void detectar_alineacion(Parrafo &p, float p0, float p1) {
    size_t n = p.lineas.size();
    float s = 0;
    std::vector<float> L, R, C;
    for (const auto &l : p.lineas) {
        s = std::fmax(s, l.tam);
        L.push_back(l.izquierda);
        R.push_back(l.derecha);
        C.push_back((l.izquierda + l.derecha) / 2);
    }
    if (n == 1)
        return una_linea(p, p0, p1, s);

    float t = std::fmax(0.12f * s, 1.0f);
    float rm = R.front();
    for (float x : R)
        rm = std::fmax(rm, x);
    bool izquierdas = extension(L) < t, derechas = extension(R) < t, centros = extension(C) < t;
    std::vector<float> cuerpo(L.begin() + 1, L.end());
    // With two lines the body is a single value and this tells nothing, hence the n >= 3 below.
    bool cuerpo_alineado = extension(cuerpo) < t;

    // Order matters: aligned centres count only if both edges are ragged, and a common right edge
    // only if the left is ragged. Justified text needs a short last line: at size 10 (t = 1.2),
    // right edges 500, 500 and 320 over an aligned body qualify.
    if (centros && !izquierdas && !derechas)
        p.alineacion = CENTRADA;
    else if (derechas && !izquierdas)
        p.alineacion = DERECHA;
    else if (n >= 3 && cuerpo_alineado &&
             extension(std::vector<float>(R.begin(), R.end() - 1)) < t && R.back() < rm - t)
        p.alineacion = JUSTIFICADA;
    else if (n == 2 && justificada_dos(p, p1, s, t, rm))
        p.alineacion = JUSTIFICADA;
    else
        p.alineacion = IZQUIERDA;

    if (p.alineacion == CENTRADA) {
        float w = 0;
        for (size_t i = 0; i < n; ++i)
            w = std::fmax(w, R[i] - L[i]);
        float m = media(C);
        p.margen = p.izq = m - w / 2;
        p.sangria = 0;
        p.der = m + w / 2;
    } else if (p.alineacion == DERECHA) {
        float menor = L.front();
        for (float x : L)
            menor = std::fmin(menor, x);
        p.margen = p.izq = menor;
        p.sangria = 0;
        p.der = rm;
    } else {
        float b = cuerpo.front();
        for (float x : cuerpo)
            b = std::fmin(b, x);
        p.margen = p.izq = b;
        // The indent is signed: left edges 120, 100, 100 give 20, and a hanging first line gives a
        // negative value.
        p.sangria = std::fabs(L.front() - b) < t ? 0 : L.front() - b;
        p.der = rm;
    }
}

std::vector<std::pair<char32_t, uint32_t>> Linea::caracteres() const {
    struct Salida {
        std::vector<std::u32string> textos;
        std::vector<std::pair<char32_t, uint32_t>> r;
        bool vacia() const { return r.empty(); }
        bool termina_en_espacio() const { return !r.empty() && es_espacio_ascii(r.back().first); }
        void espacio(uint32_t i) { r.emplace_back(U' ', i); }
        void texto(uint32_t i) {
            for (char32_t c : textos[i])
                r.emplace_back(c, i);
        }
    } s{textos_u32(*this), {}};
    size_t total = tramos.size();
    for (const auto &u : s.textos)
        total += u.size();
    s.r.reserve(total);
    unir(*this, s);
    return std::move(s.r);
}

std::string Linea::texto() const {
    const auto cs = caracteres();
    return utf8(cs.data(), cs.data() + cs.size());
}

// Uses the same threshold as unir(), but a gap across a blank run is counted whatever its width,
// measured between the text on both sides.
std::vector<float> Linea::huecos() const {
    float f = factor(*this);
    std::vector<float> r;
    std::optional<uint32_t> previo;
    bool tras_blanco = false;
    for (uint32_t i = 0; i < tramos.size(); ++i) {
        const Tramo &t = tramos[i];
        if (t.blanco) {
            tras_blanco = true;
            continue;
        }
        if (previo) {
            float h = t.x - tramos[*previo].derecha;
            if (tras_blanco || h > f * t.tam)
                r.push_back(h);
        }
        tras_blanco = false;
        previo = i;
    }
    return r;
}

std::vector<std::tuple<char32_t, uint32_t, uint32_t>>
Parrafo::caracteres(void (*ordenar)(std::vector<std::pair<char32_t, uint32_t>> &)) const {
    std::vector<std::tuple<char32_t, uint32_t, uint32_t>> r;
    size_t total = 0;
    for (const auto &l : lineas)
        for (const auto &t : l.tramos)
            total += t.texto.size() + 1;
    r.reserve(total);
    for (uint32_t li = 0; li < lineas.size(); ++li) {
        auto cs = lineas[li].caracteres();
        // Reordering comes before trimming so that the spaces cut are those at the ends of the
        // final order.
        if (ordenar)
            ordenar(cs);
        size_t a = 0, b = cs.size();
        while (a < b && es_espacio_ascii(cs[a].first))
            ++a;
        while (b > a && es_espacio_ascii(cs[b - 1].first))
            --b;
        // The joining space belongs to the last character's line and run. A hyphen at a line end
        // is kept and takes no space: "bien-" and "estar" give "bien-estar".
        if (!r.empty() && std::get<0>(r.back()) != U'-' && !es_espacio_ascii(std::get<0>(r.back())))
            r.emplace_back(U' ', std::get<1>(r.back()), std::get<2>(r.back()));
        for (size_t k = a; k < b; ++k)
            r.emplace_back(cs[k].first, li, cs[k].second);
    }
    return r;
}

std::string Parrafo::texto() const {
    const auto cs = caracteres();
    return utf8(cs.data(), cs.data() + cs.size());
}

std::pair<std::string, std::vector<std::string>> Parrafo::textos() const {
    std::pair<std::string, std::vector<std::string>> r;
    auto &[texto, de_lineas] = r;
    de_lineas.reserve(lineas.size());
    // The same joins as caracteres(): the last character written so far decides the space. A
    // line's text is valid UTF-8, so its spaces and hyphens are its bytes ' ' and '-'.
    char ultimo = 0;
    bool vacio = true;
    for (const auto &l : lineas) {
        std::string s = texto_utf8(l);
        size_t a = 0, b = s.size();
        while (a < b && s[a] == ' ')
            ++a;
        while (b > a && s[b - 1] == ' ')
            --b;
        // An empty line still adds its join, but then `ultimo` is a space and the next line adds
        // none.
        if (!vacio && ultimo != '-' && ultimo != ' ') {
            texto += ' ';
            ultimo = ' ';
        }
        if (a < b) {
            texto.append(s, a, b - a);
            ultimo = s[b - 1];
            vacio = false;
        }
        de_lineas.push_back(std::move(s));
    }
    return r;
}

// Mean over n - 1 steps: bases 700, 688 and 676 give 12. A lone line is given 1.2 times its size.
float Parrafo::interlineado() const {
    size_t n = lineas.size();
    if (n >= 2)
        return (lineas.front().base - lineas.back().base) / static_cast<float>(n - 1);
    return n == 1 ? 1.2f * lineas.front().tam : 0;
}

// With no lines this gives FLT_MAX, and derecha() gives -FLT_MAX, so an empty paragraph has its
// edges reversed.
float Parrafo::izquierda() const {
    float r = FLT_MAX;
    for (const auto &l : lineas)
        r = std::fmin(r, l.izquierda);
    return r;
}

float Parrafo::derecha() const {
    float r = -FLT_MAX;
    for (const auto &l : lineas)
        r = std::fmax(r, l.derecha);
    return r;
}

std::vector<uint32_t> Parrafo::ordinales() const {
    std::vector<uint32_t> r;
    for (const auto &l : lineas)
        for (const auto &t : l.tramos)
            r.push_back(t.ordinal);
    return r;
}

} // namespace plumara_core::analisis
