// Lines, paragraphs and alignment from the geometry of the runs.

#include "analisis.h"

#include "unicode.h"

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

// Closes a line from its runs (non-blank, sorted by x).
Linea cerrar(std::vector<Tramo> ts) {
    Linea l;
    l.base = ts.front().base;
    l.izquierda = ts.front().x;
    l.derecha = ts.front().derecha;
    l.tam = 0;
    for (const auto &t : ts) {
        l.izquierda = std::fmin(l.izquierda, t.x);
        l.derecha = std::fmax(l.derecha, t.derecha);
        l.tam = std::fmax(l.tam, t.tam);
    }
    l.tramos = std::move(ts);
    return l;
}

void partir_grupo(std::vector<Tramo> grupo, std::vector<Linea> &salida) {
    std::stable_sort(grupo.begin(), grupo.end(),
                     [](const Tramo &a, const Tramo &b) { return orden(a.x) < orden(b.x); });
    std::vector<Tramo> actual;
    float derecha = 0;
    for (auto &t : grupo) {
        if (!actual.empty()) {
            float hueco = t.x - derecha;
            if (hueco > 3.0f * std::fmax(t.tam, actual.back().tam)) {
                salida.push_back(cerrar(std::move(actual)));
                actual.clear();
            }
        }
        derecha = actual.empty() ? t.derecha : std::fmax(derecha, t.derecha);
        actual.push_back(std::move(t));
    }
    if (!actual.empty())
        salida.push_back(cerrar(std::move(actual)));
}

// The texts of the line's non-blank runs as code points (blank ones stay empty).
std::vector<std::u32string> textos_u32(const Linea &l) {
    std::vector<std::u32string> r(l.tramos.size());
    for (size_t i = 0; i < l.tramos.size(); ++i)
        if (!l.tramos[i].blanco)
            r[i] = unicode::utf8_a_u32(l.tramos[i].texto);
    return r;
}

// `textos`: those of textos_u32, or null to decode each run as it is reached.
float factor(const Linea &l, const std::vector<std::u32string> *textos) {
    std::u32string propio;
    for (size_t i = 0; i < l.tramos.size(); ++i) {
        if (l.tramos[i].blanco)
            return 0.6f;
        if (!textos)
            propio = unicode::utf8_a_u32(l.tramos[i].texto);
        const auto &u = textos ? (*textos)[i] : propio;
        size_t a = 0, b = u.size();
        while (a < b && unicode::es_espacio(u[a]))
            ++a;
        while (b > a && unicode::es_espacio(u[b - 1]))
            --b;
        if (std::find(u.begin() + a, u.begin() + b, U' ') != u.begin() + b)
            return 0.6f;
    }
    return 0.2f;
}

float extension(const std::vector<float> &v) {
    float mayor = v.front(), menor = v.front();
    for (float x : v) {
        mayor = std::fmax(mayor, x);
        menor = std::fmin(menor, x);
    }
    return mayor - menor;
}

float media(const std::vector<float> &v) {
    float s = 0;
    for (float x : v)
        s += x;
    return s / static_cast<float>(v.size());
}

bool acepta(const Parrafo &p, const Linea &l) {
    const Linea &m = p.lineas.back();
    float y = l.base, iz = l.izquierda, de = l.derecha, s = l.tam;
    if (!(iz < m.derecha && de > m.izquierda))
        return false;
    if (!(std::fabs(m.tam - s) < 0.5f))
        return false;
    float d = m.base - y;
    if (!(0.3f * s < d && d < 1.75f * s))
        return false;
    size_t n = p.lineas.size();
    if (n >= 2) {
        float g = (p.lineas.front().base - m.base) / static_cast<float>(n - 1);
        if (!(std::fabs(d - g) < 0.25f * s))
            return false;
    }
    float t = std::fmax(0.15f * s, 1.5f);
    float centros = std::fabs((m.izquierda + m.derecha) / 2 - (iz + de) / 2);
    if (n == 1)
        return std::fabs(m.izquierda - iz) <= 8 * s || std::fabs(m.derecha - de) < t ||
               std::fabs(m.izquierda - iz) < 0.75f * s + 6 || centros < 2 * t;
    return std::fabs(m.derecha - de) < t ||
           std::fabs(iz - p.lineas[1].izquierda) < std::fmax(0.15f * s, 3.0f) || centros < 2 * t;
}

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
        float h = std::fmax(std::fmin(C - p0, p1 - C), (R - L) / 2);
        p.izq = C - h;
        p.der = C + h;
    } else {
        izquierda();
    }
}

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

