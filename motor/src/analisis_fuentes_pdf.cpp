/*
 * Reads two kinds of facts from a PDF's font dictionaries: what a font is (name, weight, slant,
 * descriptor flags) and how far its character codes advance the pen. For a page, `por_fuente`
 * walks the /Font resources and hands each font dictionary to `info_fuente` or `Anchos::de`, and
 * the results are keyed by resource name without its slash. Small accessors turn missing or
 * wrongly typed values into nothing, so each caller picks its own fallback. Widths are gathered
 * once by `Anchos::de`, in a simple or a CID form, and `avance` later sums them over the bytes of
 * a shown string.
 */
#include "analisis_fuentes_pdf.h"

#include "contenido.h"
#include "fuentes.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace plumara_core::fuentes {

namespace {

// Strings are accepted beside names because /FontFamily is written as a string. qpdf returns names
// with their leading slash, which is dropped here.
std::optional<std::string> nombre_de(QPDFObjectHandle o) {
    if (o.isName())
        return o.getName().substr(1);
    if (o.isString())
        return o.getUTF8Value();
    return std::nullopt;
}

// Unlike `directo`, this follows references; a value of another type counts as absent.
std::optional<QPDFObjectHandle> dic(QPDFObjectHandle d, const char *clave) {
    if (!d.isDictionary())
        return std::nullopt;
    auto v = d.getKey(clave);
    if (v.isDictionary())
        return v;
    return std::nullopt;
}

// A key's value when it is written directly (a reference counts as absent).
QPDFObjectHandle directo(QPDFObjectHandle d, const char *clave) {
    auto v = d.getKey(clave);
    return v.isIndirect() ? QPDFObjectHandle::newNull() : v;
}

std::string minusculas(std::string s) {
    // The cast to unsigned char is needed because `tolower` is undefined for negative values,
    // which bytes above 127 can be.
    for (auto &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool contiene(const std::string &s, const char *t) {
    return s.find(t) != std::string::npos;
}

std::optional<double> numero(QPDFObjectHandle o) {
    if (o.isInteger() || o.isReal())
        return o.getNumericValue();
    return std::nullopt;
}

// A composite (Type0) font keeps its descriptor and widths in its descendant, the first element of
// this array.
std::optional<QPDFObjectHandle> descendiente(QPDFObjectHandle fuente) {
    auto d = fuente.getKey("/DescendantFonts");
    if (!d.isArray() || d.getArrayNItems() < 1)
        return std::nullopt;
    auto primero = d.getArrayItem(0);
    if (!primero.isDictionary())
        return std::nullopt;
    return primero;
}

} // namespace

// Splits off a subset tag of six capitals and a plus: "ABCDEF+Arial" gives "Arial" and true. The
// minimum size of 8 leaves at least one character of name after the tag and is tested before
// `n[6]` is read.
std::pair<std::string, bool> sin_prefijo(const std::string &n) {
    if (n.size() >= 8 && n[6] == '+' &&
        std::all_of(n.begin(), n.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        return {n.substr(7), true};
    return {n, false};
}

// The order of the tests matters, as the longer words contain the shorter ones: "SemiBold" must
// meet 600 before "bold" gives 700, and "ExtraLight" must meet 200 before "light" gives 300.
std::optional<uint16_t> peso_por_nombre(const std::string &nombre) {
    auto s = minusculas(nombre);
    if (contiene(s, "thin") || contiene(s, "hairline"))
        return 100;
    if (contiene(s, "extralight") || contiene(s, "ultralight"))
        return 200;
    if (contiene(s, "light"))
        return 300;
    if (contiene(s, "semibold") || contiene(s, "demibold") || contiene(s, "demi"))
        return 600;
    if (contiene(s, "extrabold") || contiene(s, "ultrabold"))
        return 800;
    if (contiene(s, "black") || contiene(s, "heavy"))
        return 900;
    if (contiene(s, "bold"))
        return 700;
    if (contiene(s, "medium"))
        return 500;
    return std::nullopt;
}

bool cursiva_por_nombre(const std::string &nombre) {
    auto s = minusculas(nombre);
    if (contiene(s, "italic") || contiene(s, "oblique"))
        return true;
    // The short form "it" counts only at the end of what follows the last hyphen, so "Foo-BoldIt"
    // is italic while "Summit" is not.
    if (auto g = s.rfind('-'); g != std::string::npos) {
        auto resto = s.substr(g + 1);
        if (resto.size() >= 2 && resto.ends_with("it"))
            return true;
    }
    return s == "it";
}

InfoFuente info_fuente(QPDF &, QPDFObjectHandle f) {
    InfoFuente r;
    try {
        r.subtipo = nombre_de(directo(f, "/Subtype")).value_or("");
        auto desc = dic(f, "/FontDescriptor");
        // A font without a descriptor of its own borrows its descendant's; /BaseFont is still read
        // from the font itself.
        if (!desc)
            if (auto h = descendiente(f))
                desc = dic(*h, "/FontDescriptor");
        auto n = nombre_de(directo(f, "/BaseFont"));
        if (!n && desc)
            n = nombre_de(directo(*desc, "/FontName"));
        r.nombre_pdf = n.value_or("");
        std::tie(r.nombre, r.subconjunto) = sin_prefijo(r.nombre_pdf);
        auto peso_nombre = peso_por_nombre(r.nombre);
        bool cursiva_nombre = cursiva_por_nombre(r.nombre);
        // With a comma in the name, only the style after it decides: "Arial,It" leaves "It", which
        // `cursiva_por_nombre` accepts as a whole word.
        if (auto coma = r.nombre.find(','); coma != std::string::npos)
            cursiva_nombre = cursiva_por_nombre(r.nombre.substr(coma + 1));
        if (!desc) {
            r.peso = peso_nombre.value_or(400);
            r.cursiva = cursiva_nombre;
        } else {
            auto familia = nombre_de(desc->getKey("/FontFamily"));
            if (familia && familia->find_first_not_of(" \t\r\n\f") != std::string::npos)
                r.familia = familia;
            uint32_t flags = 0;
            // Clamped before the cast, since converting a double outside the range of uint32_t is
            // undefined; zero, negative and missing values leave no flag set.
            if (auto v = numero(desc->getKey("/Flags")); v && *v > 0)
                flags = *v >= 4294967295.0 ? 0xffffffffu : static_cast<uint32_t>(*v);
            // Symbolic (4) must be set and Nonsymbolic (32) clear: flags 6 pass, flags 36 do not.
            r.simbolica = (flags & 0x24) == 4;
            auto fw = numero(desc->getKey("/FontWeight"));
            // A /FontWeight within range wins over the name, the name wins over the ForceBold
            // flag, and 400 is the last resort.
            if (fw && *fw >= 100 && *fw <= 900)
                r.peso = static_cast<uint16_t>(*fw);
            else
                r.peso = peso_nombre.value_or((flags & 0x40000) ? 700 : 400);
            auto angulo = numero(desc->getKey("/ItalicAngle"));
            r.cursiva = cursiva_nombre || (flags & 64) || (angulo && std::fabs(*angulo) > 0.5);
            r.incrustada = desc->hasKey("/FontFile") || desc->hasKey("/FontFile2") ||
                           desc->hasKey("/FontFile3");
            r.monoespaciada = flags & 1;
            // `serifa` stays unset when there are no flags, so that unknown differs from sans
            // serif.
            if (flags != 0)
                r.serifa = (flags & 2) != 0;
        }
        auto bajo = minusculas(r.nombre);
        if (contiene(bajo, "symbol") || contiene(bajo, "dingbats") ||
            contiene(bajo, "wingdings") || contiene(bajo, "webdings")) {
            // Runs after the descriptor has been read, so for these names it overrides the flags
            // and drops the family and serif facts.
            r.simbolica = true;
            r.familia.reset();
            r.serifa.reset();
        }
    } catch (const std::exception &) {
        // A malformed font carries what was read so far.
    }
    return r;
}

std::optional<Anchos> Anchos::de(QPDF &, QPDFObjectHandle f) {
    try {
        auto subtipo = f.getKey("/Subtype");
        if (subtipo.isName() && subtipo.getName() == "/Type0") {
            auto cod = f.getKey("/Encoding");
            // Under the Identity encodings the two-byte code is itself the CID that indexes /W.
            // With another encoding the widths could not be looked up by code, so none are
            // returned.
            if (!cod.isName() ||
                (cod.getName() != "/Identity-H" && cod.getName() != "/Identity-V"))
                return std::nullopt;
            auto h = descendiente(f);
            if (!h)
                return std::nullopt;
            Cid c;
            c.por_defecto = static_cast<float>(numero(h->getKey("/DW")).value_or(1000) / 1000);
            auto w = h->getKey("/W");
            if (w.isArray()) {
                auto v = w.getArrayAsVector();
                auto sin_signo = [](QPDFObjectHandle o) -> uint32_t {
                    auto n = numero(o).value_or(0);
                    return n <= 0 ? 0 : n >= 4294967295.0 ? 0xffffffffu : static_cast<uint32_t>(n);
                };
                // /W mixes two forms: a first CID with an array of widths, or first CID, last CID
                // and one shared width. [10 [500 600] 20 22 250] gives 10 → 0.5, 11 → 0.6 and 20
                // to 22 → 0.25. A later entry replaces an earlier one for the same CID, and a lone
                // trailing number is ignored.
                for (size_t i = 0; i < v.size();) {
                    uint32_t primero = sin_signo(v[i]);
                    if (i + 1 >= v.size())
                        break;
                    if (v[i + 1].isArray()) {
                        uint32_t k = primero;
                        for (auto &a : v[i + 1].getArrayAsVector())
                            c.anchos[k++] = static_cast<float>(numero(a).value_or(0) / 1000);
                        i += 2;
                    } else {
                        uint32_t ultimo = sin_signo(v[i + 1]);
                        float ancho = static_cast<float>(
                            (i + 2 < v.size() ? numero(v[i + 2]).value_or(0) : 0) / 1000);
                        // A range fills at most 65536 entries, however large its stated end. The
                        // 64-bit arithmetic keeps the sum and the loop counter from wrapping near
                        // the top of uint32_t; a range whose end precedes its start adds nothing.
                        uint64_t hasta = std::min<uint64_t>(ultimo, uint64_t(primero) + 65535);
                        for (uint64_t k = primero; k <= hasta; ++k)
                            c.anchos[static_cast<uint32_t>(k)] = ancho;
                        i += 3;
                    }
                }
            }
            return Anchos{c};
        }
        auto primero = numero(f.getKey("/FirstChar"));
        auto anchos = f.getKey("/Widths");
        if (!primero || !anchos.isArray())
            return std::nullopt;
        Simple s;
        // Bounded so that the cast fits in uint32_t.
        s.primer_codigo = *primero <= 0 ? 0 : static_cast<uint32_t>(std::min(*primero, 4e9));
        for (auto &a : anchos.getArrayAsVector())
            s.anchos.push_back(static_cast<float>(numero(a).value_or(0)));
        // Type 3 widths are in the font's own glyph space, so the horizontal scale comes from the
        // first /FontMatrix element. Simple widths are stored unscaled and multiplied in `avance`.
        if (subtipo.isName() && subtipo.getName() == "/Type3") {
            auto m = f.getKey("/FontMatrix");
            if (m.isArray() && m.getArrayNItems() > 0)
                s.escala = static_cast<float>(numero(m.getArrayItem(0)).value_or(0.001));
        }
        return Anchos{s};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Returns the summed advance and the number of codes; an empty string gives 0 and 0. With a scale
// of 0.001, two codes of widths 700 and 650 give 1.35 and 2.
std::optional<std::pair<float, uint32_t>> Anchos::avance(const std::string &codigos) const {
    if (auto s = std::get_if<Simple>(&v)) {
        float suma = 0;
        for (unsigned char b : codigos) {
            // One code outside /Widths voids the whole string, as a partial sum would pass for a
            // real advance. The first test also keeps the subtraction from going below zero.
            if (b < s->primer_codigo || b - s->primer_codigo >= s->anchos.size())
                return std::nullopt;
            suma += std::fabs(s->escala) * s->anchos[b - s->primer_codigo];
        }
        return std::make_pair(suma, static_cast<uint32_t>(codigos.size()));
    }
    const auto &c = std::get<Cid>(v);
    // CID codes take two bytes, high byte first, so an odd length cannot be split into codes.
    if (codigos.size() % 2)
        return std::nullopt;
    float suma = 0;
    for (size_t i = 0; i < codigos.size(); i += 2) {
        uint32_t k = (static_cast<unsigned char>(codigos[i]) << 8) |
                     static_cast<unsigned char>(codigos[i + 1]);
        // Unlike a simple font, a CID without an entry takes the /DW default.
        auto it = c.anchos.find(k);
        suma += it == c.anchos.end() ? c.por_defecto : it->second;
    }
    return std::make_pair(suma, static_cast<uint32_t>(codigos.size() / 2));
}

namespace {

// Calls `f` with the resource name and dictionary of each font; values that are not dictionaries
// are skipped.
template <class F> void por_fuente(QPDF &pdf, QPDFObjectHandle pagina, F f) {
    auto recursos = recursos_efectivos(pdf, pagina.getObjGen());
    if (!recursos)
        return;
    auto fuentes = dic(*recursos, "/Font");
    if (!fuentes)
        return;
    for (auto &[clave, valor] : fuentes->ditems())
        if (valor.isDictionary())
            f(clave.substr(1), valor);
}

} // namespace

std::map<std::string, InfoFuente> fuentes_de_pagina(QPDF &pdf, uint32_t pagina) {
    // Stands outside the try: an exception from finding the page reaches the caller, while one
    // raised during the walk keeps the fonts gathered so far.
    auto p = contenido::pagina(pdf, pagina);
    std::map<std::string, InfoFuente> r;
    try {
        por_fuente(pdf, p, [&](std::string n, QPDFObjectHandle f) {
            r.emplace(std::move(n), info_fuente(pdf, f));
        });
    } catch (const std::exception &) {
    }
    return r;
}

// Fonts whose widths cannot be read have no entry. Here the page lookup is inside the try, so a
// standard exception from it yields an empty map.
std::map<std::string, Anchos> anchos_de_pagina(QPDF &pdf, uint32_t pagina) {
    std::map<std::string, Anchos> r;
    try {
        auto p = contenido::pagina(pdf, pagina);
        por_fuente(pdf, p, [&](std::string n, QPDFObjectHandle f) {
            if (auto a = Anchos::de(pdf, f))
                r.emplace(std::move(n), std::move(*a));
        });
    } catch (const std::exception &) {
    }
    return r;
}

} // namespace plumara_core::fuentes
