/*
 * Converts PDF byte strings to UTF-8 and back, formats times as PDF dates and escapes text for
 * XML. Reading picks the encoding from the leading bytes, while writing uses plain bytes for ASCII
 * and marked UTF-16 for the rest. Dates come from integer arithmetic alone, so neither the
 * system's calendar functions nor its time zone affect them.
 */
#include "motor/documento.h"

#include "motor/unicode.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace plumara_core::documento {

namespace {

// PDFDocEncoding where it differs from ISO 8859-1 (ISO 32000-2, table D.2). Bytes the table leaves
// undefined keep their own code point.
constexpr std::array<char16_t, 8> PDFDOC_18_1F = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                                  0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char16_t, 33> PDFDOC_80_A0 = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};

// Each table is indexed from the start of its range: 0xA0 - 0x80 = 32 picks the last entry, the
// euro sign.
char32_t pdfdoc(unsigned char b) {
    if (b >= 0x18 && b <= 0x1F)
        return PDFDOC_18_1F[b - 0x18];
    if (b >= 0x80 && b <= 0xA0)
        return PDFDOC_80_A0[b - 0x80];
    return b;
}

} // namespace

std::optional<std::string> leer_cadena(QPDFObjectHandle obj) {
    if (!obj.isString())
        return std::nullopt;
    std::string b = obj.getStringValue();
    // The casts matter where char is signed: 0xFE would then be negative and never match.
    if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFE &&
        static_cast<unsigned char>(b[1]) == 0xFF)
        return unicode::utf16be_a_utf8(std::string_view(b).substr(2));
    if (b.size() >= 3 && b.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return unicode::u32_a_utf8(unicode::utf8_a_u32(std::string_view(b).substr(3)));
    std::string r;
    // Only a lower bound, since byte 0x80 becomes U+2022, which takes three bytes in UTF-8.
    r.reserve(b.size());
    for (unsigned char c : b)
        unicode::anadir_utf8(r, pdfdoc(c));
    return r;
}

QPDFObjectHandle cadena(const std::string &texto) {
    // Stays true for the empty text, which is therefore written without a mark.
    bool ascii = true;
    for (unsigned char c : texto)
        ascii = ascii && c < 0x80;
    if (ascii)
        return QPDFObjectHandle::newString(texto);
    std::string b = "\xFE\xFF";
    // High byte first: "é" is stored as FE FF 00 E9.
    for (char16_t u : unicode::utf8_a_utf16(texto)) {
        b += static_cast<char>(u >> 8);
        b += static_cast<char>(u & 0xFF);
    }
    return QPDFObjectHandle::newString(b);
}

std::string fecha_pdf(std::chrono::system_clock::time_point t) {
    int64_t s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    // Keeps the divisions below on non-negative numbers, where truncating equals rounding down.
    if (s < 0)
        s = 0;
    int64_t dias = s / 86400, resto = s % 86400;
    // Days to civil date, counting 400-year eras from 0000-03-01.
    int64_t z = dias + 719468;
    int64_t era = z / 146097;
    int64_t de = z - era * 146097;
    // Day 0 gives z = 719468, era 4 and de 135080, so ae is 369 and da 306. Then mp is 10, dia 1
    // and mes 1, and the year is 369 + 1600 + 1 = 1970.
    int64_t ae = (de - de / 1460 + de / 36524 - de / 146096) / 365;
    int64_t da = de - (365 * ae + ae / 4 - ae / 100);
    // Months count from March, which puts the leap day at the end of the year; January and
    // February belong to the next civil year, hence the 1 added below.
    int64_t mp = (5 * da + 2) / 153;
    int64_t dia = da - (153 * mp + 2) / 5 + 1;
    int64_t mes = mp < 10 ? mp + 3 : mp - 9;
    int64_t anio = ae + era * 400 + (mes <= 2 ? 1 : 0);
    char b[64];
    std::snprintf(b, sizeof b, "D:%04lld%02lld%02lld%02lld%02lld%02lldZ",
                  static_cast<long long>(anio), static_cast<long long>(mes),
                  static_cast<long long>(dia), static_cast<long long>(resto / 3600),
                  static_cast<long long>(resto / 60 % 60), static_cast<long long>(resto % 60));
    return b;
}

std::string fecha_pdf_ahora() {
    return fecha_pdf(std::chrono::system_clock::now());
}

std::string xml_escape(const std::string &texto) {
    std::string r;
    r.reserve(texto.size());
    for (char32_t c : unicode::utf8_a_u32(texto)) {
        switch (c) {
        case '&':
            r += "&amp;";
            break;
        case '<':
            r += "&lt;";
            break;
        case '>':
            r += "&gt;";
            break;
        case '"':
            r += "&quot;";
            break;
        default:
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF)
                break;
            unicode::anadir_utf8(r, c);
        }
    }
    return r;
}

} // namespace plumara_core::documento
