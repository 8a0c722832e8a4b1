/*
 * Reads what a PDF says about its fonts: name, weight, slant, flags and the width of each code,
 * plus the text in a font file's name table. The page functions share one walk, from page number
 * to resources to the /Font dictionary, and hand each font dictionary to a callback. Values that
 * may be references go through `resolver` first. Damaged objects mostly cost the detail they held
 * instead of raising an error, so callers must expect missing or default values. The guesses from
 * names also serve faces read from disk.
 */
#include "motor/fuentes.h"

#include "motor/error.h"
#include "motor/numeros.h"
#include "motor/objetos.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <qpdf/QUtil.hh>

namespace plumara_core::fuentes {

namespace {

using objetos::minusculas;

bool contiene(std::string_view s, std::string_view parte) {
    return s.find(parte) != std::string_view::npos;
}

std::string utf8_con_reemplazo(std::string_view bytes) {
    return unicode::u32_a_utf8(unicode::utf8_a_u32(bytes));
}

// Strict UTF-16BE: nothing on an odd length or an unpaired surrogate.
std::optional<std::string> utf16be_estricto(std::string_view b) {
    if (b.size() % 2)
        return std::nullopt;
    std::u32string r;
    for (size_t i = 0; i < b.size(); i += 2) {
        char32_t u = static_cast<unsigned char>(b[i]) << 8 | static_cast<unsigned char>(b[i + 1]);
        if (u >= 0xDC00 && u <= 0xDFFF)
            return std::nullopt;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // The second half of the pair must lie wholly inside the text, or the read below would
            // pass its end.
            if (i + 3 >= b.size())
                return std::nullopt;
            char32_t v =
                static_cast<unsigned char>(b[i + 2]) << 8 | static_cast<unsigned char>(b[i + 3]);
            if (v < 0xDC00 || v > 0xDFFF)
                return std::nullopt;
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
            // Together with the loop's own step this passes over the four bytes of the pair.
            i += 2;
        }
        r += u;
    }
    return unicode::u32_a_utf8(r);
}

// The value's text without following a reference: the callers that follow one resolve first.
std::optional<std::string> texto_de(QPDFObjectHandle obj) {
    // The leading slash is part of what qpdf returns for a name, and is dropped.
    if (obj.isName())
        return utf8_con_reemplazo(std::string_view(obj.getName()).substr(1));
    if (!obj.isString())
        return std::nullopt;
    // `v` looks into this copy, so the copy needs a name that lives to the end of the function.
    std::string b = obj.getStringValue();
    std::string_view v(b);
    // A PDF text string tells its encoding by its first bytes: FE FF for UTF-16BE, EF BB BF for
    // UTF-8, and PDFDocEncoding without a mark. If the marked encoding turns out malformed, the
    // whole string, mark included, is decoded leniently.
    if (v.size() >= 2 && v.substr(0, 2) == "\xFE\xFF") {
        if (auto t = utf16be_estricto(v.substr(2)))
            return t;
        return utf8_con_reemplazo(v);
    }
    if (v.size() >= 3 && v.substr(0, 3) == "\xEF\xBB\xBF") {
        if (unicode::es_utf8_valido(v.substr(3)))
            return std::string(v.substr(3));
        return utf8_con_reemplazo(v);
    }
    return QUtil::pdf_doc_to_utf8(b);
}

// Other types and non-finite reals give nothing, so the caller picks the default that suits the
// key.
std::optional<double> numero(QPDFObjectHandle obj) {
    if (obj.isInteger())
        return static_cast<double>(obj.getIntValue());
    if (obj.isReal()) {
        double v = obj.getNumericValue();
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }
    return std::nullopt;
}

uint32_t sin_signo(std::optional<double> v) {
    return v ? truncar<uint32_t>(*v) : 0;
}

using objetos::es_nombre;

// The page's dictionary for a 1-based number; nothing when there is no such page.
std::optional<QPDFObjectHandle> pagina_de(QPDF &pdf, uint32_t pagina) {
    // A broken page tree makes qpdf throw; that is reported like a page that does not exist.
    try {
        const auto &todas = pdf.getAllPages();
        if (pagina == 0 || pagina > todas.size())
            return std::nullopt;
        return todas[pagina - 1];
    } catch (...) {
        return std::nullopt;
    }
}

// The page's /Font dictionary; nothing when the page has none.
std::optional<QPDFObjectHandle> fuentes_pagina(QPDF &pdf, QPDFObjectHandle pagina) {
    auto recursos = recursos_efectivos(pdf, pagina.getObjGen());
    if (!recursos)
        return std::nullopt;
    return dic(pdf, *recursos, "/Font");
}

template <class F> void por_cada_fuente(QPDF &pdf, QPDFObjectHandle fuentes, F &&f) {
    for (const auto &[clave, valor] : fuentes.getDictAsMap()) {
        // Entries that do not lead to a dictionary are skipped. The callback gets the resource
        // name without its slash, "F1" for /F1.
        auto v = resolver(pdf, valor);
        if (v.isDictionary())
            f(clave.substr(1), v);
    }
}

// Each font of the page's resources; a damaged dictionary ends the walk quietly. False when the
// page does not exist.
template <class F> bool por_cada_fuente_de_pagina(QPDF &pdf, uint32_t pagina, F &&f) {
    auto p = pagina_de(pdf, pagina);
    if (!p)
        return false;
    // Fonts already handed to `f` before the damage keep their results. An exception thrown by `f`
    // ends the walk here as well.
    try {
        if (auto fuentes = fuentes_pagina(pdf, *p))
            por_cada_fuente(pdf, *fuentes, f);
    } catch (...) {
    }
    return true;
}

// A composite font has its descriptor in its descendant, so that is tried when the font has none
// of its own.
std::optional<QPDFObjectHandle> descriptor(QPDF &pdf, QPDFObjectHandle fuente) {
    if (auto d = dic(pdf, fuente, "/FontDescriptor"))
        return d;
    auto descendientes = resolver(pdf, fuente.getKey("/DescendantFonts"));
    if (!descendientes.isArray() || descendientes.getArrayNItems() < 1)
        return std::nullopt;
    auto primera = resolver(pdf, descendientes.getArrayItem(0));
    if (!primera.isDictionary())
        return std::nullopt;
    return dic(pdf, primera, "/FontDescriptor");
}

// `Pedido::de` tests the same four words; a change here must be made there too.
bool es_simbolo(std::string_view nombre) {
    auto n = minusculas(nombre);
    return contiene(n, "symbol") || contiene(n, "dingbats") || contiene(n, "wingdings") ||
           contiene(n, "webdings");
}

std::optional<Anchos> anchos_cid(QPDF &pdf, QPDFObjectHandle fuente) {
    auto cod = resolver(pdf, fuente.getKey("/Encoding"));
    // With the Identity encodings the two-byte code is itself the CID that /W uses. Other
    // encodings would need their character map, so they give nothing.
    if (!es_nombre(cod, "/Identity-H") && !es_nombre(cod, "/Identity-V"))
        return std::nullopt;
    auto descendientes = resolver(pdf, fuente.getKey("/DescendantFonts"));
    if (!descendientes.isArray() || descendientes.getArrayNItems() < 1)
        return std::nullopt;
    auto d = resolver(pdf, descendientes.getArrayItem(0));
    if (!d.isDictionary())
        return std::nullopt;

    Anchos::Cid cid;
    // Widths are in thousandths of an em and are stored in em; a missing /DW means 1000, one full
    // em.
    cid.por_defecto =
        static_cast<float>(numero(resolver(pdf, d.getKey("/DW"))).value_or(1000.0) / 1000.0);

    // The groups are read first and laid down last to first, each code taking the width of the
    // last group that names it. `libre` skips codes already taken, so a /W of many wide ranges
    // costs no more than the 65,536 codes it can name.
    struct Grupo {
        uint32_t primero;
        uint32_t ultimo;
        bool lista; // one width per code, else one for the whole range
        std::vector<float> anchos;
    };
    std::vector<Grupo> grupos;
    auto w = resolver(pdf, d.getKey("/W"));
    if (w.isArray()) {
        auto elementos = w.getArrayAsVector();
        size_t i = 0;
        // /W mixes two forms, a start with a list and a range with one width. In [10 [500 600] 20
        // 22 700], code 10 gets 0.5, 11 gets 0.6, and 20 to 22 get 0.7.
        while (i + 1 < elementos.size()) {
            uint32_t c = sin_signo(numero(resolver(pdf, elementos[i])));
            auto siguiente = resolver(pdf, elementos[i + 1]);
            if (siguiente.isArray()) {
                Grupo g{c, c, true, {}};
                for (auto &e : siguiente.getArrayAsVector())
                    g.anchos.push_back(
                        static_cast<float>(numero(resolver(pdf, e)).value_or(0) / 1000.0));
                // An empty list is dropped because its end, worked out below as start + size - 1,
                // would fall before its start and wrap round for a start of 0.
                if (!g.anchos.empty())
                    grupos.push_back(std::move(g));
                i += 2;
            } else {
                uint32_t ultimo = sin_signo(numero(siguiente));
                double ancho = i + 2 < elementos.size()
                                   ? numero(resolver(pdf, elementos[i + 2])).value_or(0)
                                   : 0;
                // The sum is made in 64 bits so that a huge start cannot wrap. A reversed range
                // such as 30 to 20 gives a `tope` below `c` and is dropped.
                uint64_t tope = std::min<uint64_t>(ultimo, uint64_t{c} + 65535);
                if (tope >= c)
                    grupos.push_back({c,
                                      static_cast<uint32_t>(tope),
                                      false,
                                      {static_cast<float>(ancho / 1000.0)}});
                // The three elements are passed over even if the range was dropped, which keeps
                // the groups in step. A last group without its width counts as 0 and ends the
                // loop.
                i += 3;
            }
        }
    }

    constexpr uint32_t CODIGOS = 65536;
    // `libre[x]` leads towards the first free code from `x` on, and a free code points to itself.
    // The extra slot, 65536, is not taken, so a search has a place to stop when the codes run out.
    std::vector<uint32_t> libre(CODIGOS + 1);
    std::iota(libre.begin(), libre.end(), 0);
    auto buscar = [&](uint32_t x) {
        uint32_t r = x;
        while (libre[r] != r)
            r = libre[r];
        // The slots visited are pointed straight at the answer, so later searches over the same
        // stretch are short.
        while (libre[x] != r) {
            uint32_t sig = libre[x];
            libre[x] = r;
            x = sig;
        }
        return r;
    };
    // If 5 to 10 is followed by a later group for 7, that group takes 7 first; the earlier one
    // then fills 5 and 6, jumps over 7 and goes on to 10.
    for (auto g = grupos.rbegin(); g != grupos.rend(); ++g) {
        uint64_t ultimo = g->lista ? uint64_t{g->primero} + g->anchos.size() - 1 : g->ultimo;
        // Keeps the start within `libre`, which `buscar` indexes without checking.
        if (g->primero >= CODIGOS)
            continue;
        ultimo = std::min<uint64_t>(ultimo, CODIGOS - 1);
        for (uint32_t c = buscar(g->primero); c <= ultimo; c = buscar(c)) {
            // `c` cannot be below `primero`, since a search only moves forward, and `ultimo` keeps
            // the index inside the list.
            cid.anchos[c] = g->lista ? g->anchos[c - g->primero] : g->anchos[0];
            libre[c] = c + 1;
        }
    }
    return Anchos{std::move(cid)};
}

// Needs both /FirstChar and /Widths; a font that leaves either out gives nothing. The widths are
// stored as written, and `escala` is applied in `avance`.
std::optional<Anchos> anchos_simples(QPDF &pdf, QPDFObjectHandle fuente) {
    auto primero = numero(resolver(pdf, fuente.getKey("/FirstChar")));
    if (!primero)
        return std::nullopt;
    auto lista = resolver(pdf, fuente.getKey("/Widths"));
    if (!lista.isArray())
        return std::nullopt;
    Anchos::Simple s;
    s.primer_codigo = truncar<uint32_t>(*primero);
    for (auto &e : lista.getArrayAsVector())
        s.anchos.push_back(static_cast<float>(numero(resolver(pdf, e)).value_or(0)));
    // Type 3 widths are in the font's own glyph space, so the first number of /FontMatrix is their
    // scale: a width of 50 with 0.01 is 0.5. Other fonts keep the default scale.
    if (es_nombre(fuente.getKey("/Subtype"), "/Type3")) {
        auto matriz = resolver(pdf, fuente.getKey("/FontMatrix"));
        if (matriz.isArray() && matriz.getArrayNItems() > 0)
            if (auto v = numero(resolver(pdf, matriz.getArrayItem(0))))
                s.escala = static_cast<float>(*v);
    }
    return Anchos{std::move(s)};
}

} // namespace

