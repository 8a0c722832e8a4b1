// Paragraphs of the page-layout model from text lines: list items, metrics, styled runs with
// office font families, and list markers written as text or drawn as small squares.

#include "motor/convertir/modelo.h"
#include "motor/objetos.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <unicode/uchar.h>

namespace plumara_core::modelo {

namespace {

// Turns the text lines of a page into paragraphs ready for an office document. parrafos_de_lineas
// groups the lines, starts a new group at each line that opens with a list marker, and fills one
// Parrafo per group with its box, spacing, indents and marker. The runs come from tramos_de, which
// walks the characters in reading order, names fonts through familia and joins neighbours of like
// style. marca_texto and casilla_de each decide twice, once to split the groups and once to
// describe the marker, so both passes must ask the same question. Lengths are relative to the text
// size, and y grows upwards.
bool minuscula(char32_t c) {
    return u_islower(static_cast<UChar32>(c));
}
bool mayuscula(char32_t c) {
    return u_isupper(static_cast<UChar32>(c));
}
bool letra(char32_t c) {
    return u_isalpha(static_cast<UChar32>(c));
}

// Drops a subset tag of six capitals and a plus sign: "ABCDEF+Arial" gives "Arial". The size test
// asks for at least one character after the plus, so the result is not empty when a tag is cut.
std::string sin_subconjunto(std::string s) {
    if (s.size() > 7 && s[6] == '+' &&
        std::all_of(s.begin(), s.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        return s.substr(7);
    return s;
}

bool termina(const std::string &s, std::string_view fin) {
    return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

using objetos::minusculas;

// Hyphen and asterisk are in the list too, so a match alone proves little; marca_texto also asks
// for a space or tab and then a visible character, which keeps "-5" as plain text.
bool es_vineta(char32_t c) {
    static constexpr char32_t V[] = {0x2A,   0x2D,   0xB7,   0x2013, 0x2014, 0x2022,
                                     0x2023, 0x2043, 0x2192, 0x25A0, 0x25A1, 0x25AA,
                                     0x25AB, 0x25B8, 0x25BA, 0x25C6, 0x25CB, 0x25CF,
                                     0x25E6, 0x2666, 0x2713, 0x2714, 0x2756, 0x27A2};
    return std::find(std::begin(V), std::end(V), c) != std::end(V);
}

bool blanco(char32_t c) {
    return unicode::es_espacio(c);
}

// The square that is a drawn bullet of the line, first in list order.
const Caja *casilla_de(const analisis::Linea &l, const std::vector<Caja> &casillas) {
    // With size 10, baseline 100 and left edge 50, a box counts when its right edge lies from 25
    // to 50.5, its middle between 100 and 108, and its height is at most 6. The pointer returned
    // points into `casillas` and lives no longer than that vector.
    float b = l.base, x = l.izquierda, s = l.tam;
    for (const auto &c : casillas) {
        float m = (c[1] + c[3]) / 2, h = c[3] - c[1];
        if (x - 2.5f * s <= c[2] && c[2] <= x + 0.5f && b < m && m < b + 0.8f * s && h <= 0.6f * s)
            return &c;
    }
    return nullptr;
}

// The look of one source run, worked out once and then compared with the output runs.
struct Estilo {
    std::string fuente;
    float tam = 10;
    bool negrita = false, cursiva = false, mono = false;
    Color color{0, 0, 0};
};

Estilo estilo_de(const analisis::Tramo &t) {
    Estilo e;
    auto [f, mono] = familia(t);
    e.fuente = std::move(f);
    e.mono = mono;
    e.tam = t.tam;
    e.negrita = t.negrita;
    e.cursiva = t.cursiva;
    e.color = {t.color[0], t.color[1], t.color[2]};
    return e;
}

// Sizes less than 0.3 apart count as equal, so 10 and 10.2 share a run while 10 and 10.4 do not.
// The run keeps the size of its first character, so small steps cannot add up along it.
bool mismo_estilo(const Tramo &t, const Estilo &e) {
    return t.negrita == e.negrita && t.cursiva == e.cursiva && t.color == e.color &&
           std::fabs(t.tam - e.tam) < 0.3f && t.fuente == e.fuente;
}

enum class Sentido : uint8_t { Neutro, Izquierda, Derecha };

// Digits count as left to right, since a number is read that way even among right-to-left words.
// Punctuation and spaces are neutral and get their direction later from their neighbours.
Sentido sentido(char32_t c) {
    switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_LEFT_TO_RIGHT:
    case U_EUROPEAN_NUMBER:
    case U_ARABIC_NUMBER:
        return Sentido::Izquierda;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
        return Sentido::Derecha;
    default:
        return Sentido::Neutro;
    }
}

// PDFium gives the characters of each text object in reading order, right-to-left words
// included, but a line's runs stand left to right as drawn. In a line with right-to-left
// letters the runs (with the spaces between them as runs of their own) are put in reading
// order: in a left-to-right line each stretch of right-to-left runs is reversed; in a
// right-to-left line the whole line is, and then each stretch of left-to-right runs (numbers
// among them) goes back to its drawn order. A neutral run between two runs of one direction
// takes it; any other, the line's.
void en_orden_de_lectura(std::vector<std::pair<char32_t, uint32_t>> &cs) {
    // A half-open range of positions in `cs`. Units are reordered while `cs` stays as it was, so
    // the ranges hold until the result is copied out.
    struct Unidad {
        size_t desde, hasta;
        Sentido s;
    };
    std::vector<Unidad> us;
    size_t derecha = 0, izquierda = 0;
    // Adds a unit for a range, skipping empty ones, and counts its directed characters for the
    // whole line. One right-to-left letter is enough to make the unit right-to-left, even if
    // digits came first.
    auto anadir = [&](size_t desde, size_t hasta) {
        Sentido s = Sentido::Neutro;
        for (size_t k = desde; k < hasta; ++k) {
            Sentido c = sentido(cs[k].first);
            (c == Sentido::Derecha ? derecha : izquierda) += c != Sentido::Neutro;
            if (c == Sentido::Derecha || (c == Sentido::Izquierda && s == Sentido::Neutro))
                s = c;
        }
        if (hasta > desde)
            us.push_back({desde, hasta, s});
    };
    // A run's own spaces stay with its words; those at its ends stand between runs.
    for (size_t i = 0; i < cs.size();) {
        size_t j = i;
        // Characters with the same second value belong to one source run.
        while (j < cs.size() && cs[j].second == cs[i].second)
            ++j;
        size_t a = i, b = j;
        while (a < b && cs[a].first == U' ')
            ++a;
        while (b > a && cs[b - 1].first == U' ')
            --b;
        anadir(i, a);
        anadir(a, b);
        anadir(b, j);
        i = j;
    }
    // Without right-to-left letters the drawn order is already the reading order, and `cs` is left
    // untouched.
    if (derecha == 0)
        return;
    // The majority of directed characters sets the line's direction, and a tie goes to left to
    // right.
    const Sentido base = derecha > izquierda ? Sentido::Derecha : Sentido::Izquierda;
    for (size_t i = 0; i < us.size();) {
        if (us[i].s != Sentido::Neutro) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < us.size() && us[j].s == Sentido::Neutro)
            ++j;
        // Neutral units are settled as a whole stretch, from `i` up to `j`. At either end of the
        // line there is no neighbour to compare, so the line's own direction is used.
        Sentido s = i > 0 && j < us.size() && us[i - 1].s == us[j].s ? us[j].s : base;
        for (; i < j; ++i)
            us[i].s = s;
    }
    // Drawn as "12", space, word, a mostly right-to-left line becomes word, space, "12". The
    // number is a stretch of one unit, so the second reversal leaves it in place.
    if (base == Sentido::Derecha)
        std::reverse(us.begin(), us.end());
    const Sentido volver = base == Sentido::Derecha ? Sentido::Izquierda : Sentido::Derecha;
    for (size_t i = 0; i < us.size();) {
        size_t j = i;
        while (j < us.size() && us[j].s == volver)
            ++j;
        std::reverse(us.begin() + ptrdiff_t(i), us.begin() + ptrdiff_t(j));
        // When the unit at `i` is not of the direction sought, `j` equals `i` and nothing is
        // reversed; the `i + 1` makes the loop advance all the same.
        i = std::max(j, i + 1);
    }
    std::vector<std::pair<char32_t, uint32_t>> r;
    r.reserve(cs.size());
    for (const auto &u : us) {
        auto a = cs.begin() + ptrdiff_t(u.desde), b = cs.begin() + ptrdiff_t(u.hasta);
        // In a left-to-right line PDFium orders the letters of each right-to-left word of a
        // run, but leaves the words as drawn.
        if (base == Sentido::Izquierda && u.s == Sentido::Derecha) {
            // Walks the unit from its end, copying each word with its letters in their order and
            // then the spaces before it, so two words W1 W2 come out as W2 W1.
            for (auto c = b; c != a;) {
                auto palabra = c;
                while (palabra != a && (palabra - 1)->first != U' ')
                    --palabra;
                r.insert(r.end(), palabra, c);
                for (c = palabra; c != a && (c - 1)->first == U' ';)
                    r.push_back(*--c);
            }
            continue;
        }
        r.insert(r.end(), a, b);
    }
    cs = std::move(r);
}

// A hyphen that ends a line between a letter and a lowercase letter that starts the next: the
// word goes on in the paragraph, which flows anew. An upper case letter after it keeps it, as in
// a hyphenated name.
bool cortada_por_guion(const std::vector<std::tuple<char32_t, uint32_t, uint32_t>> &cs, size_t k) {
    // Both neighbours must exist, and the next character must have another line index, so a hyphen
    // inside a line stays. "cami-" followed by "no" reads "camino".
    if (k == 0 || k + 1 >= cs.size() || std::get<0>(cs[k]) != U'-' ||
        std::get<1>(cs[k + 1]) == std::get<1>(cs[k]))
        return false;
    auto antes = static_cast<UChar32>(std::get<0>(cs[k - 1]));
    auto despues = static_cast<UChar32>(std::get<0>(cs[k + 1]));
    return u_isalpha(antes) && u_islower(despues);
}

// Builds the output runs, with `r` and `textos` growing in step: the text of r[i] gathers in
// textos[i] and is turned into UTF-8 once at the end.
std::vector<Tramo> tramos_de(const analisis::Parrafo &p) {
    std::map<std::pair<uint32_t, uint32_t>, Estilo> estilos;
    std::vector<Tramo> r;
    std::vector<std::u32string> textos;
    const auto cs = p.caracteres(en_orden_de_lectura);
    for (size_t k = 0; k < cs.size(); ++k) {
        const auto &[c, li, ti] = cs[k];
        if (cortada_por_guion(cs, k))
            continue;
        // Styles are kept by line and run index, so the font name is worked out once for each
        // source run and not for each character.
        auto it = estilos.find({li, ti});
        if (it == estilos.end())
            it = estilos.emplace(std::pair{li, ti}, estilo_de(p.lineas[li].tramos[ti])).first;
        const Estilo &e = it->second;
        // A space joins the run before it whatever its own style, and a second space in a row is
        // dropped, so spaces alone cannot split a run. With no run yet, a space opens the first
        // one.
        if (c == U' ') {
            if (!r.empty()) {
                if (textos.back().empty() || textos.back().back() != U' ')
                    textos.back() += c;
                continue;
            }
        } else if (!r.empty() && mismo_estilo(r.back(), e)) {
            textos.back() += c;
            continue;
        }
        r.push_back({"", e.fuente, e.tam, e.negrita, e.cursiva, e.mono, e.color});
        textos.push_back(std::u32string(1, c));
    }
    for (size_t i = 0; i < r.size(); ++i)
        r[i].texto = unicode::u32_a_utf8(textos[i]);
    return r;
}

// Removes `n` characters from the start of the runs, then leading white space of the first run.
void cortar(std::vector<Tramo> &ts, size_t n) {
    while (n > 0 && !ts.empty()) {
        auto t = unicode::utf8_a_u32(ts.front().texto);
        if (t.size() <= n) {
            n -= t.size();
            ts.erase(ts.begin());
        } else {
            ts.front().texto = unicode::u32_a_utf8(std::u32string_view(t).substr(n));
            n = 0;
        }
    }
    if (!ts.empty()) {
        auto t = unicode::utf8_a_u32(ts.front().texto);
        size_t i = 0;
        while (i < t.size() && blanco(t[i]))
            ++i;
        ts.front().texto = unicode::u32_a_utf8(std::u32string_view(t).substr(i));
    }
}

// True for an empty string as well.
bool solo_blanco(const std::string &s) {
    for (char32_t c : unicode::utf8_a_u32(s))
        if (!blanco(c))
            return false;
    return true;
}

} // namespace

// Reads a number of one to six Roman digits, all in one case; "iv" gives -1 + 5 = 4 and "xc" gives
// -10 + 100 = 90.
std::optional<uint32_t> romano(std::string_view t) {
    if (t.empty() || t.size() > 6)
        return std::nullopt;
    bool min = std::all_of(t.begin(), t.end(), [](char c) {
        return std::string_view("ivxlc").find(c) != std::string_view::npos;
    });
    bool may = std::all_of(t.begin(), t.end(), [](char c) {
        return std::string_view("IVXLC").find(c) != std::string_view::npos;
    });
    if (!min && !may)
        return std::nullopt;
    // A single letter other than i is refused here so that marca_texto can read it as a letter:
    // "c." is item 3 of an alphabetic list, not 100.
    if (t.size() == 1 && t != "i" && t != "I")
        return std::nullopt;
    auto valor = [](char c) -> int64_t {
        // Setting bit 0x20 folds ASCII capitals to lower case, so one switch serves both cases.
        switch (c | 0x20) {
        case 'i':
            return 1;
        case 'v':
            return 5;
        case 'x':
            return 10;
        case 'l':
            return 50;
        default:
            return 100;
        }
    };
    int64_t r = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        int64_t v = valor(t[i]);
        if (i + 1 < t.size() && valor(t[i + 1]) > v)
            r -= v;
        else
            r += v;
    }
    if (r <= 0)
        return std::nullopt;
    return static_cast<uint32_t>(r);
}

// Recognises a marker only when text follows it. `largo` counts the marker and the one blank after
// it, which is what cortar later removes.
std::optional<Marca> marca_texto(std::u32string_view t) {
    // The marker keeps its own character in the text, but the type is the plain bullet for all of
    // them. A tab is accepted here, whereas numbered markers need a space.
    if (t.size() >= 3 && es_vineta(t[0]) && (t[1] == U' ' || t[1] == U'\t') && !blanco(t[2]))
        return Marca{unicode::u32_a_utf8(t.substr(0, 1)), U'\u2022', 0, false, 2};
    size_t d = t.find_first_of(U".)");
    // The part before the first period or parenthesis has one to four characters, which keeps most
    // sentences out.
    if (d == std::u32string_view::npos || d < 1 || d > 4)
        return std::nullopt;
    // "12. Uno" has d = 2, the text "12." and a length of 4. "1.5 m" fails because the character
    // after the period is not a space.
    if (d + 2 >= t.size() || t[d + 1] != U' ' || blanco(t[d + 2]))
        return std::nullopt;
    auto cuerpo = t.substr(0, d);
    Marca m;
    m.texto = unicode::u32_a_utf8(t.substr(0, d + 1));
    m.largo = static_cast<uint32_t>(d + 2);
    m.ordenada = true;
    bool digitos = std::all_of(cuerpo.begin(), cuerpo.end(),
                               [](char32_t c) { return c >= U'0' && c <= U'9'; });
    if (digitos) {
        uint64_t v = 0;
        for (char32_t c : cuerpo)
            v = v * 10 + (c - U'0');
        if (v > UINT32_MAX)
            return std::nullopt;
        m.tipo = U'1';
        m.numero = static_cast<uint32_t>(v);
        return m;
    }
    // Only ASCII may be narrowed to char on the next step without losing information.
    bool ascii = std::all_of(cuerpo.begin(), cuerpo.end(), [](char32_t c) { return c < 0x80; });
    if (ascii) {
        std::string c8(cuerpo.begin(), cuerpo.end());
        // Roman numbers come before letters, so "i." is Roman 1 and not the ninth letter, while
        // "b)" falls through to the alphabetic case as 2.
        if (auto r = romano(c8)) {
            bool min = std::all_of(cuerpo.begin(), cuerpo.end(),
                                   [](char32_t c) { return c >= U'a' && c <= U'z'; });
            m.tipo = min ? U'i' : U'I';
            m.numero = *r;
            return m;
        }
        if (cuerpo.size() == 1) {
            char32_t c = cuerpo[0];
            if (c >= U'a' && c <= U'z') {
                m.tipo = U'a';
                m.numero = c - U'a' + 1;
                return m;
            }
            if (c >= U'A' && c <= U'Z') {
                m.tipo = U'A';
                m.numero = c - U'A' + 1;
                return m;
            }
        }
    }
    return std::nullopt;
}

// Returns an office font name and whether the font is monospaced. Known families are mapped by
// table, names that say nothing fall back by font traits, and others are split into words.
std::pair<std::string, bool> familia(const analisis::Tramo &t) {
    std::string nombre;
    if (t.info)
        nombre = t.info->familia ? *t.info->familia : t.info->nombre_pdf;
    else
        nombre = sin_subconjunto(t.fuente);
    nombre = sin_subconjunto(nombre);
    // Cuts the style part before the suffixes are trimmed, so both "TimesNewRomanPS-BoldMT" and
    // "TimesNewRomanPSMT" end as "TimesNewRoman".
    nombre = nombre.substr(0, nombre.find_first_of("+,-"));
    while (termina(nombre, "PSMT"))
        nombre.resize(nombre.size() - 4);
    if (termina(nombre, "MT"))
        nombre.resize(nombre.size() - 2);
    if (termina(nombre, "PS"))
        nombre.resize(nombre.size() - 2);
    std::string bajo = minusculas(nombre);
    bool mono = (t.info && t.info->monoespaciada) || bajo.find("mono") != std::string::npos ||
                bajo.find("courier") != std::string::npos;
    std::string clave;
    for (char c : bajo)
        if (c != ' ')
            clave += c;
    // The keys are lower case without spaces, as `clave` is built, so "Liberation Sans" and
    // "LiberationSans" find the same entry. A new key must be written that way.
    static const std::map<std::string, std::string> TABLA = {{"times", "Times New Roman"},
                                                             {"timesroman", "Times New Roman"},
                                                             {"timesnewroman", "Times New Roman"},
                                                             {"liberationserif", "Times New Roman"},
                                                             {"arial", "Arial"},
                                                             {"helvetica", "Arial"},
                                                             {"arialnarrow", "Arial"},
                                                             {"liberationsans", "Arial"},
                                                             {"courier", "Courier New"},
                                                             {"couriernew", "Courier New"},
                                                             {"liberationmono", "Courier New"},
                                                             {"symbol", "Symbol"}};
    if (auto it = TABLA.find(clave); it != TABLA.end())
        return {it->second, mono};
    // A name made only of hexadecimal digits, such as "F1", is taken as a label and not as a
    // family.
    bool hex = !nombre.empty() && std::all_of(nombre.begin(), nombre.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
    if (nombre.empty() || hex || (nombre.size() >= 2 && nombre.compare(0, 2, "T3") == 0) ||
        bajo.compare(0, 5, "type3") == 0) {
        if (mono)
            return {"Courier New", mono};
        // Sans serif is chosen only when the font is known to have no serifs; an unknown value
        // gives the serif default.
        if (t.info && t.info->serifa && !*t.info->serifa)
            return {"Arial", mono};
        return {"Times New Roman", mono};
    }
    auto u = unicode::utf8_a_u32(nombre);
    std::u32string r;
    for (size_t i = 0; i < u.size(); ++i) {
        r += u[i];
        if (i + 1 >= u.size())
            break;
        // Puts spaces at word starts: "OpenSans" gives "Open Sans", "Roboto12" gives "Roboto 12",
        // and "PTSans" gives "PT Sans" because the capital S is followed by a lowercase letter.
        // The space used past the end keeps a final capital joined.
        char32_t c = u[i], d = u[i + 1], e = i + 2 < u.size() ? u[i + 2] : U' ';
        bool ascii_digito = d >= U'0' && d <= U'9';
        if ((minuscula(c) && mayuscula(d)) || (letra(c) && ascii_digito) ||
            (mayuscula(c) && mayuscula(d) && minuscula(e)))
            r += U' ';
    }
    return {unicode::u32_a_utf8(r), mono};
}

// Takes the lines by value and moves them through the groups. `izquierda` and `derecha` are the
// limits against which the alignment of each group is judged.
std::vector<Parrafo> parrafos_de_lineas(std::vector<analisis::Linea> lineas,
                                        const std::vector<Caja> &casillas, float izquierda,
                                        float derecha) {
    std::vector<Parrafo> r;
    if (lineas.empty())
        return r;
    std::vector<analisis::Parrafo> grupos;
    for (auto &p : analisis::parrafos(std::move(lineas))) {
        std::vector<analisis::Linea> actual;
        // Closes the open group, if it has lines, with first values for its edges and alignment;
        // detectar_alineacion then works on them. Clearing `actual` after the move makes it ready
        // for the next group.
        auto cerrar = [&] {
            if (actual.empty())
                return;
            analisis::Parrafo g;
            g.margen = g.izq = actual.front().izquierda;
            g.sangria = 0;
            g.der = actual.front().derecha;
            for (auto &l : actual)
                g.der = std::fmax(g.der, l.derecha);
            g.alineacion = analisis::IZQUIERDA;
            g.lineas = std::move(actual);
            actual.clear();
            grupos.push_back(std::move(g));
        };
        for (auto &l : p.lineas) {
            auto texto = unicode::utf8_a_u32(l.texto());
            // The text is read before the line is moved away below. A marked line closes what came
            // before and so is always the first line of its group.
            if (marca_texto(texto) || casilla_de(l, casillas))
                cerrar();
            actual.push_back(std::move(l));
        }
        cerrar();
    }
    for (auto &g : grupos) {
        analisis::detectar_alineacion(g, izquierda, derecha);
        const auto &L = g.lineas;
        float s = 0;
        for (const auto &l : L)
            s = std::fmax(s, l.tam);
        // The mean distance between baselines: 700, 688 and 676 give 24 / 2 = 12. One line has no
        // distance to measure, so 1.2 times its size stands in.
        float paso = L.size() >= 2
                         ? (L.front().base - L.back().base) / static_cast<float>(L.size() - 1)
                         : 1.2f * s;
        Parrafo p;
        p.tramos = tramos_de(g);
        float x0 = L.front().izquierda, x1 = L.front().derecha;
        for (const auto &l : L) {
            x0 = std::fmin(x0, l.izquierda);
            x1 = std::fmax(x1, l.derecha);
        }
        // The box reaches a quarter of the size below the last baseline and 0.8 of the size above
        // the first.
        p.caja = {x0, L.back().base - 0.25f * L.back().tam, x1,
                  L.front().base + 0.8f * L.front().tam};
        p.lineas = static_cast<uint32_t>(L.size());
        p.derecha = std::fmax(x1, g.der);
        p.tam = s;
        p.interlineado = paso;
        p.base_primera = L.front().base;
        p.base_ultima = L.back().base;
        p.alineacion = g.alineacion;
        p.izquierda = g.margen;
        p.sangria = g.sangria;
        const auto &primera = L.front();
        // A written marker is tried before a drawn square, so a line with both is described by its
        // text, and the marker's characters leave the runs.
        if (auto m = marca_texto(unicode::utf8_a_u32(primera.texto()))) {
            cortar(p.tramos, m->largo);
            float t;
            // The item's text edge is taken from the second line if there is one, else from the
            // second run that is not blank, else from 1.5 sizes after the marker.
            if (L.size() >= 2) {
                t = L[1].izquierda;
            } else {
                const analisis::Tramo *segundo = nullptr;
                int vistos = 0;
                for (const auto &tr : primera.tramos)
                    if (!solo_blanco(tr.texto) && ++vistos == 2) {
                        segundo = &tr;
                        break;
                    }
                t = segundo ? segundo->x : primera.izquierda + 1.5f * primera.tam;
            }
            // The maximum keeps the first-line indent at zero or below: a marker at 72 with text
            // at 90 gives a left edge of 90 and an indent of -18.
            p.izquierda = std::fmax(t, primera.izquierda);
            p.sangria = primera.izquierda - p.izquierda;
            p.marca =
                MarcaLista{m->texto, m->tipo, m->numero, primera.izquierda, m->ordenada, true, 0};
        } else if (const Caja *c = casilla_de(primera, casillas)) {
            // A drawn square is no part of the text, so nothing is cut from the runs. With the
            // square at 60 and the text at 72 the indent is -12.
            p.marca = MarcaLista{"\u2022", U'\u2022', 0, (*c)[0], false, false, 0};
            p.izquierda =
                L.size() == 1 ? primera.izquierda : std::fmin(L[1].izquierda, primera.izquierda);
            p.sangria = (*c)[0] - p.izquierda;
        }
        r.push_back(std::move(p));
    }
    return r;
}

} // namespace plumara_core::modelo
