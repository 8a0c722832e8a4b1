// The page's text runs corrected before layout: text of Type 3 fonts without /ToUnicode read
// from the glyph names of their /Differences, as other readers do (PDFium gives such codes as
// spaces or as other characters); text drawn twice over itself; glyph-by-glyph text turned a
// quarter; word gaps made by positioning inside one text object.

#include "motor/convertir/modelo.h"
#include "motor/fuentes.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include <unicode/uchar.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <qpdf/QPDF.hh>

namespace plumara_core::modelo {

namespace {

std::optional<char32_t> hexadecimal(std::string_view s) {
    if (s.empty() || s.size() > 6)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (d < 0)
            return std::nullopt;
        v = v * 16 + uint32_t(d);
    }
    if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return std::nullopt;
    return char32_t(v);
}

// Base letter and accent names ("eacute", "Udieresis"), composed.
std::optional<std::u32string> acentuada(std::string_view n) {
    static const std::pair<std::string_view, char32_t> ACENTOS[] = {
        {"acute", 0x301},    {"grave", 0x300}, {"circumflex", 0x302}, {"tilde", 0x303},
        {"dieresis", 0x308}, {"ring", 0x30A},  {"cedilla", 0x327},    {"caron", 0x30C}};
    if (n.size() < 2 || !std::isalpha(static_cast<unsigned char>(n[0])))
        return std::nullopt;
    for (auto [nombre, marca] : ACENTOS)
        if (n.substr(1) == nombre) {
            UErrorCode e = U_ZERO_ERROR;
            const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(e);
            if (U_FAILURE(e))
                return std::nullopt;
            icu::UnicodeString u;
            u.append(UChar32(n[0])).append(UChar32(marca));
            icu::UnicodeString v = nfc->normalize(u, e);
            if (U_FAILURE(e) || v.countChar32() != 1)
                return std::nullopt;
            return std::u32string(1, char32_t(v.char32At(0)));
        }
    return std::nullopt;
}

} // namespace

std::optional<std::u32string> texto_de_glifo(std::string_view nombre) {
    if (auto punto = nombre.find('.'); punto != std::string_view::npos && punto > 0)
        nombre = nombre.substr(0, punto);
    if (nombre.size() == 1 && std::isalnum(static_cast<unsigned char>(nombre[0])))
        return std::u32string(1, char32_t(nombre[0]));
    static const std::map<std::string_view, std::u32string_view> NOMBRES = {
        {"space", U" "},
        {"exclam", U"!"},
        {"quotedbl", U"\""},
        {"numbersign", U"#"},
        {"dollar", U"$"},
        {"percent", U"%"},
        {"ampersand", U"&"},
        {"quotesingle", U"'"},
        {"quoteright", U"\u2019"},
        {"parenleft", U"("},
        {"parenright", U")"},
        {"asterisk", U"*"},
        {"plus", U"+"},
        {"comma", U","},
        {"hyphen", U"-"},
        {"period", U"."},
        {"slash", U"/"},
        {"zero", U"0"},
        {"one", U"1"},
        {"two", U"2"},
        {"three", U"3"},
        {"four", U"4"},
        {"five", U"5"},
        {"six", U"6"},
        {"seven", U"7"},
        {"eight", U"8"},
        {"nine", U"9"},
        {"colon", U":"},
        {"semicolon", U";"},
        {"less", U"<"},
        {"equal", U"="},
        {"greater", U">"},
        {"question", U"?"},
        {"at", U"@"},
        {"bracketleft", U"["},
        {"backslash", U"\\"},
        {"bracketright", U"]"},
        {"underscore", U"_"},
        {"quoteleft", U"\u2018"},
        {"braceleft", U"{"},
        {"bar", U"|"},
        {"braceright", U"}"},
        {"endash", U"\u2013"},
        {"emdash", U"\u2014"},
        {"bullet", U"\u2022"},
        {"quotedblleft", U"\u201C"},
        {"quotedblright", U"\u201D"},
        {"germandbls", U"\u00DF"},
        {"fi", U"fi"},
        {"fl", U"fl"},
        {"ff", U"ff"},
        {"ffi", U"ffi"},
        {"ffl", U"ffl"},
        {"ae", U"\u00E6"},
        {"AE", U"\u00C6"},
        {"oe", U"\u0153"},
        {"OE", U"\u0152"},
        {"oslash", U"\u00F8"},
        {"Oslash", U"\u00D8"},
        {"dotlessi", U"\u0131"}};
    if (auto it = NOMBRES.find(nombre); it != NOMBRES.end())
        return std::u32string(it->second);
    if (nombre.size() >= 7 && nombre.substr(0, 3) == "uni" && (nombre.size() - 3) % 4 == 0) {
        std::u32string r;
        for (size_t i = 3; i < nombre.size(); i += 4) {
            auto c = hexadecimal(nombre.substr(i, 4));
            if (!c)
                return std::nullopt;
            r += *c;
        }
        return r;
    }
    if (nombre.size() >= 5 && nombre.size() <= 7 && nombre[0] == 'u')
        if (auto c = hexadecimal(nombre.substr(1)))
            return std::u32string(1, *c);
    return acentuada(nombre);
}

