/*
 * Picks the installed face that best replaces a PDF font, and measures or loads it. The font's
 * description is turned into a request with normalised family names, weight, slant and kind, and
 * the choice then goes through steps of falling likeness: same family, known equivalent, generic
 * family, whatever is left. Within a family, faces are sorted by style and the first that has the
 * needed characters wins. Coverage and width come from FreeType, which parses the file anew at
 * each question, so the order of the tests also decides the cost.
 */
#include "motor/fuentes.h"

#include "motor/error.h"
#include "motor/objetos.h"
#include "motor/subconjunto.h"
#include "motor/unicode.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <unicode/uchar.h>

namespace plumara_core::fuentes {

namespace fs = std::filesystem;

namespace {

// The first suffix that matches ends the search in `familias`, so "bolditalic" stands before
// "italic" and "psmt" before "mt": "timesnewromanpsmt" becomes "timesnewroman".
constexpr std::string_view SUFIJOS[] = {"bolditalic", "boldoblique", "semibolditalic", "semibold",
                                        "demibold",   "extrabold",   "extralight",     "bold",
                                        "italic",     "oblique",     "regular",        "roman",
                                        "book",       "medium",      "light",          "black",
                                        "heavy",      "condensed",   "psmt",           "mt",
                                        "ps",         "it"};

struct Alias {
    std::string_view alias;
    std::initializer_list<std::string_view> nombres;
};
// Both sides are written as `normalizar` returns them, in lower case without spaces or hyphens; a
// name in another form would not match. The lists include the replacement family itself.
const Alias ALIAS[] = {
    {"liberationserif",
     {"times", "tinos", "timesroman", "nimbusroman", "timesnewroman", "nimbusromno9l",
      "liberationserif"}},
    {"liberationsans",
     {"arial", "arimo", "helvetica", "nimbussans", "nimbussansl", "helveticaneue",
      "liberationsans"}},
    {"liberationmono",
     {"courier", "cousine", "couriernew", "nimbusmono", "nimbusmonol", "liberationmono"}},
    {"notosans", {"notosans"}},
    {"notoserif", {"notoserif"}},
    {"sourcesans3", {"sourcesans", "sourcesans3", "sourcesanspro"}},
    {"sourceserif4", {"sourceserif", "sourceserif4", "sourceserifpro", "sourceserif4roman"}},
};

// These are looked for as parts of normalised names, and this list is tried before the sans one.
constexpr std::string_view PALABRAS_SERIFA[] = {"serif", "times",  "georgia", "garamond",
                                                "roman", "minion", "cambria", "book"};
constexpr std::string_view PALABRAS_SANS[] = {"sans",  "arial",  "helvetica", "verdana", "calibri",
                                              "inter", "roboto", "segoe",     "tahoma"};

std::optional<std::string_view> alias_de(std::string_view familia) {
    for (const auto &a : ALIAS)
        if (std::find(a.nombres.begin(), a.nombres.end(), familia) != a.nombres.end())
            return a.alias;
    return std::nullopt;
}

bool contiene_alguna(std::string_view texto, std::span<const std::string_view> palabras) {
    return std::any_of(palabras.begin(), palabras.end(),
                       [&](auto p) { return texto.find(p) != std::string_view::npos; });
}

using objetos::minusculas;

// A face parsed by FreeType from its whole file, read again at every call.
class CaraAbierta {
public:
    // A file that cannot be opened or parsed does not throw; it leaves `cara()` null, and the
    // callers test for that.
    explicit CaraAbierta(const CaraFuente &c) {
        std::ifstream f(c.ruta, std::ios::binary);
        if (!f)
            return;
        datos_.assign(std::istreambuf_iterator<char>(f), {});
        if (f.bad() || FT_Init_FreeType(&biblioteca_) != 0) {
            // Nulled so that the destructor does not release a library that was not set up.
            biblioteca_ = nullptr;
            return;
        }
        // `indice` selects the face inside a collection. FreeType does not copy the buffer, so
        // `datos_` must not change from here on.
        if (FT_New_Memory_Face(biblioteca_, reinterpret_cast<const FT_Byte *>(datos_.data()),
                               static_cast<FT_Long>(datos_.size()), static_cast<FT_Long>(c.indice),
                               &cara_) != 0)
            cara_ = nullptr;
    }
    // The face goes before the library that owns it. `datos_` is destroyed after this body, so it
    // outlives both.
    ~CaraAbierta() {
        if (cara_)
            FT_Done_Face(cara_);
        if (biblioteca_)
            FT_Done_FreeType(biblioteca_);
    }
    // A copy would release the same FreeType handles twice.
    CaraAbierta(const CaraAbierta &) = delete;
    CaraAbierta &operator=(const CaraAbierta &) = delete;
    FT_Face cara() const { return cara_; }

private:
    std::string datos_; // FreeType reads from it for as long as the face lives
    FT_Library biblioteca_ = nullptr;
    FT_Face cara_ = nullptr;
};

uint32_t clave_total(float f) {
    // IEEE 754 total order as an unsigned key.
    uint32_t b = std::bit_cast<uint32_t>(f);
    // Negative values are inverted and the others get the top bit: -1.0 becomes 0x407FFFFF and 1.0
    // becomes 0xBF800000, so they compare correctly as integers. NaN gets a fixed place too, which
    // a sort needs and `<` on floats does not give.
    return (b & 0x80000000u) ? ~b : b | 0x80000000u;
}

std::string corto(float f) {
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, f);
    std::string s(b, r.ptr);
    // The shortest form of 3 is "3", which becomes "3.0". The letters recognise exponents, "nan"
    // and "inf", which stay as they are.
    if (s.find_first_of(".enai") == std::string::npos)
        s += ".0";
    return s;
}

std::string con_decimales(double v, int decimales) {
    // The largest double has 309 digits before the point, which leaves room for the few decimals
    // asked for here; `snprintf` cuts anything longer.
    char b[512];
    std::snprintf(b, sizeof b, "%.*f", decimales, v);
    return b;
}

int clave_estilo(const CaraFuente &c, const Pedido &p) {
    // A wrong slant costs as much as 300 units of weight. For a 400 italic request, a 600 italic
    // scores 200 and beats a 400 upright, which scores 300.
    return std::abs(int{c.peso} - int{p.peso}) + (c.cursiva != p.cursiva ? 300 : 0);
}

// The face of `grupo` nearest in weight and slant that covers the characters.
std::optional<CaraFuente> mejor(std::vector<const CaraFuente *> grupo, const Pedido &p,
                                std::u32string_view caracteres) {
    // `grupo` is a copy, so the caller's order is untouched. The stable sort leaves faces of equal
    // score in catalogue order, which keeps the choice repeatable.
    std::stable_sort(grupo.begin(), grupo.end(), [&](const CaraFuente *a, const CaraFuente *b) {
        return clave_estilo(*a, p) < clave_estilo(*b, p);
    });
    // Coverage is tested after sorting because `cubre` reads and parses the font file; the loop
    // stops at the first face that passes.
    for (const auto *c : grupo)
        if (cubre(*c, caracteres))
            return *c;
    return std::nullopt;
}

// The result points at the same faces as `caras`, so their owner must outlive it.
template <class F>
std::vector<const CaraFuente *> filtrar(const std::vector<const CaraFuente *> &caras, F &&f) {
    std::vector<const CaraFuente *> r;
    for (const auto *c : caras)
        if (f(*c))
            r.push_back(c);
    return r;
}

std::optional<CaraFuente> mejor_de_familia(const std::vector<const CaraFuente *> &usables,
                                           std::string_view familia, bool propia, const Pedido &p,
                                           std::u32string_view caracteres) {
    return mejor(filtrar(usables,
                         [&](const CaraFuente &c) {
                             // Only the catalogue's name is normalised here; `familia` must arrive
                             // already normalised.
                             return c.propia == propia && normalizar(c.familia) == familia;
                         }),
                 p, caracteres);
}

// The generic candidates ordered by how close their width of the sample comes to the original's.
void ordenar_por_muestra(std::vector<CaraFuente> &candidatas, const Pedido &p) {
    // Setting this variable, to whatever value, prints the scores to stderr.
    const bool traza = std::getenv("PLUMARA_TRAZA_FUENTES") != nullptr;
    std::vector<std::pair<float, CaraFuente>> puntuadas;
    for (auto &c : candidatas) {
        auto w = ancho_em(c, *p.muestra);
        // A face that cannot be measured keeps this score and falls behind the measured ones.
        float puntuacion = std::numeric_limits<float>::max();
        // The relative error in width plus the style score over 1000. A face 0.55 em wide against
        // an original of 0.50 scores 0.1, and a wrong slant adds 0.3. The division needs
        // `ancho_muestra` above zero, which `elegir_en` checks along with `muestra`.
        if (w)
            puntuacion = std::abs(*w / p.ancho_muestra - 1.0f) +
                         static_cast<float>(clave_estilo(c, p)) / 1000.0f;
        if (traza) {
            std::string linea = "  candidata " + c.familia + " " + c.estilo + ": anchura " +
                                (w ? "Some(" + corto(*w) + ")" : std::string("None")) +
                                " (original " + con_decimales(p.ancho_muestra, 2) +
                                " em), puntuación " + con_decimales(puntuacion, 3) + "\n";
            std::fputs(linea.c_str(), stderr);
        }
        // The face is moved out last, after the score and the trace have used it.
        puntuadas.emplace_back(puntuacion, std::move(c));
    }
    std::stable_sort(puntuadas.begin(), puntuadas.end(), [](const auto &a, const auto &b) {
        return clave_total(a.first) < clave_total(b.first);
    });
    candidatas.clear();
    for (auto &[_, c] : puntuadas)
        candidatas.push_back(std::move(c));
}

} // namespace

