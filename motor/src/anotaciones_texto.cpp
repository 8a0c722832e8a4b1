// Appearances that lay out text: free text (boxes, callouts, typewriter) and text stamps.

#include "motor/anotaciones.h"

#include "motor/anotaciones_interno.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>

namespace plumara_core::anotaciones {

namespace {

// Writes the appearance operators of annotations that carry text. texto_libre draws the fill, the
// frame and the callout line, then wraps the text to the box; sello_texto draws a rounded border,
// a title fitted to the box and smaller lines under it. Both append to the caller's string, work
// in the coordinates of the annotation's rectangle, take text widths from the Medidor they are
// given and encode the text through cadena_pdf.
bool blanco(char32_t c) {
    return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Gives one piece more than there are separators: an empty text yields one empty piece, and two
// separators in a row yield an empty piece between them. texto_libre relies on this to keep blank
// lines.
std::vector<std::string> partir(const std::string &texto, char32_t separador) {
    std::vector<std::string> r(1);
    for (char32_t c : unicode::utf8_a_u32(texto)) {
        if (c == separador)
            r.emplace_back();
        else
            unicode::anadir_utf8(r.back(), c);
    }
    return r;
}

std::vector<std::string> palabras(const std::string &parrafo) {
    std::vector<std::string> r;
    std::string actual;
    for (char32_t c : unicode::utf8_a_u32(parrafo)) {
        if (blanco(c)) {
            if (!actual.empty())
                r.push_back(std::move(actual));
            actual.clear();
        } else {
            unicode::anadir_utf8(actual, c);
        }
    }
    if (!actual.empty())
        r.push_back(std::move(actual));
    return r;
}

std::string recortar(const std::string &t) {
    auto u = unicode::utf8_a_u32(t);
    size_t a = 0, b = u.size();
    while (a < b && blanco(u[a]))
        ++a;
    while (b > a && blanco(u[b - 1]))
        --b;
    return unicode::u32_a_utf8(std::u32string_view(u).substr(a, b - a));
}

std::string cadena_pdf(const std::string &t) {
    return capas::literal(capas::win_ansi(t));
}

} // namespace

void texto_libre(std::string &s, const Anotacion &a, const geometria::Texto &t,
                 capas::Medidor &medidor) {
    const auto &r = a.rect;
    float w = ancho_linea(a.grosor);
    float tam = t.tamano > 0 ? t.tamano : 11;
    Color color_texto{0, 0, 0};
    float p = 3;
    if (a.tipo == Tipo::Maquina) {
        color_texto = a.color;
    } else {
        if (a.relleno)
            s += color_op(*a.relleno, true) + "\n" + num(r[0]) + " " + num(r[1]) + " " +
                 num(r[2] - r[0]) + " " + num(r[3] - r[1]) + " re f\n";
        // std::max(NaN, 0.5f) would return the NaN, since its comparison is false, so that case is
        // handled first.
        float lw = std::isnan(a.grosor) ? 0.5f : std::max(a.grosor, 0.5f);
        if (a.estilo == Estilo::Nube) {
            s += color_op(a.color, false) + " " + num(lw) + " w 1 j\n";
            float radio = std::max(3 * w, 5.0f);
            // The outline is pulled inwards to leave room for the bumps. With w = 1 the radius is
            // 5 and the inset 7.5, while the arcs of nube reach about 4.9 outwards. The text
            // margin p set further down, 14 in this case, keeps the text inside the cloud.
            s += nube(vertices_nube(r, w + 1.3f * radio, false), radio);
            s += "S\n";
        } else {
            s += color_op(a.color, false) + " " + num(lw) + " w " + num(r[0] + w / 2) + " " +
                 num(r[1] + w / 2) + " " + num(r[2] - r[0] - w) + " " + num(r[3] - r[1] - w) +
                 " re S\n";
        }
        s += "[] 0 d\n";
        if (a.tipo == Tipo::Llamada && t.llamada && t.llamada->size() >= 2) {
            const auto &ll = *t.llamada;
            s += color_op(a.color, false) + " " + num(lw) + " w " + pt(ll[0]) + " m ";
            for (size_t i = 1; i < ll.size(); ++i)
                s += pt(ll[i]) + " l ";
            s += "S\n[] 0 d\n";
            s += extremo_ap(lw, a.extremos[0], ll[0], ll[1], std::nullopt);
        }
        if (a.estilo == Estilo::Nube)
            p = w + 2.6f * std::max(3 * w, 5.0f);
    }

    // Greedy wrapping, paragraph by paragraph.
    float disponible = std::max((r[2] - r[0]) - 2 * p, 10.0f);
    std::vector<std::string> lineas;
    for (const auto &parrafo : partir(t.texto, U'\n')) {
        std::string actual;
        bool primera = true;
        for (auto &palabra : palabras(parrafo)) {
            if (primera) {
                actual = palabra;
                primera = false;
                continue;
            }
            std::string candidata = actual + " " + palabra;
            // A word joins the line if the joined text still fits; otherwise the line is closed
            // and the word starts the next one. A word wider than the box stays whole on its own
            // line.
            if (medidor.ancho(candidata, false, tam) <= disponible) {
                actual = std::move(candidata);
            } else {
                lineas.push_back(std::move(actual));
                actual = palabra;
            }
        }
        // Also runs for a paragraph without words, which adds an empty line and so keeps the
        // vertical gap.
        lineas.push_back(std::move(actual));
    }

    s += "BT /Helv " + num(tam) + " Tf " + color_op(color_texto, true) + "\n";
    for (size_t i = 0; i < lineas.size(); ++i) {
        // Baselines start one font size under the top margin and go down by 1.2 sizes: with r[3] =
        // 700, p = 3 and tam = 10 they are 687, 675 and 663. Lines past the bottom edge are still
        // written.
        float y = r[3] - p - tam - 1.2f * tam * static_cast<float>(i);
        s += "1 0 0 1 " + num(r[0] + p) + " " + num(y) + " Tm " + cadena_pdf(lineas[i]) + " Tj\n";
    }
    s += "ET\n";
}

void sello_texto(std::string &s, const Anotacion &a, const geometria::Sello &t,
                 capas::Medidor &medidor) {
    const auto &r = a.rect;
    float ancho = r[2] - r[0], alto = r[3] - r[1];
    std::string titulo;
    std::vector<std::string> subtitulos;
    bool hay_titulo = false;
    for (const auto &pieza : partir(t.texto, U'\n')) {
        auto limpia = recortar(pieza);
        if (limpia.empty())
            continue;
        if (!hay_titulo) {
            titulo = limpia;
            hay_titulo = true;
        } else {
            subtitulos.push_back(limpia);
        }
    }
    float n = static_cast<float>(subtitulos.size());
    float banda = alto, t_sub = 0;
    if (!subtitulos.empty()) {
        banda = 0.58f * alto;
        // With alto = 60 and two lines, the title band gets 34.8 and the remaining 25.2 give a
        // font size of (25.2 - 6) / 2.5 = 7.68.
        t_sub = limitar((0.42f * alto - 6) / (1.25f * n), 4, 11);
    }
    // Measured at size 1, so that dividing the room by it gives the largest size that fits; the
    // floor keeps an empty title from dividing by zero.
    float w1 = std::max(medidor.ancho(titulo, true, 1), 0.01f);
    float tam = std::min(std::max(0.62f * banda, 6.0f), std::max(ancho - 14, 8.0f) / w1);

    float x0 = r[0] + 2, y0 = r[1] + 2, x1 = r[2] - 2, y1 = r[3] - 2;
    float radio = std::min(0.18f * alto, 8.0f);
    auto curva = [&](Punto esquina, Punto fin) {
        return pt(esquina) + " " + pt(esquina) + " " + pt(fin) + " c ";
    };
    s += color_op(a.color, false) + " 2.5 w\n";
    s += pt({x0 + radio, y0}) + " m " + pt({x1 - radio, y0}) + " l " +
         curva({x1, y0}, {x1, y0 + radio}) + pt({x1, y1 - radio}) + " l " +
         curva({x1, y1}, {x1 - radio, y1}) + pt({x0 + radio, y1}) + " l " +
         curva({x0, y1}, {x0, y1 - radio}) + pt({x0, y0 + radio}) + " l " +
         curva({x0, y0}, {x0 + radio, y0}) + "S\n";

    float o = subtitulos.empty() ? 0 : 0.04f * alto;
    float xt = r[0] + (ancho - w1 * tam) / 2;
    float yt = (r[3] - banda) + (banda - 0.72f * tam) / 2 - o;
    s += "BT /HelvB " + num(tam) + " Tf " + color_op(a.color, true) + " 1 0 0 1 " + num(xt) + " " +
         num(yt) + " Tm " + cadena_pdf(titulo) + " Tj ET\n";

    if (subtitulos.empty())
        return;
    float maximo = std::max(ancho - 12, 6.0f);
    // Baseline of the first line under the title. The rows are centred as a block in the space
    // left below the title band, and the first one sits n - 1 rows above the last. With r[1] = 0
    // and the numbers above it is 2.304 + 4.5 + 0.75 + 9.6 = 17.154, and the second line follows
    // at 7.554.
    float y = 0.3f * t_sub + r[1] + 4.5f + ((alto - banda - 4.5f) - 1.25f * t_sub * n) / 2 +
              1.25f * t_sub * (n - 1);
    for (const auto &sub : subtitulos) {
        float u = std::max(medidor.ancho(sub, false, 1), 0.01f);
        // A long line shrinks alone; the distance between rows still comes from t_sub, so they
        // stay evenly spaced.
        float v = std::min(t_sub, maximo / u);
        float ancho_v = medidor.ancho(sub, false, v);
        float x = r[0] + (ancho - ancho_v) / 2;
        s += "BT /Helv " + num(v) + " Tf " + color_op(a.color, true) + " 1 0 0 1 " + num(x) + " " +
             num(y) + " Tm " + cadena_pdf(sub) + " Tj ET\n";
        y -= 1.25f * t_sub;
    }
}

} // namespace plumara_core::anotaciones