GlifosTipo3 glifos_tipo3(QPDF &pdf, uint32_t pagina) {
    GlifosTipo3 r;
    try {
        const auto &todas = pdf.getAllPages();
        if (pagina == 0 || pagina > todas.size())
            return r;
        auto recursos = fuentes::recursos_efectivos(pdf, todas[pagina - 1].getObjGen());
        if (!recursos)
            return r;
        auto dic_fuentes = fuentes::dic(pdf, *recursos, "/Font");
        if (!dic_fuentes)
            return r;
        for (const auto &[clave, valor] : dic_fuentes->getDictAsMap()) {
            auto f = fuentes::resolver(pdf, valor);
            if (!f.isDictionary() || !f.getKey("/Subtype").isNameAndEquals("/Type3") ||
                f.hasKey("/ToUnicode"))
                continue;
            auto codificacion = fuentes::resolver(pdf, f.getKey("/Encoding"));
            if (!codificacion.isDictionary())
                continue;
            auto diferencias = fuentes::resolver(pdf, codificacion.getKey("/Differences"));
            if (!diferencias.isArray())
                continue;
            std::map<uint8_t, std::u32string> textos;
            int64_t codigo = -1;
            int n = std::min(diferencias.getArrayNItems(), 4096);
            for (int i = 0; i < n; ++i) {
                auto e = diferencias.getArrayItem(i);
                if (e.isInteger()) {
                    codigo = e.getIntValue();
                } else if (e.isName() && codigo >= 0 && codigo <= 255) {
                    if (auto t = texto_de_glifo(e.getName().substr(1)))
                        textos[uint8_t(codigo)] = *t;
                    ++codigo;
                } else {
                    codigo = -1;
                }
            }
            if (!textos.empty())
                r[clave.substr(1)] = std::move(textos);
        }
    } catch (const std::exception &) {
    }
    return r;
}

namespace {

// The runs marked in `quitar` leave `visibles`; the joined runs `nuevos` come after the rest.
void reemplazar(std::vector<analisis::Tramo> &visibles, const std::vector<bool> &quitar,
                std::vector<analisis::Tramo> &nuevos) {
    if (nuevos.empty())
        return;
    std::vector<analisis::Tramo> r;
    for (size_t i = 0; i < visibles.size(); ++i)
        if (!quitar[i])
            r.push_back(std::move(visibles[i]));
    for (auto &t : nuevos)
        r.push_back(std::move(t));
    visibles = std::move(r);
}

} // namespace

