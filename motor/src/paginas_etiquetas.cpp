/*
 * Reads the page label ranges of a PDF, turns them into the text shown for each page, and writes a
 * new set of ranges. Reading is lenient: damaged entries are skipped and unreadable labels count
 * as none. Writing is strict and rejects the whole request at the first bad range. Both directions
 * sort the ranges by first page with a stable sort, since the rule that the last range on a page
 * wins depends on their original order. Page indices count from 0 inside, while error messages
 * count from 1.
 */
#include "motor/paginas.h"

#include "motor/documento.h"
#include "motor/error.h"
#include "motor/numeros.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace plumara_core::paginas {

namespace {

constexpr const char *SIN_PAGINA_1 = "las etiquetas deben empezar en la página 1";

// Roman numerals and letter forms grow with the number (4000 -> "mmmm", 53 -> "aaa"). A crafted
// /St near 2^63 would make a single label exabytes long, so past this many repeated letters the
// number is written in decimal instead.
constexpr int64_t REPETICIONES_MAXIMAS = 100;

// Only etiquetar enforces this. A file being read may carry another style, which texto_numero
// shows as no number at all.
bool estilo_valido(char32_t c) {
    return c == U'D' || c == U'R' || c == U'r' || c == U'A' || c == U'a';
}

std::string a_utf8(char32_t c) {
    std::string s;
    unicode::anadir_utf8(s, c);
    return s;
}

// Changes ASCII letters only, so the decimal digits that letras may return pass through untouched.
std::string mayusculas(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// 1 -> a, 26 -> z, 27 -> aa, 53 -> aaa; below 1 counts as 1.
std::string letras(int64_t n) {
    // Counting from zero makes the division and remainder line up: 28 gives k = 27, so two letters
    // of index 1, "bb". The last number written in letters is 2600, a hundred times "z"; 2601
    // comes out in decimal.
    int64_t k = n >= 2 ? n - 1 : 0;
    int64_t veces = k / 26 + 1;
    if (veces > REPETICIONES_MAXIMAS)
        return std::to_string(n);
    return std::string(static_cast<size_t>(veces), static_cast<char>('a' + k % 26));
}

// Without a style the label is the prefix alone.
std::string texto_numero(std::optional<char32_t> estilo, int64_t n) {
    if (!estilo)
        return {};
    // The thousands become one "m" each, so n / 1000 predicts the length before romano builds the
    // string: 100999 is still Roman, 101000 is decimal.
    bool romano_largo = n / 1000 > REPETICIONES_MAXIMAS;
    switch (*estilo) {
    case U'D':
        return std::to_string(n);
    case U'R':
        return romano_largo ? std::to_string(n) : mayusculas(romano(n));
    case U'r':
        return romano_largo ? std::to_string(n) : romano(n);
    case U'A':
        return mayusculas(letras(n));
    case U'a':
        return letras(n);
    default:
        return {};
    }
}

// For a range from index 10 with prefix "A-", style D and start 5, the page at index 12 gets
// "A-7". The page must not come before r.desde, or the unsigned subtraction would wrap; etiquetas
// ensures this.
std::string etiqueta(const RangoEtiqueta &r, uint64_t pagina) {
    // Page indices stay far below 2^63; only a start near the top can overflow.
    const int64_t mayor = std::numeric_limits<int64_t>::max();
    auto desplazamiento = static_cast<int64_t>(pagina - r.desde);
    // The limit is tested by subtraction, as the sum itself could overflow. A start of zero or
    // less cannot overflow when a non-negative offset is added, and mayor - r.inicio would
    // overflow for a negative one, hence the first condition.
    int64_t n =
        r.inicio > 0 && desplazamiento > mayor - r.inicio ? mayor : r.inicio + desplazamiento;
    return r.prefijo + texto_numero(r.estilo, n);
}

size_t contar_paginas(QPDF &q) {
    try {
        return q.getAllPages().size();
    } catch (const std::exception &e) {
        throw Error(e.what()).contexto("no se pudo leer el árbol de páginas");
    }
}

// A number as single precision, as other readers of label trees take it.
std::optional<float> numero(QPDFObjectHandle o) {
    // Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
    if (o.isInteger())
        return static_cast<float>(o.getIntValue());
    if (o.isReal())
        return static_cast<float>(o.getNumericValue());
    return std::nullopt;
}

// Returns nothing when the key is not a number or the value is not a dictionary. A missing or
// non-numeric /St means the numbering starts at 1.
std::optional<RangoEtiqueta> leer_rango(QPDFObjectHandle clave, QPDFObjectHandle valor) {
    auto desde = numero(clave);
    if (!desde || !valor.isDictionary())
        return std::nullopt;
    RangoEtiqueta r;
    r.desde = truncar<uint64_t>(*desde);
    // /S and /P count only when stored directly.
    auto s = valor.getKey("/S");
    // getName includes the leading slash, so the style is the character at position 1 and the size
    // test rules out an empty name. The cast to unsigned char keeps bytes above 127 from turning
    // into huge char32_t values.
    if (!s.isIndirect() && s.isName() && s.getName().size() > 1)
        r.estilo = static_cast<unsigned char>(s.getName()[1]);
    auto p = valor.getKey("/P");
    if (!p.isIndirect())
        r.prefijo = documento::leer_cadena(p).value_or("");
    auto st = numero(valor.getKey("/St"));
    r.inicio = st ? truncar<int64_t>(*st) : 1;
    return r;
}

QPDFObjectHandle diccionario_etiqueta(const RangoEtiqueta &r) {
    auto d = QPDFObjectHandle::newDictionary();
    if (r.estilo)
        d.replaceKey("/S", QPDFObjectHandle::newName("/" + a_utf8(*r.estilo)));
    if (!r.prefijo.empty())
        d.replaceKey("/P", documento::cadena(r.prefijo));
    // An absent /St is read back as 1, so that start need not be written. Starts below 1 are
    // raised to 1.
    if (r.inicio != 1)
        d.replaceKey("/St", QPDFObjectHandle::newInteger(std::max<int64_t>(r.inicio, 1)));
    return d;
}

} // namespace

// Takes the largest value that still fits, again and again, so PARES must stay in descending order
// with the subtractive pairs included. 1994 gives "m", then "cm", "xc" and "iv": "mcmxciv". Zero
// and negative numbers give an empty string. The length grows with n, so callers must bound it
// first, as texto_numero does.
std::string romano(int64_t n) {
    static constexpr std::array<std::pair<int64_t, const char *>, 12> PARES = {{{900, "cm"},
                                                                                {500, "d"},
                                                                                {400, "cd"},
                                                                                {100, "c"},
                                                                                {90, "xc"},
                                                                                {50, "l"},
                                                                                {40, "xl"},
                                                                                {10, "x"},
                                                                                {9, "ix"},
                                                                                {5, "v"},
                                                                                {4, "iv"},
                                                                                {1, "i"}}};
    if (n <= 0)
        return {};
    std::string r(static_cast<size_t>(n / 1000), 'm');
    n %= 1000;
    for (const auto &[valor, letras] : PARES)
        for (; n >= valor; n -= valor)
            r += letras;
    return r;
}

// Returns the ranges sorted by first page, or an empty list when the catalogue has no label
// dictionary or that dictionary has no /Nums array.
std::vector<RangoEtiqueta> leer_etiquetas(QPDF &pdf) {
    std::vector<RangoEtiqueta> rangos;
    auto raiz = pdf.getRoot().getKey("/PageLabels");
    if (!raiz.isDictionary())
        return rangos;
    auto nums = raiz.getKey("/Nums");
    if (!nums.isArray())
        return rangos;
    int total = nums.getArrayNItems();
    // The array alternates first page and label dictionary; a last key without a value is ignored.
    for (int i = 0; i + 1 < total; i += 2) {
        try {
            if (auto r = leer_rango(nums.getArrayItem(i), nums.getArrayItem(i + 1)))
                rangos.push_back(std::move(*r));
        } catch (const std::exception &) {
            // A damaged entry is skipped like a malformed one.
        }
    }
    std::stable_sort(rangos.begin(), rangos.end(),
                     [](const auto &a, const auto &b) { return a.desde < b.desde; });
    return rangos;
}

// An empty result means the document has no usable labels. Otherwise there is one entry per page,
// left unset for pages before the first range. A page tree that cannot be counted still throws.
std::vector<std::optional<std::string>> etiquetas(QPDF &pdf) {
    std::vector<RangoEtiqueta> rangos;
    try {
        rangos = leer_etiquetas(pdf);
    } catch (const std::exception &) {
        // Labels that cannot be read at all are simply absent.
    }
    if (rangos.empty())
        return {};
    size_t n = contar_paginas(pdf);
    std::vector<std::optional<std::string>> r(n);
    // Points into rangos, which must not change during the loop. Both lists advance together, so
    // each range is visited at most once.
    const RangoEtiqueta *actual = nullptr;
    size_t siguiente = 0;
    for (size_t i = 0; i < n; ++i) {
        // Among ranges with the same first page the last one covers it.
        while (siguiente < rangos.size() && rangos[siguiente].desde <= i)
            actual = &rangos[siguiente++];
        if (actual)
            r[i] = etiqueta(*actual, i);
    }
    return r;
}

std::vector<InfoPagina> info(std::span<const uint8_t> bytes) {
    auto pdf = cargar_para_modificar(bytes);
    auto lista = etiquetas(pdf.qpdf());
    // With no labels the pages are counted separately, so that the caller still gets one entry per
    // page.
    std::vector<InfoPagina> r(lista.empty() ? contar_paginas(pdf.qpdf()) : lista.size());
    for (size_t i = 0; i < lista.size(); ++i)
        r[i].etiqueta = std::move(lista[i]);
    return r;
}

// Replaces the document's labels as a whole. The catalogue is touched only after every range has
// passed its checks, so a bad one leaves no partial result.
std::vector<uint8_t> etiquetar(std::span<const uint8_t> bytes,
                               std::span<const RangoEtiqueta> rangos) {
    auto pdf = cargar_para_modificar(bytes);
    QPDF &q = pdf.qpdf();
    uint64_t n = contar_paginas(q);
    std::vector<RangoEtiqueta> orden(rangos.begin(), rangos.end());
    std::stable_sort(orden.begin(), orden.end(),
                     [](const auto &a, const auto &b) { return a.desde < b.desde; });
    if (orden.empty() || orden.front().desde != 0)
        throw Error(SIN_PAGINA_1);
    auto nums = QPDFObjectHandle::newArray();
    for (size_t k = 0; k < orden.size(); ++k) {
        const auto &r = orden[k];
        // Adding one to UINT64_MAX would wrap to 0, so the message spells out that page number.
        if (r.desde >= n)
            throw Error(formatear(
                "la página {} no existe (el documento tiene {})",
                r.desde == UINT64_MAX ? "18446744073709551616" : std::to_string(r.desde + 1), n));
        // Checked before duplicates are skipped, so a bad style is an error even in a range that
        // would be dropped.
        if (r.estilo && !estilo_valido(*r.estilo))
            throw Error(formatear("el estilo de numeración «{}» no es válido: usa D, R, r, A o a",
                                  a_utf8(*r.estilo)));
        // Of several ranges on one page only the last one given is kept.
        if (k + 1 < orden.size() && orden[k + 1].desde == r.desde)
            continue;
        // The sort and the skipping of duplicates leave the keys strictly ascending, the order a
        // PDF number tree requires.
        nums.appendItem(QPDFObjectHandle::newInteger(static_cast<long long>(r.desde)));
        nums.appendItem(diccionario_etiqueta(r));
    }
    auto arbol = QPDFObjectHandle::newDictionary();
    arbol.replaceKey("/Nums", nums);
    try {
        q.getRoot().replaceKey("/PageLabels", arbol);
    } catch (const std::exception &e) {
        throw Error(e.what()).contexto("no se pudo leer el catálogo del documento");
    }
    // The document is moved away here, so q must not be used afterwards.
    return guardar_objetos(std::move(pdf));
}

} // namespace plumara_core::paginas