// Containers may come back still marked as references, and so does an object whose reading failed.
// A number, name or string comes back as a direct copy.
QPDFObjectHandle resolver(QPDF &, QPDFObjectHandle obj) {
    if (!obj.isIndirect())
        return obj;
    try {
        // qpdf reads through references on its own; a scalar is copied so that it stops
        // counting as a reference for `nombre`.
        if (obj.isDictionary() || obj.isArray() || obj.isStream())
            return obj;
        if (obj.isNull())
            return obj;
        return obj.shallowCopy();
    } catch (...) {
        return obj;
    }
}

// A missing key and a value of another type look the same to the caller: nothing.
std::optional<QPDFObjectHandle> dic(QPDF &pdf, QPDFObjectHandle d, const std::string &clave) {
    if (!d.isDictionary())
        return std::nullopt;
    auto v = resolver(pdf, d.getKey(clave));
    if (!v.isDictionary())
        return std::nullopt;
    return v;
}

std::optional<std::string> nombre(QPDFObjectHandle obj) {
    // A referenced value counts as absent here. An indirect /BaseFont therefore sends
    // `info_fuente` to the descriptor's /FontName.
    if (obj.isIndirect())
        return std::nullopt;
    return texto_de(obj);
}

// "ABCDEF+Arial" gives "Arial" and true. The minimum of eight characters guarantees that something
// is left after the plus sign.
std::pair<std::string, bool> sin_prefijo(const std::string &n) {
    if (n.size() >= 8 && n[6] == '+' &&
        std::all_of(n.begin(), n.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        return {n.substr(7), true};
    return {n, false};
}

// The order of the tests matters because the words contain one another: "extralight" must be tried
// before "light", and "semibold" and "extrabold" before "bold". Nothing is returned when no word
// matches, so that the caller can turn to other evidence.
std::optional<uint16_t> peso_por_nombre(std::string_view texto) {
    auto n = minusculas(texto);
    auto alguno = [&](std::initializer_list<std::string_view> partes) {
        return std::any_of(partes.begin(), partes.end(), [&](auto p) { return contiene(n, p); });
    };
    if (alguno({"thin", "hairline"}))
        return 100;
    if (alguno({"extralight", "ultralight"}))
        return 200;
    if (alguno({"light"}))
        return 300;
    if (alguno({"semibold", "demibold", "demi"}))
        return 600;
    if (alguno({"extrabold", "ultrabold"}))
        return 800;
    if (alguno({"black", "heavy"}))
        return 900;
    if (alguno({"bold"}))
        return 700;
    if (alguno({"medium"}))
        return 500;
    return std::nullopt;
}

bool cursiva_por_nombre(std::string_view texto) {
    auto n = minusculas(texto);
    if (contiene(n, "italic") || contiene(n, "oblique"))
        return true;
    // The short form "it" counts only at the end of the part after the last hyphen, as in
    // "MinionPro-BoldIt"; a name like "Summit" is not taken for italic.
    if (auto guion = n.rfind('-'); guion != std::string::npos) {
        std::string_view tras = std::string_view(n).substr(guion + 1);
        if (tras.size() >= 2 && tras.substr(tras.size() - 2) == "it")
            return true;
    }
    return n == "it";
}

InfoFuente info_fuente(QPDF &pdf, QPDFObjectHandle fuente) {
    InfoFuente r;
    try {
        if (!fuente.isDictionary())
            return r;
        r.subtipo = nombre(fuente.getKey("/Subtype")).value_or("");
        if (r.subtipo == "Type3") {
            auto m = resolver(pdf, fuente.getKey("/FontMatrix"));
            std::array<float, 4> v{};
            // All or nothing: six elements are required and the first four must be numbers, or
            // else `matriz` stays unset.
            bool completa = m.isArray() && m.getArrayNItems() == 6;
            for (int k = 0; completa && k < 4; ++k) {
                auto x = numero(resolver(pdf, m.getArrayItem(k)));
                completa = x && std::isfinite(*x);
                if (completa)
                    v[static_cast<size_t>(k)] = static_cast<float>(*x);
            }
            if (completa)
                r.matriz = v;
        }
        auto desc = descriptor(pdf, fuente);
        // /BaseFont comes first and the descriptor's name is the substitute. The guesses below use
        // the name without its subset prefix, so those six letters cannot affect them.
        if (auto n = nombre(fuente.getKey("/BaseFont")))
            r.nombre_pdf = *n;
        else if (desc)
            r.nombre_pdf = nombre(desc->getKey("/FontName")).value_or("");
        std::tie(r.nombre, r.subconjunto) = sin_prefijo(r.nombre_pdf);

        auto peso_nombre = peso_por_nombre(r.nombre);
        bool cursiva_nombre = cursiva_por_nombre(r.nombre);
        // In "Arial,It" the whole name has no hyphen, so the short form is recognised only by
        // testing the part after the comma by itself.
        if (auto coma = r.nombre.find(','); coma != std::string::npos)
            cursiva_nombre =
                cursiva_nombre || cursiva_por_nombre(std::string_view(r.nombre).substr(coma + 1));

        if (!desc) {
            r.peso = peso_nombre.value_or(400);
            r.cursiva = cursiva_nombre;
        } else {
            auto entrada = [&](const char *k) { return resolver(pdf, desc->getKey(k)); };
            if (auto f = texto_de(entrada("/FontFamily")))
                if (!std::all_of(f->begin(), f->end(), [](unsigned char c) {
                        return c == ' ' || (c >= '\t' && c <= '\r');
                    }))
                    r.familia = *f;
            uint32_t flags = 0;
            if (auto v = numero(entrada("/Flags")); v && *v > 0)
                flags = truncar<uint32_t>(*v);
            // 0x24 joins the symbolic bit (4) and the nonsymbolic bit (32). Flags of 4 count as
            // symbolic, while 36, which claims both, does not.
            r.simbolica = (flags & 0x24) == 4;
            auto peso = numero(entrada("/FontWeight"));
            // A stated weight in range beats the name, and the name beats the force-bold flag,
            // 0x40000.
            if (peso && *peso >= 100 && *peso <= 900)
                r.peso = truncar<uint16_t>(*peso);
            else
                r.peso = peso_nombre.value_or((flags & 0x40000) ? 700 : 400);
            auto angulo = numero(entrada("/ItalicAngle"));
            // The angle is negative for fonts that lean right, hence `abs`; half a degree or less
            // counts as upright.
            r.cursiva = cursiva_nombre || (flags & 64) || (angulo && std::abs(*angulo) > 0.5);
            r.incrustada = desc->hasKey("/FontFile") || desc->hasKey("/FontFile2") ||
                           desc->hasKey("/FontFile3");
            r.monoespaciada = flags & 1;
            // Flags of 0 may simply be missing, so `serifa` stays unknown and `Pedido::de` can
            // guess it from the names.
            if (flags != 0)
                r.serifa = (flags & 2) != 0;
        }
        // Done last so that it overrides the descriptor: the family and serif of a symbol font say
        // nothing useful about a replacement for text.
        if (es_simbolo(r.nombre)) {
            r.simbolica = true;
            r.familia.reset();
            r.serifa.reset();
        }
    } catch (...) {
        // A damaged object stops the reading; what was read stands.
    }
    return r;
}

std::optional<Anchos> Anchos::de(QPDF &pdf, QPDFObjectHandle fuente) {
    try {
        if (!fuente.isDictionary())
            return std::nullopt;
        if (es_nombre(fuente.getKey("/Subtype"), "/Type0"))
            return anchos_cid(pdf, fuente);
        return anchos_simples(pdf, fuente);
    } catch (...) {
        return std::nullopt;
    }
}

// Returns the total width and the number of codes read. A simple font gives nothing if one code
// falls outside its table, while a composite font uses its default width for codes without an
// entry.
std::optional<std::pair<float, uint32_t>> Anchos::avance(std::string_view codigos) const {
    if (auto s = std::get_if<Simple>(&v)) {
        float suma = 0;
        for (unsigned char b : codigos) {
            // The lower bound is tested first because the unsigned subtraction would wrap for a
            // smaller code.
            if (b < s->primer_codigo || b - s->primer_codigo >= s->anchos.size())
                return std::nullopt;
            // A mirrored Type 3 matrix has a negative scale; the absolute value keeps the advance
            // from changing sign with it.
            suma += std::abs(s->escala) * s->anchos[b - s->primer_codigo];
        }
        return std::pair{suma, static_cast<uint32_t>(codigos.size())};
    }
    const auto &c = std::get<Cid>(v);
    // Codes take two bytes here, so an odd length cannot be split into codes.
    if (codigos.size() % 2)
        return std::nullopt;
    float suma = 0;
    for (size_t i = 0; i < codigos.size(); i += 2) {
        uint32_t codigo = static_cast<unsigned char>(codigos[i]) << 8 |
                          static_cast<unsigned char>(codigos[i + 1]);
        auto e = c.anchos.find(codigo);
        suma += e != c.anchos.end() ? e->second : c.por_defecto;
    }
    return std::pair{suma, static_cast<uint32_t>(codigos.size() / 2)};
}

// A missing page is an error here, whereas `con_notdef` and `anchos_de_pagina` return an empty
// result for it.
std::map<std::string, InfoFuente> fuentes_de_pagina(QPDF &pdf, uint32_t pagina) {
    std::map<std::string, InfoFuente> r;
    if (!por_cada_fuente_de_pagina(pdf, pagina, [&](const std::string &clave, QPDFObjectHandle f) {
            r.emplace(clave, info_fuente(pdf, f));
        }))
        throw Error("página inexistente");
    return r;
}

// Gives the resource names of the fonts whose /Differences mention /.notdef. An /Encoding that is
// just a name has no such list, and its font is left out.
std::set<std::string> con_notdef(QPDF &pdf, uint32_t pagina) {
    std::set<std::string> r;
    por_cada_fuente_de_pagina(pdf, pagina, [&](const std::string &clave, QPDFObjectHandle f) {
        auto codificacion = dic(pdf, f, "/Encoding");
        if (!codificacion)
            return;
        auto diferencias = resolver(pdf, codificacion->getKey("/Differences"));
        if (!diferencias.isArray())
            return;
        for (auto &x : diferencias.aitems())
            if (x.isName() && x.getName() == "/.notdef") {
                r.insert(clave);
                // Leaves the callback, not the walk: one match is enough for this font and the
                // next one follows.
                return;
            }
    });
    return r;
}

std::map<std::string, Anchos> anchos_de_pagina(QPDF &pdf, uint32_t pagina) {
    std::map<std::string, Anchos> r;
    por_cada_fuente_de_pagina(pdf, pagina, [&](const std::string &clave, QPDFObjectHandle f) {
        // A font whose widths cannot be worked out has no entry in the map, which differs from an
        // entry with zero widths.
        if (auto a = Anchos::de(pdf, f))
            r.emplace(clave, std::move(*a));
    });
    return r;
}

std::optional<std::vector<EntradaNombre>> leer_tabla_name(std::string_view t) {
    auto u16 = [&](size_t i) {
        return static_cast<uint16_t>(static_cast<unsigned char>(t[i]) << 8 |
                                     static_cast<unsigned char>(t[i + 1]));
    };
    if (t.size() < 6)
        return std::nullopt;
    size_t cuenta = u16(2), cadenas = u16(4);
    // This check covers the fixed-size reads of the whole loop: a 6-byte header and 12 bytes for
    // each record.
    if (6 + 12 * cuenta > t.size())
        return std::nullopt;
    std::vector<EntradaNombre> r;
    r.reserve(cuenta);
    for (size_t i = 0; i < cuenta; ++i) {
        size_t p = 6 + 12 * i;
        // The values go into the fields in the order they are declared, which has to follow the
        // record's own: platform, encoding, language, name number.
        EntradaNombre e{u16(p), u16(p + 2), u16(p + 4), u16(p + 6), {}};
        // With strings starting at byte 78, an offset of 10 and a length of 8, the text takes
        // bytes 88 to 95 of the table.
        size_t largo = u16(p + 8), desde = cadenas + u16(p + 10);
        if (desde + largo > t.size())
            continue; // an entry pointing outside the table has no text
        e.bytes = std::string(t.substr(desde, largo));
        r.push_back(std::move(e));
    }
    return r;
}

// Returns the US English text (language 1033) if one can be decoded, or else the first decodable
// entry with that number.
std::optional<std::string> texto_nombre(const std::vector<EntradaNombre> &tabla, uint16_t id) {
    std::optional<std::string> primero;
    for (const auto &e : tabla) {
        if (e.id != id)
            continue;
        std::optional<std::string> texto;
        if (e.plataforma == 0 || (e.plataforma == 3 && e.codificacion <= 1))
            texto = utf16be_estricto(e.bytes);
        // Mac Roman agrees with UTF-8 only below 0x80, so entries with higher bytes are passed
        // over instead of being converted wrongly.
        if (!texto && e.plataforma == 1 && e.codificacion == 0 &&
            std::all_of(e.bytes.begin(), e.bytes.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            texto = e.bytes;
        if (!texto)
            continue;
        if (e.idioma == 1033)
            return texto;
        if (!primero)
            primero = std::move(texto);
    }
    return primero;
}

} // namespace plumara_core::fuentes