// Text turned a quarter and drawn glyph by glyph (chart axes, margin notes) would give one line
// per glyph: the page's own runs that run down or up the page and stand in one column, one
// after another, become one run, with a space where the gap is a word's.
void unir_verticales(const Pdfium &api, FPDF_PAGE pagina, std::vector<analisis::Tramo> &visibles) {
    struct Vertical {
        size_t i;
        float x, abajo, arriba;
        bool baja;
    };
    std::vector<Vertical> vs;
    for (size_t i = 0; i < visibles.size(); ++i) {
        const analisis::Tramo &t = visibles[i];
        FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina, int(t.objeto));
        FS_MATRIX m{};
        float l, b, d, a;
        if (!o || api.FPDFPageObj_GetType(o) != pdfium_cte::FPDF_PAGEOBJ_TEXT ||
            !api.FPDFPageObj_GetMatrix(o, &m) || !(std::fabs(m.b) > 2 * std::fabs(m.a)) ||
            !api.FPDFPageObj_GetBounds(o, &l, &b, &d, &a) || !(t.tam > 0))
            continue;
        vs.push_back({i, m.e, b, a, m.b < 0});
    }
    if (vs.size() < 2)
        return;
    std::stable_sort(vs.begin(), vs.end(), [](const Vertical &p, const Vertical &q) {
        if (p.baja != q.baja)
            return p.baja;
        auto o = std::strong_order(p.x, q.x);
        if (o != 0)
            return o < 0;
        return p.baja ? antes(q.arriba, p.arriba) : antes(p.abajo, q.abajo);
    });
    std::vector<bool> quitar(visibles.size(), false);
    std::vector<analisis::Tramo> nuevos;
    for (size_t g = 0; g < vs.size();) {
        size_t e = g + 1;
        const float tam = visibles[vs[g].i].tam;
        std::string texto = visibles[vs[g].i].texto;
        float x0 = visibles[vs[g].i].x, x1 = visibles[vs[g].i].derecha;
        float arriba = vs[g].arriba;
        for (; e < vs.size(); ++e) {
            const Vertical &p = vs[e - 1], &q = vs[e];
            float hueco = p.baja ? p.abajo - q.arriba : q.abajo - p.arriba;
            if (q.baja != p.baja || std::fabs(q.x - p.x) > 0.2f * tam || hueco > tam ||
                hueco < -0.3f * tam)
                break;
            const std::string &siguiente = visibles[q.i].texto;
            if (hueco > 0.15f * tam && !texto.empty() && texto.back() != ' ' &&
                siguiente.front() != ' ')
                texto += ' ';
            texto += siguiente;
            x0 = std::fmin(x0, visibles[q.i].x);
            x1 = std::fmax(x1, visibles[q.i].derecha);
            arriba = std::fmax(arriba, q.arriba);
        }
        if (e - g >= 2) {
            analisis::Tramo t = visibles[vs[g].i];
            t.texto = std::move(texto);
            t.x = x0;
            t.derecha = x1;
            t.base = arriba - 0.8f * tam;
            nuevos.push_back(std::move(t));
            for (size_t k = g; k < e; ++k)
                quitar[vs[k].i] = true;
        }
        g = e;
    }
    reemplazar(visibles, quitar, nuevos);
}

namespace {

// The advance of a run in its text space, at its font size: from the file's widths when the
// font context gave them, else from PDFium's font (the standard fonts' metrics included);
// white space is not measured there, as PDFium may add it.
std::optional<float> ancho_de_avance(const Pdfium &api, FPDF_PAGEOBJECT o, const analisis::Tramo &t,
                                     float letra) {
    if (t.avance)
        return (t.avance->first + t.espaciado * float(t.avance->second)) * letra;
    FPDF_FONT f = api.FPDFTextObj_GetFont(o);
    if (!f)
        return std::nullopt;
    float ancho = 0;
    for (char32_t c : unicode::utf8_a_u32(t.texto)) {
        float w = 0;
        if (unicode::es_espacio(c))
            continue;
        if (!api.FPDFFont_GetGlyphWidth(f, uint32_t(c), letra, &w) || !(w > 0))
            return std::nullopt;
        ancho += w;
    }
    return ancho;
}

} // namespace

