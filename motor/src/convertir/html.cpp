/*
 * Builds the HTML text of a layout model by appending to one string: a stylesheet first, then one
 * section per page. The page writer gathers consecutive paragraphs and hands them on as a group
 * when another kind of block or the page's end comes, so that neighbouring list items can share
 * one list element. Ctx holds the document and the current page number, which must be set before a
 * page's header and footer lines are rendered, because the page fields in their runs are expanded
 * from it. Run styles are written inline only where they depart from the body style in the
 * stylesheet.
 */
#include "motor/convertir/html.h"

#include "motor/convertir/zip.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unicode/uchar.h>

namespace plumara_core::html {

using namespace modelo;

namespace {

// A CSS length with one decimal, so 12.34 gives "12.3pt". NaN and infinities become 0, since their
// printed forms are not CSS lengths.
std::string pt(double v) {
    if (!std::isfinite(v))
        v = 0;
    char b[64];
    std::snprintf(b, sizeof b, "%.1fpt", v);
    return b;
}

// Six lower-case digits without the "#": {255, 128, 0} gives "ff8000".
std::string hex(const Color &c) {
    char b[8];
    std::snprintf(b, sizeof b, "%02x%02x%02x", c[0], c[1], c[2]);
    return b;
}

bool contiene(const std::string &s, const char *t) {
    return s.find(t) != std::string::npos;
}

struct Ctx {
    const Documento &d;
    uint64_t pagina = 1, total = 0;

    // A run that matches the body style comes out as bare text; any difference wraps it in a span
    // that holds just the differing properties.
    std::string tramos(const std::vector<Tramo> &ts) const {
        std::string r;
        for (const auto &t : ts) {
            std::string st;
            if (t.fuente != d.familia)
                st += "font-family:" + zip::esc(familia_css(t)) + ";";
            // Sizes within 0.2 pt of the body size count as equal, so 10.1 against 10 adds no
            // style.
            if (std::fabs(t.tam - d.tam) > 0.2f)
                st += "font-size:" + pt(t.tam) + ";";
            if (t.negrita)
                st += "font-weight:bold;";
            if (t.cursiva)
                st += "font-style:italic;";
            if (t.color != Color{0, 0, 0})
                st += "color:#" + hex(t.color) + ";";
            std::string texto;
            // Escaping comes first; the field characters are then replaced by plain digits, which
            // need none.
            for (char32_t c : unicode::utf8_a_u32(zip::esc(t.texto))) {
                if (c == PAGINA_ACTUAL)
                    texto += std::to_string(pagina);
                else if (c == TOTAL_PAGINAS)
                    texto += std::to_string(total);
                else
                    unicode::anadir_utf8(texto, c);
            }
            r += st.empty() ? texto : "<span style=\"" + st + "\">" + texto + "</span>";
        }
        return r;
    }

    // `sin_caja` leaves out the space above and the indents, for list items and table cells, whose
    // position comes from the element around them. `cero` is the x that counts as the left edge:
    // the page margin or a column block's left side.
    std::string parrafo(const Parrafo &p, bool sin_caja, const std::string &tag, float cero) const {
        static const char *AL[] = {"left", "justify", "center", "right"};
        std::string st = std::string("text-align:") + AL[std::min<uint8_t>(p.alineacion, 3)] + ";";
        if (!sin_caja) {
            if (p.espacio_antes > 0.5f)
                st += "margin-top:" + pt(p.espacio_antes) + ";";
            // Only left-aligned and justified text takes its left offset: izquierda 90 with cero
            // 72 gives 18.0pt. Centred and right-aligned text is placed by text-align alone.
            double m = double(p.izquierda) - cero;
            if (!p.marca && (p.alineacion == 0 || p.alineacion == 1) && std::fabs(m) > 0.5)
                st += "margin-left:" + pt(m) + ";";
            if (!p.marca && std::fabs(p.sangria) > 0.5f)
                st += "text-indent:" + pt(p.sangria) + ";";
        }
        // A one-line heading keeps the browser's line height, because paso_tipico gives no typical
        // pitch to headings.
        if (!(p.titulo && p.lineas < 2))
            st += "line-height:" + pt(p.interlineado) + ";";
        // Browsers enlarge and embolden headings by default. The size of the main run replaces the
        // first, and normal weight leaves bold to the runs that ask for it.
        if (tag[0] == 'h') {
            const Tramo *t = p.tramo_principal();
            st += "font-size:" + pt(t ? t->tam : d.tam) + ";font-weight:normal;";
        }
        return "<" + tag + " style=\"" + st + "\">" + tramos(p.tramos) + "</" + tag + ">";
    }

