// The text of Type 3 fonts without /ToUnicode read from the glyph names of their /Differences,
// as other readers do: PDFium gives such codes as spaces or as other characters.

#include "convertir/modelo.h"
#include "fuentes.h"
#include "unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <qpdf/QPDF.hh>

namespace plumara_core::modelo {

namespace {

// Builds, for one page, a table from font resource name and character code to text. glifos_tipo3
// walks the page's fonts and their encoding arrays and hands each glyph name to texto_de_glifo,
// which tries a fixed list, then hexadecimal names through hexadecimal, then accented letters
// through acentuada. A name that none of them can read gives no entry, so a caller must expect
// gaps among the codes of a font.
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
    // Zero, values past the end of Unicode and surrogates are not characters. Six digits at most
    // keep `v` within 24 bits, so the sum cannot overflow.
    if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return std::nullopt;
    return char32_t(v);
}

// Base letter and accent names ("eacute", "Udieresis"), composed.
std::optional<std::u32string> acentuada(std::string_view n) {
    // The second values are combining marks, which follow their base letter.
    static const std::pair<std::string_view, char32_t> ACENTOS[] = {
        {"acute", 0x301},  {"grave", 0x300}, {"circumflex", 0x302}, {"tilde", 0x303},
        {"dieresis", 0x308}, {"ring", 0x30A}, {"cedilla", 0x327},   {"caron", 0x30C}};
    if (n.size() < 2 || !std::isalpha(static_cast<unsigned char>(n[0])))
        return std::nullopt;
    // "eacute" splits into "e" and "acute", giving U+0065 U+0301, which normalizes to U+00E9.
    for (auto [nombre, marca] : ACENTOS)
        if (n.substr(1) == nombre) {
            UErrorCode e = U_ZERO_ERROR;
            const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(e);
            if (U_FAILURE(e))
                return std::nullopt;
            icu::UnicodeString u;
            u.append(UChar32(n[0])).append(UChar32(marca));
            icu::UnicodeString v = nfc->normalize(u, e);
            // A pair with no single composed character, such as "qacute", stays two characters
            // long and is refused.
            if (U_FAILURE(e) || v.countChar32() != 1)
                return std::nullopt;
            return std::u32string(1, char32_t(v.char32At(0)));
        }
    return std::nullopt;
}

} // namespace

std::optional<std::u32string> texto_de_glifo(std::string_view nombre) {
    // A suffix after a period names a variant, so "a.alt" reads as "a". A period in first place is
    // kept, so ".notdef" is not cut down to an empty name.
    if (auto punto = nombre.find('.'); punto != std::string_view::npos && punto > 0)
        nombre = nombre.substr(0, punto);
    if (nombre.size() == 1 && std::isalnum(static_cast<unsigned char>(nombre[0])))
        return std::u32string(1, char32_t(nombre[0]));
    // Keys and values are views of string literals, which last as long as the program. Ligatures
    // give their separate letters, so one code can yield up to three characters.
    static const std::map<std::string_view, std::u32string_view> NOMBRES = {
        {"space", U" "},        {"exclam", U"!"},        {"quotedbl", U"\""},
        {"numbersign", U"#"},   {"dollar", U"$"},        {"percent", U"%"},
        {"ampersand", U"&"},    {"quotesingle", U"'"},   {"quoteright", U"\u2019"},
        {"parenleft", U"("},    {"parenright", U")"},    {"asterisk", U"*"},
        {"plus", U"+"},         {"comma", U","},         {"hyphen", U"-"},
        {"period", U"."},       {"slash", U"/"},         {"zero", U"0"},
        {"one", U"1"},          {"two", U"2"},           {"three", U"3"},
        {"four", U"4"},         {"five", U"5"},          {"six", U"6"},
        {"seven", U"7"},        {"eight", U"8"},         {"nine", U"9"},
        {"colon", U":"},        {"semicolon", U";"},     {"less", U"<"},
        {"equal", U"="},        {"greater", U">"},       {"question", U"?"},
        {"at", U"@"},           {"bracketleft", U"["},   {"backslash", U"\\"},
        {"bracketright", U"]"}, {"underscore", U"_"},    {"quoteleft", U"\u2018"},
        {"braceleft", U"{"},    {"bar", U"|"},           {"braceright", U"}"},
        {"endash", U"\u2013"},  {"emdash", U"\u2014"},   {"bullet", U"\u2022"},
        {"quotedblleft", U"\u201C"}, {"quotedblright", U"\u201D"}, {"germandbls", U"\u00DF"},
        {"fi", U"fi"},          {"fl", U"fl"},           {"ff", U"ff"},
        {"ffi", U"ffi"},        {"ffl", U"ffl"},         {"ae", U"\u00E6"},
        {"AE", U"\u00C6"},      {"oe", U"\u0153"},       {"OE", U"\u0152"},
        {"oslash", U"\u00F8"},  {"Oslash", U"\u00D8"},   {"dotlessi", U"\u0131"}};
    if (auto it = NOMBRES.find(nombre); it != NOMBRES.end())
        return std::u32string(it->second);
    // Groups of four digits, one character each: "uni00410042" gives "AB". One bad group discards
    // the whole name and not just its own character.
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
    // "u1F600" gives one character. A name whose rest is not hexadecimal goes on to the accents,
    // which is how "ugrave" still finds its letter.
    if (nombre.size() >= 5 && nombre.size() <= 7 && nombre[0] == 'u')
        if (auto c = hexadecimal(nombre.substr(1)))
            return std::u32string(1, *c);
    return acentuada(nombre);
}

GlifosTipo3 glifos_tipo3(QPDF &pdf, uint32_t pagina) {
    GlifosTipo3 r;
    // An exception ends the walk, but the fonts already finished stay in `r`, so the result may be
    // partial or empty.
    try {
        const auto &todas = pdf.getAllPages();
        // Pages count from 1; zero or a number past the last page gives an empty table.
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
            // An encoding given as a plain name has no array of differences to read.
            if (!codificacion.isDictionary())
                continue;
            auto diferencias = fuentes::resolver(pdf, codificacion.getKey("/Differences"));
            if (!diferencias.isArray())
                continue;
            std::map<uint8_t, std::u32string> textos;
            // -1 means that no starting code is known. In [65 /A /B 97 /a] the names take codes
            // 65, 66 and 97.
            int64_t codigo = -1;
            // Caps the work on very long arrays.
            int n = std::min(diferencias.getArrayNItems(), 4096);
            for (int i = 0; i < n; ++i) {
                auto e = diferencias.getArrayItem(i);
                if (e.isInteger()) {
                    codigo = e.getIntValue();
                } else if (e.isName() && codigo >= 0 && codigo <= 255) {
                    // The name comes with its slash, removed here. An unreadable name stores
                    // nothing, yet the code still advances so that later names keep their places.
                    if (auto t = texto_de_glifo(e.getName().substr(1)))
                        textos[uint8_t(codigo)] = *t;
                    ++codigo;
                } else {
                    // Any other item, or a name outside 0 to 255, leaves later names without a
                    // code until the next integer.
                    codigo = -1;
                }
            }
            // Fonts without a readable name are left out, and the key loses its slash.
            if (!textos.empty())
                r[clave.substr(1)] = std::move(textos);
        }
    } catch (const std::exception &) {
    }
    return r;
}

} // namespace plumara_core::modelo