// Text set at a slant and drawn glyph by glyph (chart labels at 30°, 45° or 60°) would give a
// line per glyph too: the page's own runs that share a slant and stand on one baseline, one
// after another along it, become one run, with a space where the gap is a word's. Quarter turns
// are left to unir_verticales, text within a tenth of level to line building.
void unir_inclinados(const Pdfium &api, FPDF_PAGE pagina, std::vector<analisis::Tramo> &visibles) {
    struct Inclinado {
        size_t i;
        float angulo, traves, desde, hasta, tam;
        // The origin along the slant and, from the font's widths, where the next glyph would
        // start: a narrow glyph (a "1", a colon) leaves no word gap after it.
        float origen, avance;
    };
    std::vector<Inclinado> vs;
    for (size_t i = 0; i < visibles.size(); ++i) {
        FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina, int(visibles[i].objeto));
        FS_MATRIX m{};
        FS_QUADPOINTSF q{};
        float letra = 0;
        if (!o || api.FPDFPageObj_GetType(o) != pdfium_cte::FPDF_PAGEOBJ_TEXT ||
            !api.FPDFPageObj_GetMatrix(o, &m) || !(m.a > 0) || !(std::fabs(m.b) > 0.1f * m.a) ||
            std::fabs(m.b) > 2 * m.a || !api.FPDFPageObj_GetRotatedBounds(o, &q) ||
            !api.FPDFTextObj_GetFontSize(o, &letra))
            continue;
        float largo = std::hypot(m.a, m.b), ux = m.a / largo, uy = m.b / largo;
        float tam = letra * std::hypot(m.c, m.d);
        if (!(tam > 0) || !std::isfinite(tam))
            continue;
        float desde = INFINITY, hasta = -INFINITY;
        for (auto [x, y] : {std::pair{q.x1, q.y1}, {q.x2, q.y2}, {q.x3, q.y3}, {q.x4, q.y4}}) {
            desde = std::fmin(desde, x * ux + y * uy);
            hasta = std::fmax(hasta, x * ux + y * uy);
        }
        const analisis::Tramo &t = visibles[i];
        float origen = m.e * ux + m.f * uy;
        auto ancho = ancho_de_avance(api, o, t, letra);
        float avance = ancho ? origen + *ancho * largo : hasta;
        vs.push_back(
            {i, std::atan2(uy, ux), m.f * ux - m.e * uy, desde, hasta, tam, origen, avance});
    }
    if (vs.size() < 2)
        return;
    std::stable_sort(vs.begin(), vs.end(), [](const Inclinado &p, const Inclinado &q) {
        return antes(p.desde, q.desde);
    });
    // Chains along each baseline, built in order along the slant: a run goes on the nearest
    // chain of its slant, size and baseline whose end it follows within a size. A chain whose
    // end lies more than a size behind the run is closed: no later run can follow it.
    std::vector<std::vector<size_t>> cadenas;
    std::vector<size_t> abiertas;
    for (size_t k = 0; k < vs.size(); ++k) {
        const Inclinado &q = vs[k];
        std::erase_if(abiertas, [&](size_t c) {
            const Inclinado &p = vs[cadenas[c].back()];
            return q.desde - p.hasta > p.tam;
        });
        std::optional<size_t> mejor;
        float mejor_hueco = INFINITY;
        for (size_t c : abiertas) {
            const Inclinado &p = vs[cadenas[c].back()];
            float hueco = q.desde - p.hasta;
            if (std::fabs(q.angulo - p.angulo) < 0.035f &&
                std::fabs(q.tam - p.tam) < 0.2f * p.tam &&
                std::fabs(q.traves - p.traves) <= 0.2f * p.tam && hueco <= p.tam &&
                hueco >= -0.3f * p.tam && hueco < mejor_hueco) {
                mejor = c;
                mejor_hueco = hueco;
            }
        }
        if (mejor) {
            cadenas[*mejor].push_back(k);
        } else {
            abiertas.push_back(cadenas.size());
            cadenas.push_back({k});
        }
    }
    std::vector<bool> quitar(visibles.size(), false);
    std::vector<analisis::Tramo> nuevos;
    for (const auto &cadena : cadenas) {
        if (cadena.size() < 2)
            continue;
        const Inclinado &primero = vs[cadena.front()];
        analisis::Tramo t = visibles[primero.i];
        for (size_t k = 1; k < cadena.size(); ++k) {
            const Inclinado &p = vs[cadena[k - 1]], &q = vs[cadena[k]];
            const analisis::Tramo &siguiente = visibles[q.i];
            float hueco = q.origen - p.avance;
            if (hueco > 0.15f * p.tam && !t.texto.empty() && t.texto.back() != ' ' &&
                siguiente.texto.front() != ' ')
                t.texto += ' ';
            t.texto += siguiente.texto;
            t.x = std::fmin(t.x, siguiente.x);
            t.derecha = std::fmax(t.derecha, siguiente.derecha);
        }
        t.tam = primero.tam;
        for (size_t k : cadena)
            quitar[vs[k].i] = true;
        nuevos.push_back(std::move(t));
    }
    reemplazar(visibles, quitar, nuevos);
}

