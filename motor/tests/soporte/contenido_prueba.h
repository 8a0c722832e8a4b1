#pragma once

// Fixtures for the content and text-analysis tests: pages with hand-written content streams and
// paragraphs set by pango-view.

#include "soporte.h"

#include <string>
#include <vector>

namespace prueba {

// One page: its content streams (compressed or not). Its resources hold the fonts /F1 Helvetica,
// /F2 Times-Bold and /F3 Helvetica-Bold, the image /Im1 (2×2 grey), the form /Fm1 (a filled
// square), the form /Tx1 (the text "Forma") and the shading /Sh1.
struct Hoja {
    std::vector<std::string> flujos;
    bool comprimir = false;
};
Bytes pdf_con_contenido(const std::vector<Hoja> &hojas, double ancho = 300, double alto = 300);

// `texto` set by pango-view into a PDF with its options (such as "--justify", "--width=300");
// the font defaults to Liberation Serif 12.
Bytes pdf_pango(const std::string &texto, const std::vector<std::string> &opciones);

// One page whose lines (from the top, 14 points apart, at 10 points) are written with /F1, a
// two-byte font (Type0, Identity-H) that is not embedded and has no /ToUnicode: each code is the
// character's own value, which readers take as the text. With `incrustada` the font program
// (Liberation Sans) is in the file, still without /ToUnicode.
Bytes pdf_dos_bytes(const std::vector<std::string> &lineas, bool incrustada = false);

} // namespace prueba