std::string normalizar(std::string_view texto) {
    std::u32string r;
    for (char32_t c : unicode::utf8_a_u32(texto)) {
        auto tipo = u_charType(static_cast<UChar32>(c));
        bool numerico =
            tipo == U_DECIMAL_DIGIT_NUMBER || tipo == U_LETTER_NUMBER || tipo == U_OTHER_NUMBER;
        // Keeps letters and numbers of whatever script and drops the rest, so "Source Sans 3" and
        // "SourceSans-3" both give "sourcesans3".
        if (numerico || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC))
            r += static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    }
    return unicode::u32_a_utf8(r);
}

// Gives up to three distinct names in the order they should be tried: the descriptor's family, the
// font name cut at the first comma or hyphen, and that name without its style suffix. "ArialMT"
// gives "arialmt" and then "arial".
std::vector<std::string> familias(const InfoFuente &info) {
    std::vector<std::string> r;
    auto anadir = [&](std::string f) {
        if (!f.empty() && std::find(r.begin(), r.end(), f) == r.end())
            r.push_back(std::move(f));
    };
    if (info.familia)
        anadir(normalizar(*info.familia));
    auto n = normalizar(std::string_view(info.nombre).substr(0, info.nombre.find_first_of(",-")));
    anadir(n);
    for (auto sufijo : SUFIJOS)
        if (n.size() >= sufijo.size() + 3 && std::string_view(n).ends_with(sufijo)) {
            anadir(n.substr(0, n.size() - sufijo.size()));
            break;
        }
    return r;
}

