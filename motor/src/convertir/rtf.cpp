/*
 * Writes a layout model as a single RTF string. The body is built first, because font and colour
 * numbers are handed out by a shared context while paragraphs, tables and images are being
 * written. The font and colour tables are then printed from that context and the body is appended
 * after them, so body text produced later than the tables would refer to entries that are not
 * listed. Run text and font names pass through one escaping function, and positions in points
 * become twips on the way out.
 */
#include "motor/convertir/rtf.h"

#include "motor/convertir/docx.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plumara_core::rtf {

using namespace modelo;

namespace {

std::string n(int64_t v) {
    return std::to_string(v);
}
int64_t tw(double v) {
    return docx::twips(v);
}

// Font-table names end at ";": it and control characters are left out.
std::string nombre_tabla(const std::string &s) {
    std::string r;
    // Bytes from 0x80 up are kept, so UTF-8 sequences stay whole for the escaping that follows.
    for (char c : s)
        if (c != ';' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            r += c;
    return r;
}

// State shared by the body writers. Positions in the two lists are the numbers written in the RTF,
// so entries may be appended but not reordered or removed.
struct Ctx {
    const Documento &d;
    std::vector<std::string> fuentes;
    std::vector<Color> colores;

    size_t fuente(const std::string &f) {
        auto it = std::find(fuentes.begin(), fuentes.end(), f);
        if (it != fuentes.end())
            return size_t(it - fuentes.begin());
        fuentes.push_back(f);
        return fuentes.size() - 1;
    }
    // Numbers start at 1 because the colour table opens with an empty entry 0, the automatic
    // colour. The first colour stored is therefore \cf1.
    size_t color(const Color &c) {
        auto it = std::find(colores.begin(), colores.end(), c);
        if (it != colores.end())
            return size_t(it - colores.begin()) + 1;
        colores.push_back(c);
        return colores.size();
    }

    // Each run is a group of its own, so its bold, italic, font and colour end at the closing
    // brace. \fs counts half points: a 10.5 point run gives \fs21.
    std::string tramos(const std::vector<Tramo> &ts) {
        std::string r;
        for (const auto &t : ts)
            r += "{\\f" + n(int64_t(fuente(t.fuente))) + "\\fs" + n(redondear(double(t.tam) * 2)) +
                 "\\cf" + n(int64_t(color(t.color))) + (t.negrita ? "\\b" : "") +
                 (t.cursiva ? "\\i" : "") + " " + texto(t.texto) + "}";
        return r;
    }

    // Indents are measured from cero. In a cell the indents, the space before and the closing \par
    // are left out, since the table code puts \par between paragraphs and ends the last one with
    // \cell.
    std::string parrafo(const Parrafo &p, float cero, bool celda, bool salto) {
        std::string r = "\\pard\\plain";
        if (celda)
            r += "\\intbl";
        if (salto)
            r += "\\pagebb";
        // RTF outline levels start at 0, so a level 1 heading becomes \outlinelevel0.
        if (p.titulo)
            r += "\\outlinelevel" + n(*p.titulo - 1) + "\\keepn";
        static const char *AL[] = {"\\ql", "\\qj", "\\qc", "\\qr"};
        r += AL[std::min<uint8_t>(p.alineacion, 3)];
        if (!celda) {
            // A centred or right-aligned paragraph without a marker gets no left indent, which
            // would narrow the line and shift its centre.
            int64_t izq = !p.marca && (p.alineacion == 2 || p.alineacion == 3)
                              ? 0
                              : tw(double(p.izquierda) - double(cero));
            r += "\\li" + n(izq) + "\\fi" + n(tw(p.sangria)) + "\\sb" + n(tw(p.espacio_antes));
            // The marker is followed by a tab; a stop at the left indent lines up the first line's
            // text with the lines below it.
            if (p.marca)
                r += "\\tx" + n(izq);
        }
        // A negative \sl sets an exact line height. One-line headings keep automatic height.
        if (!(p.titulo && p.lineas < 2))
            r += "\\sl-" + n(tw(p.interlineado)) + "\\slmult0";
        r += " ";
        if (p.marca && !p.tramos.empty()) {
            // The marker takes font, size and colour from the first run but not its bold or
            // italic. A marker that is neither ordered nor textual is drawn as a bullet; otherwise
            // its own text is used.
            Tramo m = p.tramos.front();
            m.negrita = m.cursiva = false;
            m.texto =
                (!p.marca->ordenada && !p.marca->textual ? std::string("\u2022") : p.marca->texto) +
                "\t";
            r += tramos({m});
        }
        r += tramos(p.tramos);
        if (!celda)
            r += "\\par\n";
        return r;
    }

    std::string linea_fija(const LineaFija &l, double ancho) {
        std::string r = "\\pard\\plain\\tqc\\tx" + n(tw(ancho * 0.5)) + "\\tqr\\tx" + n(tw(ancho)) +
                        " " + tramos(l.izquierda);
        // The first tab is written even when only the right part has text; without it that part
        // would land on the centre stop.
        if (!l.centro.empty() || !l.derecha.empty())
            r += "\\tab " + tramos(l.centro);
        if (!l.derecha.empty())
            r += "\\tab " + tramos(l.derecha);
        return r + "\\par\n";
    }
};

} // namespace

// Control characters other than tab and newline, and codes 0x7F to 0x9F, are dropped. The page
// markers are tested before the general ranges, so they become fields whatever their code.
std::string texto(std::string_view s) {
    std::string r;
    for (char32_t c : unicode::utf8_a_u32(s)) {
        if (c == U'\\' || c == U'{' || c == U'}') {
            r += '\\';
            r += char(c);
        } else if (c == U'\t') {
            r += "\\tab ";
        } else if (c == U'\n') {
            r += "\\line ";
        } else if (c == PAGINA_ACTUAL) {
            r += "{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}";
        } else if (c == TOTAL_PAGINAS) {
            r += "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 1}}";
        } else if (c >= 0x20 && c <= 0x7E) {
            r += char(c);
        } else if (c >= 0xA0) {
            std::string u;
            unicode::anadir_utf8(u, c);
            for (char16_t k : unicode::utf8_a_utf16(u))
                r += "\\u" + n(int16_t(k)) + "?";
        }
    }
    return r;
}

std::string escribir(const Documento &d) {
    // The document's main family is stored first, so it is font 0, the one \deff0 names.
    Ctx c{d, {d.familia}, {}};
    // The first page sets the paper size for the whole document; without pages it is A4 in points.
    float ancho = d.paginas.empty() ? 595 : d.paginas.front().ancho;
    float alto = d.paginas.empty() ? 842 : d.paginas.front().alto;
    double texto_w = double(ancho) - d.margenes[0] - d.margenes[2];
    std::string cuerpo;
    if (!d.cabecera.empty()) {
        cuerpo += "{\\header ";
        for (const auto &l : d.cabecera)
            cuerpo += c.linea_fija(l, texto_w);
        cuerpo += "}\n";
    }
    if (!d.pie.empty()) {
        cuerpo += "{\\footer ";
        for (const auto &l : d.pie)
            cuerpo += c.linea_fija(l, texto_w);
        cuerpo += "}\n";
    }
    for (size_t ip = 0; ip < d.paginas.size(); ++ip) {
        const auto &pg = d.paginas[ip];
        // The page break is carried by the first block of a page after the first, and is cleared
        // once that block is written.
        bool salto = ip > 0;
        if (ip > 0 && pg.bloques.empty())
            cuerpo += "\\pard\\plain\\pagebb\\par\n";
        for (const auto &b : pg.bloques) {
            if (auto *p = std::get_if<Parrafo>(&b)) {
                cuerpo += c.parrafo(*p, d.margenes[0], false, salto);
            } else if (auto *t = std::get_if<Tabla>(&b)) {
                // A table row cannot carry \pagebb, so a paragraph one point high goes before the
                // table to hold the break.
                if (salto)
                    cuerpo += "\\pard\\plain\\pagebb\\sl-20\\slmult0 {\\fs2 }\\par\n";
                int64_t izq = tw(double(t->caja[0]) - d.margenes[0]);
                for (const auto &f : t->filas) {
                    // A positive \trrh is a minimum, so the row can still grow to fit its text.
                    cuerpo += "\\trowd\\trgaph57\\trleft" + n(izq) + "\\trrh" +
                              n(tw(double(f.alto) * 0.9));
                    // \cellx is the right edge of a cell, not its width, so widths add up from the
                    // table's left: 100 and 50 points starting at 0 give 2000 and 3000.
                    int64_t borde = izq;
                    for (const auto &ce : f.celdas) {
                        double w = 0;
                        for (size_t k = ce.columna;
                             k < std::min<size_t>(size_t(ce.columna) + ce.span, t->anchos.size());
                             ++k)
                            w += t->anchos[k];
                        borde += tw(w);
                        if (t->bordes)
                            cuerpo +=
                                "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs"
                                "\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
                        if (ce.fondo)
                            cuerpo += "\\clcbpat" + n(int64_t(c.color(*ce.fondo)));
                        cuerpo += "\\clvertalc\\cellx" + n(borde);
                    }
                    cuerpo += "\n";
                    for (const auto &ce : f.celdas) {
                        if (ce.parrafos.empty())
                            cuerpo += "\\pard\\plain\\intbl ";
                        for (size_t k = 0; k < ce.parrafos.size(); ++k) {
                            // \par only separates paragraphs; the last one is closed by \cell.
                            if (k)
                                cuerpo += "\\par ";
                            cuerpo += c.parrafo(ce.parrafos[k], 0, true, false);
                        }
                        cuerpo += "\\cell\n";
                    }
                    cuerpo += "\\row\n";
                }
                cuerpo += "\\pard\\plain\n";
            } else if (auto *im = std::get_if<Imagen>(&b)) {
                double w = double(im->caja[2]) - im->caja[0], h = double(im->caja[3]) - im->caja[1];
                // An image wider than the text area shrinks in proportion: 600 by 300 in a width
                // of 450 becomes 450 by 225.
                if (w > texto_w && w > 0) {
                    h *= texto_w / w;
                    w = texto_w;
                }
                // Keeps the image inside the text area: one 200 wide at offset 400 in a width of
                // 450 moves back to 250.
                double x = std::min(std::max(0.0, double(im->caja[0]) - d.margenes[0]),
                                    std::max(0.0, texto_w - w));
                cuerpo += std::string("\\pard\\plain") + (salto ? "\\pagebb" : "") + "\\li" +
                          n(tw(x)) + "\\sb" + n(tw(im->espacio_antes)) + " {\\pict" +
                          (im->jpeg ? "\\jpegblip" : "\\pngblip") + "\\picw" + n(im->ancho_px) +
                          "\\pich" + n(im->alto_px) + "\\picwgoal" + n(tw(w)) + "\\pichgoal" +
                          n(tw(h)) + "\n";
                static const char *H = "0123456789abcdef";
                for (size_t i = 0; i < im->datos.size(); ++i) {
                    if (i && i % 64 == 0)
                        cuerpo += '\n';
                    cuerpo += H[im->datos[i] >> 4];
                    cuerpo += H[im->datos[i] & 15];
                }
                cuerpo += "}\\par\n";
            } else if (auto *co = std::get_if<Columnas>(&b)) {
                // Column count belongs to a section, so the block gets its own, without a page
                // break, and a one-column section follows it.
                cuerpo += "\\sect\\sectd\\sbknone\\cols" + n(co->columnas) + "\\colsx" +
                          n(tw(co->separacion)) + "\n";
                for (size_t k = 0; k < co->parrafos.size(); ++k) {
                    Parrafo p = co->parrafos[k];
                    if (k == 0)
                        p.espacio_antes = co->espacio_antes;
                    // Indents count from the left edge of the column block, not from the page
                    // margin.
                    cuerpo += c.parrafo(p, co->caja[0], false, k == 0 && salto);
                }
                cuerpo += "\\sect\\sectd\\sbknone\\cols1\n";
            }
            salto = false;
        }
    }
    std::string r = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (size_t i = 0; i < c.fuentes.size(); ++i) {
        const auto &f = c.fuentes[i];
        // Monospaced names are tested first, so "DejaVu Sans Mono" is \fmodern and not \fswiss.
        const char *fam =
            f.find("Courier") != std::string::npos || f.find("Mono") != std::string::npos
                ? "\\fmodern"
            : f.find("Arial") != std::string::npos || f.find("Sans") != std::string::npos ||
                    f.find("Helvetica") != std::string::npos
                ? "\\fswiss"
                : "\\froman";
        r += "{\\f" + n(int64_t(i)) + fam + "\\fcharset0 " + texto(nombre_tabla(f)) + ";}";
    }
    r += "}\n{\\colortbl;";
    for (const auto &k : c.colores)
        r += "\\red" + n(k[0]) + "\\green" + n(k[1]) + "\\blue" + n(k[2]) + ";";
    r += "}\n{\\*\\generator Plumara;}\n";
    if (d.titulo)
        r += "{\\info{\\title " + texto(*d.titulo) + "}}\n";
    // Margins are stored as left, top, right, bottom.
    r += "\\paperw" + n(tw(ancho)) + "\\paperh" + n(tw(alto)) + "\\margl" + n(tw(d.margenes[0])) +
         "\\margr" + n(tw(d.margenes[2])) + "\\margt" + n(tw(d.margenes[1])) + "\\margb" +
         n(tw(d.margenes[3])) + (ancho > alto ? "\\landscape" : "") + "\\deflang3082\\fs" +
         n(redondear(double(d.tam) * 2)) + "\n";
    return r + cuerpo + "}";
}

} // namespace plumara_core::rtf