    std::string secuencia(const std::vector<const Parrafo *> &ps, float cero) const {
        std::string r;
        // The open lists, outermost first, with their level and tag. Levels strictly increase
        // towards the back, since a list is pushed only over one of a lower level.
        std::vector<std::pair<uint8_t, std::string>> pila;
        auto cerrar = [&] {
            r += "</" + pila.back().second + ">";
            pila.pop_back();
        };
        for (const Parrafo *p : ps) {
            if (!p->marca) {
                while (!pila.empty())
                    cerrar();
                std::string tag =
                    p->titulo ? "h" + std::to_string(std::clamp<int>(*p->titulo, 1, 3)) : "p";
                r += parrafo(*p, false, tag, cero);
                continue;
            }
            const auto &m = *p->marca;
            std::string tag = m.ordenada ? "ol" : "ul";
            bool une = false;
            // Closes lists until the item's own list or a shallower one is on top. With "ul" at
            // level 0 and "ul" at level 1 open, an "ol" item of level 1 closes the inner one and
            // opens its own; a following "ul" item of level 0 closes that and joins the outer
            // list.
            while (!pila.empty()) {
                auto &[nivel, t] = pila.back();
                if (nivel < m.nivel)
                    break;
                if (nivel == m.nivel && t == tag) {
                    une = true;
                    break;
                }
                cerrar();
            }
            if (!une) {
                std::string attr;
                if (m.tipo == U'a' || m.tipo == U'A' || m.tipo == U'i' || m.tipo == U'I')
                    attr += std::string(" type=\"") + char(m.tipo) + "\"";
                if (m.ordenada && m.numero != 1)
                    attr += " start=\"" + std::to_string(m.numero) + "\"";
                // Only the outermost list is offset from `cero`; a nested one already sits inside
                // its parent's padding. The padding holds the marker, hence its minimum of 12 pt.
                // With x 90, izquierda 108 and cero 72, margin and padding are both 18 pt.
                double izq = pila.empty() ? std::max(0.0, double(m.x) - cero) : 0.0;
                double pad = std::max(12.0, double(p->izquierda) - m.x);
                r += "<" + tag + attr + " style=\"margin:" + pt(p->espacio_antes) + " 0 0 " +
                     pt(izq) + ";padding-left:" + pt(pad) + "\">";
                pila.push_back({m.nivel, tag});
            }
            r += parrafo(*p, true, "li", cero);
        }
        while (!pila.empty())
            cerrar();
        return r;
    }