Pedido Pedido::de(const InfoFuente &info) {
    Pedido p;
    auto nombres = fuentes::familias(info);
    auto n = minusculas(info.nombre);
    bool simbolo =
        n.find("symbol") != std::string::npos || n.find("dingbats") != std::string::npos ||
        n.find("wingdings") != std::string::npos || n.find("webdings") != std::string::npos;
    // A symbol font gets no family names, so `elegir_en` skips the family and alias steps and goes
    // on to the generic ones.
    if (!simbolo)
        p.familias = nombres;
    p.peso = info.peso;
    p.monoespaciada = info.monoespaciada;
    p.cursiva = info.cursiva;
    if (info.serifa) {
        p.serifa = info.serifa;
    } else {
        std::string juntos;
        // The space stops a word from being found across the border of two names.
        for (const auto &f : nombres)
            juntos += (juntos.empty() ? "" : " ") + f;
        if (contiene_alguna(juntos, PALABRAS_SERIFA))
            p.serifa = true;
        else if (contiene_alguna(juntos, PALABRAS_SANS))
            p.serifa = false;
    }
    // `muestra` and `ancho_muestra` are not filled in here; without them the generic candidates
    // are not ordered by width.
    return p;
}

bool cubre(const CaraFuente &cara, std::u32string_view caracteres) {
    CaraAbierta a(cara);
    if (!a.cara())
        return false;
    // Glyph 0 means that the font lacks the character. Spaces are exempt, and an empty list is
    // covered by whatever face opens.
    for (char32_t c : caracteres)
        if (!unicode::es_espacio(c) && FT_Get_Char_Index(a.cara(), c) == 0)
            return false;
    return true;
}