// The same text drawn again over itself, or a hair beside it (bold faked by overprinting, a
// shadow): a run equal to an earlier one whose origin lies within a tenth of the size along
// the line and a fifth across it is drawn twice, not written twice.
void quitar_duplicados(std::vector<analisis::Tramo> &visibles) {
    std::map<std::tuple<std::string, int64_t, int64_t>, std::vector<size_t>> celdas;
    std::vector<bool> quitar(visibles.size(), false);
    bool alguno = false;
    for (size_t i = 0; i < visibles.size(); ++i) {
        const analisis::Tramo &t = visibles[i];
        if (!(t.tam > 0))
            continue;
        // PDFium may end one copy with the space that follows it on the page.
        size_t a = t.texto.find_first_not_of(' '), b = t.texto.find_last_not_of(' ');
        if (a == std::string::npos)
            continue;
        std::string texto = t.texto.substr(a, b - a + 1);
        int64_t cx = redondear(std::floor(t.x / t.tam)), cy = redondear(std::floor(t.base / t.tam));
        for (int64_t dx = -1; dx <= 1 && !quitar[i]; ++dx)
            for (int64_t dy = -1; dy <= 1 && !quitar[i]; ++dy) {
                auto it = celdas.find({texto, cx + dx, cy + dy});
                if (it == celdas.end())
                    continue;
                for (size_t j : it->second) {
                    const analisis::Tramo &o = visibles[j];
                    if (std::fabs(o.tam - t.tam) < 0.05f * t.tam &&
                        std::fabs(o.x - t.x) < 0.1f * t.tam &&
                        std::fabs(o.base - t.base) < 0.2f * t.tam) {
                        quitar[i] = alguno = true;
                        break;
                    }
                }
            }
        if (!quitar[i])
            celdas[{std::move(texto), cx, cy}].push_back(i);
    }
    if (!alguno)
        return;
    std::vector<analisis::Tramo> r;
    for (size_t i = 0; i < visibles.size(); ++i)
        if (!quitar[i])
            r.push_back(std::move(visibles[i]));
    visibles = std::move(r);
}