    // The three spans are written even when empty, so that space-between still sends the right
    // part to the right edge when the left one has no text.
    std::string linea_fija(const LineaFija &l) const {
        return "<div class=\"fija\"><span>" + tramos(l.izquierda) + "</span><span>" +
               tramos(l.centro) + "</span><span>" + tramos(l.derecha) + "</span></div>";
    }
};

} // namespace

// The monospace test comes first, so a run flagged `mono` stays monospace even if its name
// contains "Sans". The name tests are case-sensitive, and a name that matches none falls back to
// serif.
std::string familia_css(const Tramo &t) {
    const std::string &f = t.fuente;
    const char *generica = t.mono || contiene(f, "Courier") ? "monospace"
                           : contiene(f, "Arial") || contiene(f, "Sans") ||
                                   contiene(f, "Helvetica") || contiene(f, "Inter")
                               ? "sans-serif"
                               : "serif";
    // Only characters that cannot end the CSS string or add a declaration.
    std::string limpio;
    for (char32_t c : unicode::utf8_a_u32(f))
        if (u_isalnum(static_cast<UChar32>(c)) || c == U' ' || c == U'-' || c == U'_' || c == U'.')
            unicode::anadir_utf8(limpio, c);
    return "'" + limpio + "'," + generica;
}

std::string escribir(const Documento &d) {
    const auto &m = d.margenes;
    Tramo cuerpo;
    cuerpo.fuente = d.familia;
    std::string r = "<!doctype html>\n<html lang=\"es\"><head><meta charset=\"utf-8\"><meta "
                    "name=\"generator\" content=\"Plumara\"><title>" +
                    zip::esc(d.titulo ? *d.titulo : "Documento") + "</title>\n<style>\n";
    r += "body{margin:0;background:#e8e8e8;font-family:" + zip::esc(familia_css(cuerpo)) +
         ";font-size:" + pt(d.tam) + ";color:#000}\n";
    r += ".pagina{box-sizing:border-box;background:#fff;margin:16px auto;box-shadow:0 1px 4px "
         "rgba(0,0,0,.25);position:relative}\n";
    // Without this reset the browser's own margins would add to the spacing written inline.
    r += ".pagina p,.pagina li,.pagina h1,.pagina h2,.pagina h3{margin:0}\n";
    r += ".fija{display:flex;justify-content:space-between;font-size:9pt}\n";
    r += ".fija span:nth-child(2){text-align:center}\n";
    r += ".enc{position:absolute;left:" + pt(m[0]) + ";right:" + pt(m[2]) + ";top:18pt}\n";
    r += ".pie{position:absolute;left:" + pt(m[0]) + ";right:" + pt(m[2]) + ";bottom:18pt}\n";
    r += "table.t{border-collapse:collapse;table-layout:fixed}\n";
    r += "table.t td{padding:1pt 3pt;vertical-align:middle}\n";
    r += "table.b td{border:0.75pt solid #000}\n";
    r += "img{display:block}\n";
    r += "@media print{body{background:none}.pagina{margin:0;box-shadow:none;break-after:page}}\n";
    r += "</style></head><body>\n";
    Ctx c{d, 1, d.paginas.size()};
    for (size_t ip = 0; ip < d.paginas.size(); ++ip) {
        const auto &pg = d.paginas[ip];
        // Numbers follow the exported pages: if pages 5 and 6 of the PDF are exported, their
        // fields print 1 and 2, and the total is 2.
        c.pagina = ip + 1;
        // The margins are stored as left, top, right, bottom, while CSS padding takes top, right,
        // bottom, left.
        r += "<section class=\"pagina\" style=\"width:" + pt(pg.ancho) +
             ";min-height:" + pt(pg.alto) + ";padding:" + pt(m[1]) + " " + pt(m[2]) + " " +
             pt(m[3]) + " " + pt(m[0]) + "\">";
        if (!pg.cabecera.empty()) {
            r += "<header class=\"enc\">";
            for (const auto &l : pg.cabecera)
                r += c.linea_fija(l);
            r += "</header>";
        }
        std::vector<const Parrafo *> juntos;
        // Must run before any other block is written and once after the last block, or the
        // gathered paragraphs would come out late or be lost.
        auto volcar = [&] {
            if (!juntos.empty())
                r += c.secuencia(juntos, m[0]);
            juntos.clear();
        };
        double texto = double(pg.ancho) - m[0] - m[2];
        for (const auto &b : pg.bloques) {
            if (auto *p = std::get_if<Parrafo>(&b)) {
                juntos.push_back(p);
                continue;
            }
            volcar();
            if (auto *im = std::get_if<Imagen>(&b)) {
                // The image is narrowed to the text width and then shifted to end inside it. On a
                // 595 pt page with 72 pt margins the text is 451 wide; an image from x 400 to 600
                // keeps its width of 200 and starts at 251 instead of 328.
                double w = std::min(double(im->caja[2]) - im->caja[0], texto);
                double x =
                    std::min(std::max(0.0, double(im->caja[0]) - m[0]), std::max(0.0, texto - w));
                r += "<img alt=\"\" style=\"width:" + pt(w) + ";margin:" + pt(im->espacio_antes) +
                     " 0 0 " + pt(x) + "\" src=\"data:image/" + (im->jpeg ? "jpeg" : "png") +
                     ";base64," + zip::base64(im->datos) + "\">";
            } else if (auto *co = std::get_if<Columnas>(&b)) {
                std::vector<const Parrafo *> ps;
                for (const auto &q : co->parrafos)
                    ps.push_back(&q);
                r += "<div style=\"column-count:" + std::to_string(co->columnas) +
                     ";column-gap:" + pt(co->separacion) + ";margin-top:" + pt(co->espacio_antes) +
                     "\">" + c.secuencia(ps, co->caja[0]) + "</div>";
            } else if (auto *t = std::get_if<Tabla>(&b)) {
                // The fixed table layout needs a total width that agrees with the column widths.
                double total = 0;
                for (float a : t->anchos)
                    total += a;
                r += std::string("<table class=\"") + (t->bordes ? "t b" : "t") +
                     "\" style=\"margin-top:" + pt(t->espacio_antes) +
                     ";margin-left:" + pt(double(t->caja[0]) - m[0]) + ";width:" + pt(total) +
                     "\"><colgroup>";
                for (float a : t->anchos)
                    r += "<col style=\"width:" + pt(a) + "\">";
                r += "</colgroup>";
                for (const auto &f : t->filas) {
                    r += "<tr>";
                    for (const auto &ce : f.celdas) {
                        r += "<td";
                        if (ce.span > 1)
                            r += " colspan=\"" + std::to_string(ce.span) + "\"";
                        if (ce.fondo)
                            r += " style=\"background:#" + hex(*ce.fondo) + "\"";
                        r += ">";
                        for (const auto &q : ce.parrafos)
                            r += c.parrafo(q, true, "p", 0);
                        r += "</td>";
                    }
                    r += "</tr>";
                }
                r += "</table>";
            }
        }
        volcar();
        if (!pg.pie.empty()) {
            r += "<footer class=\"pie\">";
            for (const auto &l : pg.pie)
                r += c.linea_fija(l);
            r += "</footer>";
        }
        r += "</section>\n";
    }
    return r + "</body></html>\n";
}

} // namespace plumara_core::html
