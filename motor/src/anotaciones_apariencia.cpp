// Appearance streams of the graphic annotation kinds: frame, resources and each drawing.

#include "motor/anotaciones.h"

#include "motor/anotaciones_interno.h"

#include <algorithm>
#include <cmath>

namespace plumara_core::anotaciones {

namespace {

// The wave of one squiggly quadrilateral stops after this many up and down points.
constexpr int PUNTOS_ONDA = 20000;

// Gives only the font's name and encoding, no widths, descriptor or embedded file, which PDF
// allows for the standard 14 fonts. `base` must carry its leading slash, because newName takes the
// name in that form.
QPDFObjectHandle fuente(const char *base) {
    auto f = QPDFObjectHandle::newDictionary();
    f.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    f.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    f.replaceKey("/BaseFont", QPDFObjectHandle::newName(base));
    f.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    return f;
}

// The resource names are a contract with the content streams: `apariencia` opens every drawing
// with /GSa, so renaming it here alone would lose the opacity. Opacity is clamped to 0..1 and set
// twice, /ca for fills and /CA for strokes.
QPDFObjectHandle recursos(const Anotacion &a) {
    float alfa = limitar(a.opacidad, 0, 1);
    auto gs = QPDFObjectHandle::newDictionary();
    gs.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
    gs.replaceKey("/ca", QPDFObjectHandle::newReal(alfa, 6, true));
    gs.replaceKey("/CA", QPDFObjectHandle::newReal(alfa, 6, true));
    // Multiplying with the page keeps dark text readable under the highlight, which a normal blend
    // at full opacity would cover.
    if (a.tipo == Tipo::Resaltado)
        gs.replaceKey("/BM", QPDFObjectHandle::newName("/Multiply"));
    auto estados = QPDFObjectHandle::newDictionary();
    estados.replaceKey("/GSa", gs);
    auto fuentes = QPDFObjectHandle::newDictionary();
    fuentes.replaceKey("/Helv", fuente("/Helvetica"));
    fuentes.replaceKey("/HelvB", fuente("/Helvetica-Bold"));
    auto r = QPDFObjectHandle::newDictionary();
    r.replaceKey("/ExtGState", estados);
    r.replaceKey("/Font", fuentes);
    return r;
}

// Kinds that ignore the Discontinuo style; `apariencia` asks this before it sets a dash pattern.
bool sin_guiones(Tipo t) {
    switch (t) {
    case Tipo::Nota:
    case Tipo::Resaltado:
    case Tipo::Subrayado:
    case Tipo::Tachado:
    case Tipo::Ondulado:
    case Tipo::Insercion:
    case Tipo::Maquina:
    case Tipo::Sello:
        return true;
    default:
        return false;
    }
}

// Being noreturn, it can end a case of the switch in `dibujo` without a break and without falling
// into the next kind.
[[noreturn]] void no_valida(const Anotacion &a) {
    throw Error(
        formatear("geometría {} no válida para {}", depuracion(a.geometria), nombre(a.tipo)));
}

// Builds the cloud from `a.rect`, whatever the geometry holds. The vertices are inset by the line
// width plus 1.3 radii to leave room for the bumps: w = 2 gives r = 6 and an inset of 9.8, while w
// = 1 takes the minimum r = 5 and an inset of 7.5.
void nube_cerrada(std::string &s, const Anotacion &a, float w) {
    if (a.relleno)
        s += color_op(*a.relleno, true) + "\n";
    s += color_op(a.color, false) + " " + num(w) + " w 1 j\n";
    float r = std::max(3 * w, 5.0f);
    auto puntos = vertices_nube(a.rect, w + 1.3f * r, a.tipo == Tipo::Elipse);
    s += nube(puntos, r);
    s += a.relleno ? "B\n" : "S\n";
}

// The icon has a fixed size and hangs from the top left corner of the rectangle, whose width and
// height do not matter. With its 0.8 stroke the 19-point square stays within 20 by 20 points.
void nota(std::string &s, const Anotacion &a) {
    float x0 = a.rect[0], y1 = a.rect[3];
    s += color_op(a.color, true) + " 0.2 0.2 0.2 RG 0.8 w " + num(x0 + 0.5f) + " " +
         num(y1 - 19.5f) + " 19 19 re B\n0.2 0.2 0.2 RG 1 w ";
    // Each row is a text line of the icon: its distance below the top edge, then its right end
    // measured from x0.
    const float filas[3][2] = {{6, 16}, {10, 16}, {14, 12}};
    for (const auto &f : filas)
        s += num(x0 + 4) + " " + num(y1 - f[0]) + " m " + num(x0 + f[1]) + " " + num(y1 - f[0]) +
             " l ";
    s += "S\n";
}

void cuadrilateros(std::string &s, const Anotacion &a, const geometria::Cuadrilateros &g) {
    if (a.tipo == Tipo::Resaltado) {
        s += color_op(a.color, true) + "\n";
        // Corners are stored as upper pair, then lower pair, so the path visits them as 1, 2, 4,
        // 3; following the stored order would cross over itself like a bow tie.
        for (const auto &q : g.cuadros)
            s += pt({q[0], q[1]}) + " m " + pt({q[2], q[3]}) + " l " + pt({q[6], q[7]}) + " l " +
                 pt({q[4], q[5]}) + " l h f\n";
        return;
    }
    s += color_op(a.color, false) + "\n";
    for (const auto &q : g.cuadros) {
        float h = std::max(std::fabs(q[1] - q[5]), 1.0f);
        // std::max returns its first argument when the comparison with NaN is false, so the
        // minimum above does not catch NaN.
        if (std::isnan(h))
            h = 1;
        // Line width follows the text height: h = 14 gives 1, and h = 7 is raised from 0.5 to 0.6.
        float lw = std::max(h / 14, 0.6f);
        s += num(lw) + " w\n";
        if (a.tipo == Tipo::Ondulado) {
            // For h = 12 the wave starts 0.72 above the lower edge, advances 2 points a step and
            // peaks 1.2 above its base. The last step is cut short so that it ends exactly at
            // q[6].
            float base = q[5] + 0.06f * h;
            float paso = std::max(h / 6, 1.5f);
            s += pt({q[4], base}) + " m ";
            float x = q[4];
            bool arriba = true;
            for (int i = 0; x < q[6] && i < PUNTOS_ONDA; ++i) {
                float siguiente = std::min(x + paso, q[6]);
                if (!(siguiente > x))
                    break; // in floats, x + paso can equal x
                x = siguiente;
                s += pt({x, arriba ? base + 0.6f * paso : base}) + " l ";
                arriba = !arriba;
            }
            s += "S\n";
        } else {
            // Both ends share the height taken from the third corner, so the line is horizontal.
            // With h = 10 an underline sits 0.7 above the lower edge and a strike-out 4.5.
            float y = q[5] + (a.tipo == Tipo::Subrayado ? 0.07f : 0.45f) * h;
            s += pt({q[4], y}) + " m " + pt({q[6], y}) + " l S\n";
        }
    }
}

void trazos(std::string &s, const Anotacion &a, const geometria::Trazos &g, float w) {
    s += color_op(a.color, false) + " " + num(w) + " w 1 J 1 j\n";
    for (const auto &t : g.trazos) {
        if (t.empty())
            continue;
        s += pt(t[0]) + " m ";
        for (size_t i = 1; i < t.size(); ++i)
            s += pt(t[i]) + " l ";
        // A lone point gets a segment 0.1 long, which the round caps set above turn into a visible
        // dot.
        if (t.size() == 1)
            s += pt({t[0][0] + 0.1f, t[0][1]}) + " l ";
        s += "S\n";
    }
}

void linea(std::string &s, const Anotacion &a, const geometria::Segmento &g, float w) {
    // The dash pattern is reset after the line is stroked, so that the endings drawn next have
    // solid outlines.
    s += color_op(a.color, false) + " " + num(w) + " w 1 J\n" + pt(g.inicio) + " m " + pt(g.fin) +
         " l S\n[] 0 d\n";
    auto e = a.extremos;
    // A Flecha with no endings gets an open arrowhead at its end point; if either ending is set,
    // both are kept as given.
    if (a.tipo == Tipo::Flecha && e[0] == Extremo::Ninguno && e[1] == Extremo::Ninguno)
        e = {Extremo::Ninguno, Extremo::FlechaAbierta};
    // The ending's own point goes first and the opposite one second, hence the swapped arguments
    // in the second call.
    s += extremo_ap(w, e[0], g.inicio, g.fin, a.relleno);
    s += extremo_ap(w, e[1], g.fin, g.inicio, a.relleno);
}

// Needs at least one point, since it reads puntos[0]; `dibujo` admits only lists of two or more. A
// Polilinea stays open and is never filled, even when `relleno` is set.
void poligono(std::string &s, const Anotacion &a, const geometria::Vertices &g, float w) {
    if (a.relleno && a.tipo != Tipo::Polilinea)
        s += color_op(*a.relleno, true) + "\n";
    s += color_op(a.color, false) + " " + num(w) + " w 1 j\n";
    if (a.tipo == Tipo::Nube) {
        s += nube(g.puntos, std::max(3 * w, 5.0f));
    } else {
        s += pt(g.puntos[0]) + " m ";
        for (size_t i = 1; i < g.puntos.size(); ++i)
            s += pt(g.puntos[i]) + " l ";
        if (a.tipo == Tipo::Poligono)
            s += "h ";
    }
    s += (!a.relleno || a.tipo == Tipo::Polilinea) ? "S\n" : "B\n";
}

// Nota, Insercion, Rectangulo and Elipse are drawn from `a.rect` and accept any geometry. The
// other kinds need their matching variant and throw through `no_valida` otherwise.
void dibujo(std::string &s, const Anotacion &a, float w, capas::Medidor &medidor) {
    const auto &r = a.rect;
    auto *cuads = std::get_if<geometria::Cuadrilateros>(&a.geometria);
    switch (a.tipo) {
    case Tipo::Nota:
        return nota(s, a);
    case Tipo::Resaltado:
    case Tipo::Subrayado:
    case Tipo::Tachado:
    case Tipo::Ondulado:
        if (!cuads)
            no_valida(a);
        return cuadrilateros(s, a, *cuads);
    case Tipo::Insercion:
        s += color_op(a.color, true) + "\n" + pt({r[0], r[1]}) + " m " +
             pt({(r[0] + r[2]) / 2, r[3]}) + " l " + pt({r[2], r[1]}) + " l h f\n";
        return;
    case Tipo::CuadroTexto:
    case Tipo::Llamada:
    case Tipo::Maquina:
        if (auto *t = std::get_if<geometria::Texto>(&a.geometria))
            return texto_libre(s, a, *t, medidor);
        no_valida(a);
    case Tipo::Dibujo:
        if (auto *t = std::get_if<geometria::Trazos>(&a.geometria))
            return trazos(s, a, *t, w);
        no_valida(a);
    case Tipo::Linea:
    case Tipo::Flecha:
        if (auto *t = std::get_if<geometria::Segmento>(&a.geometria))
            return linea(s, a, *t, w);
        no_valida(a);
    case Tipo::Rectangulo:
        if (a.relleno)
            s += color_op(*a.relleno, true) + "\n";
        // A stroke is centred on its path, so the frame is inset by half the width to keep its
        // outer edge on the rectangle: 0 0 100 100 with w = 2 becomes 1 1 98 98 re.
        s += color_op(a.color, false) + " " + num(w) + " w " + num(r[0] + w / 2) + " " +
             num(r[1] + w / 2) + " " + num(r[2] - r[0] - w) + " " + num(r[3] - r[1] - w) + " re " +
             (a.relleno ? "B" : "S") + "\n";
        return;
    case Tipo::Elipse:
        if (a.relleno)
            s += color_op(*a.relleno, true) + "\n";
        s += color_op(a.color, false) + " " + num(w) + " w\n";
        s += elipse({r[0] + w / 2, r[1] + w / 2, r[2] - w / 2, r[3] - w / 2});
        s += a.relleno ? "B\n" : "S\n";
        return;
    case Tipo::Poligono:
    case Tipo::Nube:
    case Tipo::Polilinea:
        if (auto *t = std::get_if<geometria::Vertices>(&a.geometria); t && t->puntos.size() >= 2)
            return poligono(s, a, *t, w);
        no_valida(a);
    case Tipo::Sello:
        if (auto *t = std::get_if<geometria::Sello>(&a.geometria))
            return sello_texto(s, a, *t, medidor);
        no_valida(a);
    }
}

} // namespace

std::string color_op(const Color &c, bool relleno) {
    return num(c[0]) + " " + num(c[1]) + " " + num(c[2]) + (relleno ? " rg" : " RG");
}

// State comes first: the q … Q pair confines it, and opacity and dashes must be set before any
// painting. A geometry mismatch throws from `dibujo`, so no partial stream is returned.
Apariencia apariencia(const Anotacion &a, capas::Medidor &medidor) {
    std::string s = "q /GSa gs\n";
    float w = ancho_linea(a.grosor);
    if (a.estilo == Estilo::Discontinuo && !sin_guiones(a.tipo)) {
        // Dashes grow with the line but have a minimum: w = 3 gives [8 6], and w = 1 gives [4 3].
        float d = std::max(w / 1.5f, 1.0f);
        s += "[" + num(4 * d) + " " + num(3 * d) + "] 0 d\n";
    }
    // The cloud style applies only to these two kinds; any other kind carrying it goes through
    // `dibujo` with its usual outline.
    if (a.estilo == Estilo::Nube && (a.tipo == Tipo::Rectangulo || a.tipo == Tipo::Elipse))
        nube_cerrada(s, a, w);
    else
        dibujo(s, a, w, medidor);
    s += "Q\n";
    return {std::move(s), recursos(a)};
}

} // namespace plumara_core::anotaciones
