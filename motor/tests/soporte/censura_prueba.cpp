/*
 * Builds text fragments for hand-written PDFs, a font dictionary and hexadecimal strings.
 */
#include "censura_prueba.h"

namespace prueba {

std::string courier() {
    std::string w;
    for (int i = 32; i <= 126; ++i)
        w += " 600";
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 32 /LastChar 126 "
           "/Widths [" +
           w + " ] /Encoding /WinAnsiEncoding >>";
}

std::string hex(const std::string &bytes) {
    static const char *d = "0123456789ABCDEF";
    std::string r;
    // `unsigned char` keeps the index within 0 to 15 for bytes above 127: byte E9 gives "E9".
    for (unsigned char c : bytes) {
        r += d[c >> 4];
        r += d[c & 15];
    }
    return r;
}

} // namespace prueba