// Width of the text in em. Nothing is returned only when the face cannot be opened; a missing
// character is estimated at half an em instead.
std::optional<float> ancho_em(const CaraFuente &cara, std::string_view texto) {
    CaraAbierta a(cara);
    if (!a.cara())
        return std::nullopt;
    FT_Face f = a.cara();
    bool metricas = FT_HAS_HORIZONTAL(f) && f->units_per_EM > 0;
    float ancho = 0;
    for (char32_t c : unicode::utf8_a_u32(texto)) {
        FT_UInt glifo = metricas ? FT_Get_Char_Index(f, c) : 0;
        // No size has been set on the face, so the advance is asked for unscaled, in font units:
        // 1024 in a font of 2048 units per em adds 0.5.
        FT_Fixed avance = 0;
        if (glifo == 0 || FT_Get_Advance(f, glifo, FT_LOAD_NO_SCALE, &avance) != 0)
            ancho += 0.5f;
        else
            ancho += static_cast<float>(avance) / static_cast<float>(f->units_per_EM);
    }
    return ancho;
}

std::vector<uint8_t> bytes_cara(const CaraFuente &cara) {
    std::ifstream f(cara.ruta, std::ios::binary);
    std::vector<uint8_t> datos;
    if (f)
        datos.assign(std::istreambuf_iterator<char>(f), {});
    if (!f.is_open() || f.bad()) {
        // `errno` may still be 0 after a stream failure, and a generic I/O error then stands in
        // for it.
        int e = errno;
        throw Error(std::strerror(e ? e : EIO)).contexto("leyendo " + cara.ruta.string());
    }
    return subconjunto::extraer_cara(datos, cara.indice);
}

// The number beside the face tells how close the match is: 0 for the same family on the system, 1
// for the same family in the program's folder, 2 for an alias, 3 for a generic or last-resort
// face. Nothing is returned when no usable face covers the characters.
std::optional<Eleccion> elegir_en(const std::vector<CaraFuente> &caras, const Pedido &p,
                                  std::u32string_view caracteres) {
    // Pointers into `caras`, which stay valid because the vector is not modified during the call.
    std::vector<const CaraFuente *> usables;
    for (const auto &c : caras)
        if (c.truetype && !c.variable && c.incrustable)
            usables.push_back(&c);

    // Both sources are tried for one name before the next name. Here the system's copy goes first;
    // for the aliases below, the program's own does.
    for (const auto &familia : p.familias) {
        if (auto c = mejor_de_familia(usables, familia, false, p, caracteres))
            return Eleccion{std::move(*c), 0};
        if (auto c = mejor_de_familia(usables, familia, true, p, caracteres))
            return Eleccion{std::move(*c), 1};
    }
    for (const auto &familia : p.familias) {
        auto alias = alias_de(familia);
        if (!alias)
            continue;
        if (auto c = mejor_de_familia(usables, *alias, true, p, caracteres))
            return Eleccion{std::move(*c), 2};
        if (auto c = mejor_de_familia(usables, *alias, false, p, caracteres))
            return Eleccion{std::move(*c), 2};
    }

    std::vector<std::string_view> genericas;
    if (p.monoespaciada)
        genericas = {"liberationmono"};
    else if (p.serifa == false)
        genericas = {"sourcesans3", "notosans", "liberationsans"};
    else
        genericas = {"sourceserif4", "notoserif", "liberationserif"};
    // One face for each family, from the program's folder only. If there is no sample to measure,
    // the order of the list above decides.
    std::vector<CaraFuente> candidatas;
    for (auto familia : genericas)
        if (auto c = mejor_de_familia(usables, familia, true, p, caracteres))
            candidatas.push_back(std::move(*c));
    if (p.muestra && p.ancho_muestra > 0)
        ordenar_por_muestra(candidatas, p);
    if (!candidatas.empty())
        return Eleccion{std::move(candidatas.front()), 3};

    // Last resort: nearest style among the program's own faces, then among all the usable ones,
    // with the family ignored.
    if (auto c =
            mejor(filtrar(usables, [](const CaraFuente &c) { return c.propia; }), p, caracteres))
        return Eleccion{std::move(*c), 3};
    if (auto c = mejor(usables, p, caracteres))
        return Eleccion{std::move(*c), 3};
    return std::nullopt;
}

} // namespace plumara_core::fuentes