// Words set apart by positioning inside one text object (a TJ adjustment after a list number,
// justified words) that PDFium joins: where two glyphs of one of the page's own horizontal runs
// stand further apart than a tenth of the size beyond the run's usual gap, a space is written,
// as pdftotext reads it.
void espacios_de_huecos(const Pdfium &api, FPDF_PAGE pagina, std::vector<analisis::Tramo> &ts) {
    std::map<FPDF_PAGEOBJECT, size_t> de_objeto;
    for (size_t i = 0; i < ts.size(); ++i) {
        FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina, int(ts[i].objeto));
        FS_MATRIX m{};
        if (o && !ts[i].blanco && ts[i].tam > 0 &&
            api.FPDFPageObj_GetType(o) == pdfium_cte::FPDF_PAGEOBJ_TEXT &&
            api.FPDFPageObj_GetMatrix(o, &m) && m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0)
            de_objeto.emplace(o, i);
    }
    if (de_objeto.empty())
        return;
    FPDF_TEXTPAGE tp = api.FPDFText_LoadPage(pagina);
    if (!tp)
        return;
    TextoPdfium dueno(tp, CerrarTextoPdfium{&api});
    struct Glifo {
        float izquierda, derecha;
    };
    // Per run, its glyphs that are not white space, in the text page's order.
    std::vector<std::vector<Glifo>> glifos(ts.size());
    std::vector<std::vector<bool>> tras_espacio(ts.size());
    int n = std::max(0, api.FPDFText_CountChars(tp));
    std::vector<int> ultimo(ts.size(), -2);
    for (int k = 0; k < n; ++k) {
        FPDF_PAGEOBJECT o = api.FPDFText_GetTextObject(tp, k);
        auto it = o ? de_objeto.find(o) : de_objeto.end();
        if (it == de_objeto.end())
            continue;
        size_t i = it->second;
        char32_t c = api.FPDFText_GetUnicode(tp, k);
        FS_RECTF r{};
        if (unicode::es_espacio(c)) {
            ultimo[i] = -2;
            continue;
        }
        // A code that reads as nothing keeps its neighbours contiguous: the gap it leaves is
        // measured across it.
        if (c == 0) {
            if (ultimo[i] == k - 1)
                ultimo[i] = k;
            continue;
        }
        if (!api.FPDFText_GetLooseCharBox(tp, k, &r))
            return;
        glifos[i].push_back({r.left, r.right});
        // Only glyphs that follow each other in the text page are measured.
        tras_espacio[i].push_back(ultimo[i] != k - 1);
        ultimo[i] = k;
    }
    for (size_t i = 0; i < ts.size(); ++i) {
        const auto &g = glifos[i];
        if (g.size() < 2)
            continue;
        std::vector<float> huecos;
        for (size_t j = 1; j < g.size(); ++j)
            if (!tras_espacio[i][j])
                huecos.push_back(g[j].izquierda - g[j - 1].derecha);
        if (huecos.empty())
            continue;
        std::vector<float> orden = huecos;
        std::nth_element(orden.begin(), orden.begin() + orden.size() / 2, orden.end(), antes);
        float tipico = std::fmax(0.0f, orden[orden.size() / 2]);
        const float tope = tipico + 0.1f * ts[i].tam;
        std::vector<bool> partir(g.size(), false);
        bool alguno = false;
        for (size_t j = 1; j < g.size(); ++j)
            if (!tras_espacio[i][j] && g[j].izquierda - g[j - 1].derecha > tope)
                partir[j] = alguno = true;
        if (!alguno)
            continue;
        auto texto = unicode::utf8_a_u32(ts[i].texto);
        size_t visibles = 0;
        for (char32_t c : texto)
            visibles += !unicode::es_espacio(c);
        if (visibles != g.size())
            continue;
        std::u32string r;
        size_t j = 0;
        for (char32_t c : texto) {
            if (!unicode::es_espacio(c)) {
                if (partir[j] && !r.empty() && !unicode::es_espacio(r.back()))
                    r += U' ';
                ++j;
            }
            r += c;
        }
        ts[i].texto = unicode::u32_a_utf8(r);
    }
}

namespace {

bool con_letra(const std::string &s) {
    for (char32_t c : unicode::utf8_a_u32(s))
        if (u_isalnum(static_cast<UChar32>(c)))
            return true;
    return false;
}

} // namespace

// A run of a Type 3 font in which PDFium finds no letter or digit takes the text its codes'
// glyph names give, when every code has one.
void texto_tipo3(const GlifosTipo3 &tipo3, const analisis::ContextoFuentes &contexto,
                 analisis::Tramo &t) {
    if (!t.recurso || t.ordinal >= contexto.cadenas.size() || con_letra(t.texto))
        return;
    auto f = tipo3.find(*t.recurso);
    if (f == tipo3.end())
        return;
    std::u32string texto;
    for (const auto &cadena : contexto.cadenas[t.ordinal])
        for (char c : cadena) {
            auto g = f->second.find(static_cast<uint8_t>(c));
            if (g == f->second.end())
                return;
            texto += g->second;
        }
    auto nuevo = unicode::u32_a_utf8(texto);
    if (!con_letra(nuevo))
        return;
    t.texto = std::move(nuevo);
    t.blanco = false;
}

} // namespace plumara_core::modelo