std::vector<Linea> lineas(std::vector<Tramo> tramos) {
    std::vector<Tramo> blancos, llenos;
    for (auto &t : tramos)
        (t.blanco ? blancos : llenos).push_back(std::move(t));
    std::stable_sort(llenos.begin(), llenos.end(), [](const Tramo &a, const Tramo &b) {
        int32_t ba = orden(a.base), bb = orden(b.base);
        return ba != bb ? ba > bb : orden(a.x) < orden(b.x);
    });

    std::vector<std::vector<Tramo>> grupos;
    float alto = 0;
    for (auto &t : llenos) {
        if (!grupos.empty()) {
            float h = std::fmax(alto, t.tam);
            if (std::fabs(grupos.back().front().base - t.base) < 0.3f * h) {
                alto = h;
                grupos.back().push_back(std::move(t));
                continue;
            }
        }
        alto = t.tam;
        grupos.push_back({});
        grupos.back().push_back(std::move(t));
    }

    std::vector<Linea> r;
    for (auto &g : grupos)
        partir_grupo(std::move(g), r);

    for (auto &b : blancos)
        for (auto &l : r)
            if (std::fabs(l.base - b.base) < 0.3f * l.tam && l.izquierda - 0.5f <= b.x &&
                b.x <= l.derecha + 0.5f) {
                l.tramos.push_back(std::move(b));
                break;
            }
    for (auto &l : r)
        std::stable_sort(l.tramos.begin(), l.tramos.end(), [](const Tramo &a, const Tramo &b) {
            int32_t xa = orden(a.x), xb = orden(b.x);
            return xa != xb ? xa < xb : (!a.blanco && b.blanco);
        });
    return r;
}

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
    bool cuerpo_alineado = extension(cuerpo) < t;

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
        p.sangria = std::fabs(L.front() - b) < t ? 0 : L.front() - b;
        p.der = rm;
    }
}

std::vector<std::pair<char32_t, uint32_t>> Linea::caracteres() const {
    const auto textos = textos_u32(*this);
    float f = factor(*this, &textos);
    std::vector<std::pair<char32_t, uint32_t>> r;
    size_t total = tramos.size();
    for (const auto &u : textos)
        total += u.size();
    r.reserve(total);
    auto termina_en_espacio = [&] { return !r.empty() && es_espacio_ascii(r.back().first); };
    std::optional<uint32_t> previo;
    for (uint32_t i = 0; i < tramos.size(); ++i) {
        const Tramo &t = tramos[i];
        if (t.blanco) {
            if (!r.empty() && !termina_en_espacio())
                r.emplace_back(U' ', i);
            continue;
        }
        const auto &u = textos[i];
        if (previo && t.x - tramos[*previo].derecha > f * t.tam && !r.empty() &&
            !termina_en_espacio() && (u.empty() || u.front() != U' '))
            r.emplace_back(U' ', *previo);
        for (char32_t c : u)
            r.emplace_back(c, i);
        previo = i;
    }
    return r;
}

std::string Linea::texto() const {
    const auto cs = caracteres();
    return utf8(cs.data(), cs.data() + cs.size());
}

std::vector<float> Linea::huecos() const {
    float f = factor(*this, nullptr);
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

std::vector<std::tuple<char32_t, uint32_t, uint32_t>> Parrafo::caracteres() const {
    std::vector<std::tuple<char32_t, uint32_t, uint32_t>> r;
    size_t total = 0;
    for (const auto &l : lineas)
        for (const auto &t : l.tramos)
            total += t.texto.size() + 1;
    r.reserve(total);
    for (uint32_t li = 0; li < lineas.size(); ++li) {
        auto cs = lineas[li].caracteres();
        size_t a = 0, b = cs.size();
        while (a < b && es_espacio_ascii(cs[a].first))
            ++a;
        while (b > a && es_espacio_ascii(cs[b - 1].first))
            --b;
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
    // The same joins as caracteres(): the last character written so far decides the space.
    char32_t ultimo = 0;
    bool vacio = true;
    for (const auto &l : lineas) {
        const auto cs = l.caracteres();
        de_lineas.push_back(utf8(cs.data(), cs.data() + cs.size()));
        size_t a = 0, b = cs.size();
        while (a < b && es_espacio_ascii(cs[a].first))
            ++a;
        while (b > a && es_espacio_ascii(cs[b - 1].first))
            --b;
        if (!vacio && ultimo != U'-' && !es_espacio_ascii(ultimo)) {
            texto += ' ';
            ultimo = U' ';
        }
        if (a < b) {
            texto += utf8(cs.data() + a, cs.data() + b);
            ultimo = cs[b - 1].first;
            vacio = false;
        }
    }
    return r;
}

float Parrafo::interlineado() const {
    size_t n = lineas.size();
    if (n >= 2)
        return (lineas.front().base - lineas.back().base) / static_cast<float>(n - 1);
    return n == 1 ? 1.2f * lineas.front().tam : 0;
}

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
