// Field appearance streams: text and combo values in Helvetica, check boxes and radio buttons.

#include "motor/formularios.h"

#include "motor/capas.h"
#include "motor/formularios_interno.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <zlib.h>

namespace plumara_core::formularios {

namespace {

using capas::f;

// Colour and size of a /DA string, as far as drawing needs them.
struct Da {
    // A finished operator with its operands, pasted as it is into the content stream.
    std::string color = "0 g";
    // Zero or less asks for an automatic size, which ap_texto and ap_marca each work out in their
    // own way.
    float tamano = 0;
};

// The token must be a number to its last character: "12pt" stops the parser at the p and gives
// nothing. The fixed format leaves "1e5" unread from the e on, so that fails too.
std::optional<float> numero(std::string_view t) {
    // from_chars takes no leading plus sign, so "+12" would fail without this.
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    float v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::fixed);
    // from_chars accepts "inf" and "nan" as floats, which cannot be written as PDF numbers;
    // isfinite drops them.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Colour operands are written back through capas::f: a token that is no number would corrupt the
// stream, so such an operator gives black.
std::string color_de(const std::vector<std::string> &t, size_t desde, size_t n, const char *op) {
    // The n operands starting at `desde` come before the operator; callers check that enough
    // tokens precede it, so the index stays in range.
    std::string r;
    for (size_t i = desde; i < desde + n; ++i) {
        auto v = numero(t[i]);
        if (!v)
            return "0 g";
        r += f(*v) + " ";
    }
    return r + op;
}

// Splits the string at white space, then looks for operators and reads backwards to their
// operands. "/Helv 12 Tf 0 0 1 rg" gives seven tokens: Tf at index 2 takes the size from index 1,
// rg at index 6 takes its colour from 3 to 5. The font name is ignored, because the callers draw
// with a font of their own.
Da leer_da(const std::string &texto) {
    std::vector<std::string> t;
    for (size_t i = 0; i < texto.size();) {
        while (i < texto.size() && std::isspace(static_cast<unsigned char>(texto[i])))
            ++i;
        size_t j = i;
        while (j < texto.size() && !std::isspace(static_cast<unsigned char>(texto[j])))
            ++j;
        // Trailing white space leaves i and j both at the end; without this test an empty token
        // would be added.
        if (j > i)
            t.push_back(texto.substr(i, j - i));
        i = j;
    }
    Da da;
    // Later operators overwrite earlier ones, so the last size and the last colour win. The index
    // tests keep an operator with too few tokens before it from reading outside the vector.
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == "Tf" && i >= 2)
            da.tamano = numero(t[i - 1]).value_or(0);
        else if (t[i] == "g" && i >= 1)
            da.color = color_de(t, i - 1, 1, "g");
        else if (t[i] == "rg" && i >= 3)
            da.color = color_de(t, i - 3, 3, "rg");
        else if (t[i] == "k" && i >= 4)
            da.color = color_de(t, i - 4, 4, "k");
    }
    return da;
}

std::optional<std::string> cadena_de(QPDFObjectHandle o) {
    if (!o.isString())
        return std::nullopt;
    // Valid UTF-8 passes unchanged; other bytes go through UTF-32 and back, so that callers get a
    // string the converter itself has encoded.
    auto s = o.getStringValue();
    return unicode::es_utf8_valido(s) ? s : unicode::u32_a_utf8(unicode::utf8_a_u32(s));
}

// Looks from the most specific place to the least: the widget, the field with its ancestors, the
// form. An entry that is no string counts as absent and the search goes on. The last resort has
// size 0, so the size is then automatic.
std::string texto_da(QPDF &q, QPDFObjGen campo, QPDFObjectHandle widget) {
    if (auto s = cadena_de(deref(q, widget.getKey("/DA"))))
        return *s;
    if (auto h = heredado(q, campo, "/DA"))
        if (auto s = cadena_de(*h))
            return *s;
    auto af = deref(q, q.getRoot().getKey("/AcroForm"));
    if (af.isDictionary())
        if (auto s = cadena_de(deref(q, af.getKey("/DA"))))
            return *s;
    return "/Helv 0 Tf 0 g";
}

// A missing or non-integer entry reads as 0, which ap_texto takes as left alignment for /Q and as
// no limit for /MaxLen.
int64_t entero(std::optional<QPDFObjectHandle> o) {
    return o && o->isInteger() ? o->getIntValue() : 0;
}

// Tm sets the text matrix outright instead of moving from the line before, so x and y are
// coordinates in the box and calls do not depend on each other's order. It must be used between BT
// and ET with a font already set.
std::string linea(float x, float y, std::string_view texto) {
    return "1 0 0 1 " + f(x) + " " + f(y) + " Tm " + capas::literal(capas::win_ansi(texto)) +
           " Tj\n";
}

// Greedy word wrap per paragraph; every paragraph ends with its current line, even empty. `p`
// is the padding from the widget's edge.
std::string multilinea(const std::u32string &texto, float s, float w, float h, float p) {
    std::string r;
    // First baseline, one font size below the padding: with h 50, p 2 and s 10 it is 38, and the
    // next ones are 26.5 and 15. Nothing stops y at the bottom; the clip set by ap_texto hides
    // lines that fall below it.
    float y = h - p - s;
    const float alto = 1.15f * s;
    size_t inicio = 0;
    while (true) {
        size_t fin = texto.find(U'\n', inicio);
        std::u32string parrafo =
            texto.substr(inicio, fin == std::u32string::npos ? std::u32string::npos : fin - inicio);
        std::string actual;
        for (size_t i = 0; i < parrafo.size();) {
            // Runs of spaces are skipped here and words are joined again with one space, so
            // repeated or leading spaces are not kept.
            while (i < parrafo.size() && unicode::es_espacio(parrafo[i]))
                ++i;
            size_t j = i;
            while (j < parrafo.size() && !unicode::es_espacio(parrafo[j]))
                ++j;
            // No word was found after the spaces, so the paragraph is finished.
            if (j == i)
                break;
            std::string palabra = unicode::u32_a_utf8(parrafo.substr(i, j - i));
            i = j;
            // The first word of a line is taken without measuring. A word wider than the box
            // therefore gets a line to itself and is clipped, not split.
            if (actual.empty()) {
                actual = std::move(palabra);
                continue;
            }
            std::string candidata = actual + " " + palabra;
            if (ancho_aprox(candidata, s) <= w - 2 * p) {
                actual = std::move(candidata);
            } else {
                r += linea(p, y, actual);
                y -= alto;
                actual = std::move(palabra);
            }
        }
        r += linea(p, y, actual);
        y -= alto;
        if (fin == std::u32string::npos)
            break;
        // After a final line break this equals the text's length: the next round finds no break,
        // draws one empty line and ends.
        inicio = fin + 1;
    }
    return r;
}

// One cell per allowed character across the full width, without padding, so cells match the
// widget's own division. With w 100 and max 5 each cell is 20 wide and the third character is
// centred on x = 50. Characters past max are left out. `max` must be above zero, which ap_texto
// checks before calling.
std::string peine(const std::u32string &texto, int64_t max, float s, float w, float h) {
    std::string r;
    const float c = w / static_cast<float>(max);
    // Centres capitals vertically, taking their height as 0.72 of the font size.
    const float y = (h - 0.72f * s) / 2;
    for (size_t i = 0; i < texto.size() && static_cast<int64_t>(i) < max; ++i) {
        std::string ch = unicode::u32_a_utf8(texto.substr(i, 1));
        const float x = c * static_cast<float>(i) + (c - ancho_aprox(ch, s)) / 2;
        r += linea(x, y, ch);
    }
    return r;
}

QPDFObjectHandle caja(float w, float h) {
    return QPDFObjectHandle::newArray(
        {QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0), real(w), real(h)});
}

QPDFObjectHandle matriz(std::initializer_list<float> v) {
    auto r = QPDFObjectHandle::newArray();
    for (float x : v)
        r.appendItem(real(x));
    return r;
}

// /MK /R reduced to 0–359; 0 without one.
int giro_de(QPDF &q, QPDFObjectHandle widget) {
    auto mk = deref(q, widget.getKey("/MK"));
    // The second modulo matters for negative angles, whose remainder is negative in C++: -90
    // becomes 270, while 90 becomes 450 and then 90 again.
    if (mk.isDictionary())
        if (auto r = mk.getKey("/R"); r.isInteger())
            return static_cast<int>(((r.getIntValue() % 360) + 360) % 360);
    return 0;
}

// The /Matrix that turns an appearance of a w × h widget by `giro`.
void girar(QPDFObjectHandle dic, int giro, float w, float h) {
    switch (giro) {
    // Without a /Matrix the form uses the identity, so an unturned widget needs none.
    case 0:
        break;
    case 90:
        dic.replaceKey("/Matrix", matriz({0, 1, -1, 0, h, 0}));
        break;
    case 180:
        // Maps (x, y) to (w - x, h - y), which puts the turned box back on 0 to w and 0 to h.
        dic.replaceKey("/Matrix", matriz({-1, 0, 0, -1, w, h}));
        break;
    default:
        dic.replaceKey("/Matrix", matriz({0, -1, 1, 0, 0, w}));
        break;
    }
}

// A colour of /MK (/BC, /BG): 1, 3 or 4 components give a grey, RGB or CMYK operator for filling
// or stroking; no array, another count or a component that is no number gives none.
std::string color_mk(QPDF &q, QPDFObjectHandle a, bool relleno) {
    a = deref(q, a);
    if (!a.isArray())
        return {};
    std::string r;
    const int n = a.getArrayNItems();
    for (int i = 0; i < n; ++i) {
        auto x = deref(q, a.getArrayItem(i));
        if (!x.isNumber())
            return {};
        // Values outside 0 to 1 are pulled to the nearest limit instead of rejecting the colour.
        r += f(std::clamp(static_cast<float>(x.getNumericValue()), 0.0f, 1.0f)) + " ";
    }
    // An empty array also ends in the default case and means no colour, so callers can test the
    // result with empty().
    switch (n) {
    case 1:
        return r + (relleno ? "g" : "G");
    case 3:
        return r + (relleno ? "rg" : "RG");
    case 4:
        return r + (relleno ? "k" : "K");
    default:
        return {};
    }
}

// The widget's frame as /MK, /BS (or the older /Border) ask for it.
struct Marco {
    std::string fondo, trazo; // fill and stroke colour operators; empty: none
    float ancho = 1;          // border width in points
    char estilo = 'S';        // S solid, D dashed, B beveled, I inset, U underline
    std::string rayas = "3";  // dash array of a dashed border
    std::string fondo_oscuro; // the background at half its value, for the beveled lower edge
};

// Starts from the defaults in Marco and replaces just what the widget states in usable form, so a
// malformed entry leaves its default. /Border is read only when /BS is no dictionary; the two are
// never mixed.
Marco marco_de(QPDF &q, QPDFObjectHandle widget) {
    Marco m;
    auto mk = deref(q, widget.getKey("/MK"));
    if (mk.isDictionary()) {
        m.fondo = color_mk(q, mk.getKey("/BG"), true);
        m.trazo = color_mk(q, mk.getKey("/BC"), false);
        if (!m.fondo.empty()) {
            // Halve every component: the operands are the numbers before the operator.
            auto bg = deref(q, mk.getKey("/BG"));
            // color_mk returned a colour for /BG, so it is known here to be an array of numbers
            // and can be read without further checks.
            auto mitad = QPDFObjectHandle::newArray();
            for (int i = 0; i < bg.getArrayNItems(); ++i)
                mitad.appendItem(
                    real(static_cast<float>(deref(q, bg.getArrayItem(i)).getNumericValue()) / 2));
            m.fondo_oscuro = color_mk(q, mitad, true);
        }
    }
    auto bs = deref(q, widget.getKey("/BS"));
    auto borde = deref(q, widget.getKey("/Border"));
    if (bs.isDictionary()) {
        if (auto w = deref(q, bs.getKey("/W")); w.isNumber())
            m.ancho = std::max(0.0f, static_cast<float>(w.getNumericValue()));
        // getName includes the slash, so a style name such as /B has size 2 and its letter is at
        // index 1. Other names leave the solid style.
        if (auto e = deref(q, bs.getKey("/S"));
            e.isName() && e.getName().size() == 2 &&
            std::string_view("SDBIU").find(e.getName()[1]) != std::string_view::npos)
            m.estilo = e.getName()[1];
        if (auto d = deref(q, bs.getKey("/D")); d.isArray()) {
            std::string r;
            for (int i = 0; i < d.getArrayNItems(); ++i)
                if (auto x = deref(q, d.getArrayItem(i)); x.isNumber() && x.getNumericValue() >= 0)
                    r += (r.empty() ? "" : " ") + f(static_cast<float>(x.getNumericValue()));
            // With no usable entry the default dash stays.
            if (!r.empty())
                m.rayas = r;
        }
    } else if (borde.isArray() && borde.getArrayNItems() >= 3) {
        if (auto w = deref(q, borde.getArrayItem(2)); w.isNumber())
            m.ancho = std::max(0.0f, static_cast<float>(w.getNumericValue()));
    }
    // A border without a colour is not drawn. Setting the width to 0 lets margen_de and
    // dibujar_marco test the width alone, and ensures that a positive width comes with a stroke
    // operator.
    if (m.trazo.empty())
        m.ancho = 0;
    return m;
}

// How far the field's content keeps from the widget's edge: 1 point, or the border's width
// (twice that for the beveled and inset styles, which draw a second band inside).
float margen_de(const Marco &m) {
    if (m.ancho <= 0)
        return 1;
    return std::max(1.0f, m.estilo == 'B' || m.estilo == 'I' ? 2 * m.ancho : m.ancho);
}

// Background and border of an lw × lh appearance, drawn under the field's content.
std::string dibujar_marco(const Marco &m, float lw, float lh) {
    std::string r;
    if (!m.fondo.empty())
        r += "q " + m.fondo + " 0 0 " + f(lw) + " " + f(lh) + " re f Q\n";
    // The background above does not depend on the border, so it has already been added when there
    // is no width.
    const float b = m.ancho;
    if (b <= 0)
        return r;
    // Opens a graphics state that both the underline and the rectangle below close with their own
    // Q.
    r += "q " + m.trazo + " " + f(b) + " w ";
    if (m.estilo == 'U') {
        r += "0 " + f(b / 2) + " m " + f(lw) + " " + f(b / 2) + " l S Q\n";
        return r;
    }
    if (m.estilo == 'D')
        r += "[" + m.rayas + "] 0 d ";
    // A stroke lies half on each side of its path, so the path is moved in by b / 2 to keep the
    // line inside the box: a width of 2 on 100 × 20 gives the rectangle 1 1 98 18.
    r += f(b / 2) + " " + f(b / 2) + " " + f(lw - b) + " " + f(lh - b) + " re S Q\n";
    if (m.estilo == 'B' || m.estilo == 'I') {
        // The band inside the border: lighter upper-left, darker lower-right.
        const std::string alto = m.estilo == 'B' ? "1 g" : "0.5 g";
        const std::string bajo =
            m.estilo == 'B' ? (m.fondo_oscuro.empty() ? "0.5 g" : m.fondo_oscuro) : "0.75 g";
        const float x0 = b, y0 = b, x1 = lw - b, y1 = lh - b;
        // The band runs from b to 2b from the edge. Both six-point polygons share the diagonals at
        // the lower left and upper right corners, so they meet without overlapping; this is the
        // second width that margen_de allows for.
        const float i0 = 2 * b, j0 = 2 * b, i1 = lw - 2 * b, j1 = lh - 2 * b;
        auto p = [](float x, float y) { return f(x) + " " + f(y); };
        r += "q " + alto + " " + p(x0, y0) + " m " + p(x0, y1) + " l " + p(x1, y1) + " l " +
             p(i1, j1) + " l " + p(i0, j1) + " l " + p(i0, j0) + " l f Q\n";
        r += "q " + bajo + " " + p(x1, y1) + " m " + p(x1, y0) + " l " + p(x0, y0) + " l " +
             p(i0, j0) + " l " + p(i1, j0) + " l " + p(i1, j1) + " l f Q\n";
    }
    return r;
}

// Advance and ink box, in thousandths of the em, of the ZapfDingbats characters that forms use
// as marks: check, circle, cross, diamond, square, star. Others are measured as the check.
struct Glifo {
    char c;
    float ancho, x0, y0, x1, y1;
};
// The check must stay first: ap_marca falls back to entry 0 for characters not listed.
constexpr Glifo GLIFOS[] = {
    {'4', 846, 36, -13, 811, 706}, {'l', 791, 35, -14, 757, 708}, {'8', 677, 36, -14, 642, 705},
    {'u', 788, 35, -14, 754, 705}, {'n', 761, 35, 0, 726, 691},   {'H', 816, 35, -13, 782, 707},
};

} // namespace

// Compresses only when it pays: 100 bytes must shrink to 80 or fewer. Otherwise, or when zlib
// fails, the data is stored plain with no filter.
QPDFObjectHandle flujo_comprimido(QPDF &q, const std::string &datos) {
    auto s = flujo_nuevo(q);
    // In and out: compress2 reads the buffer's capacity here and leaves the real length, which the
    // resize below needs to cut off the unused tail.
    uLongf largo = compressBound(static_cast<uLong>(datos.size()));
    std::string comprimido(largo, '\0');
    if (compress2(reinterpret_cast<Bytef *>(comprimido.data()), &largo,
                  reinterpret_cast<const Bytef *>(datos.data()), static_cast<uLong>(datos.size()),
                  Z_BEST_COMPRESSION) == Z_OK &&
        largo + 19 < datos.size()) {
        comprimido.resize(largo);
        s.replaceStreamData(comprimido, QPDFObjectHandle::newName("/FlateDecode"),
                            QPDFObjectHandle::newNull());
    } else {
        s.replaceStreamData(datos, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    return s;
}

// Estimates a width from a few character classes, without font metrics: "Mi" at size 10 is 10 ×
// (0.85 + 0.24) = 10.9. The result grows linearly with the size, which lets ap_texto measure at
// size 1 and divide.
float ancho_aprox(std::string_view texto, float tamano) {
    float suma = 0;
    for (char32_t c : unicode::utf8_a_u32(texto)) {
        float a;
        // The limit must be tested before the cast: a larger code point would be truncated to a
        // char and could match by accident, as U+0121 would match "!".
        if (c < 128 &&
            std::string_view("!',.:;ijl|").find(static_cast<char>(c)) != std::string_view::npos)
            a = 0.24f;
        else if (c < 128 &&
                 std::string_view(" ()-/Ifrt").find(static_cast<char>(c)) != std::string_view::npos)
            a = 0.32f;
        else if (c == U'M' || c == U'W' || c == U'm' || c == U'w')
            a = 0.85f;
        else if ((c >= U'A' && c <= U'Z') || unicode::es_mayuscula(c))
            a = 0.68f;
        else if (c >= U'0' && c <= U'9')
            a = 0.556f;
        else
            a = 0.54f;
        suma += a;
    }
    return tamano * suma;
}

QPDFObjectHandle fuente_helv(QPDF &pdf) {
    return capas::fuente_estandar(pdf, "Helvetica");
}

// A form XObject drawing `c` in an lw × lh box with one font, turned by `giro` on a w × h widget.
QPDFObjGen forma_girada(QPDF &q, const std::string &c, const char *nombre, QPDFObjectHandle fuente,
                        float lw, float lh, int giro, float w, float h) {
    // `nombre` must be the name that Tf uses in `c`, since this dictionary is the only place where
    // the content can find its font.
    auto fuentes = QPDFObjectHandle::newDictionary();
    fuentes.replaceKey(nombre, fuente);
    auto recursos = QPDFObjectHandle::newDictionary();
    recursos.replaceKey("/Font", fuentes);

    auto flujo = flujo_comprimido(q, c);
    // The handle refers to the stream's own dictionary, so the keys set below and in girar go
    // straight into the form.
    auto d = flujo.getDict();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    d.replaceKey("/BBox", caja(lw, lh));
    d.replaceKey("/Resources", recursos);
    girar(d, giro, w, h);
    return flujo.getObjGen();
}

// A widget's size and turn. A quarter turn lays the content out across the widget: in lw × lh,
// as the BBox is.
struct Medidas {
    QPDFObjectHandle widget;
    float w, h;
    int giro;
    float lw, lh;
};

Medidas medidas_de(QPDF &q, QPDFObjGen id_widget) {
    auto widget = q.getObject(id_widget);
    if (!widget.isDictionary())
        throw Error(formatear("el widget {} {} R no es un diccionario", id_widget.getObj(),
                              id_widget.getGen()))
            .contexto(DANADO);
    const Rect r = rect(q, widget);
    const float w = r[2] - r[0], h = r[3] - r[1];
    const int giro = giro_de(q, widget);
    const bool cruzado = giro == 90 || giro == 270;
    // A widget 20 wide and 100 high turned by 90 gives lw 100 and lh 20: the content is laid out
    // as a wide line and the form's matrix turns it upright.
    return {widget, w, h, giro, cruzado ? h : w, cruzado ? w : h};
}

// Builds the appearance and returns its object without attaching it to the widget. Multi-line
// layout comes before comb cells, and both ignore /Q, which places only plain single-line values.
QPDFObjGen ap_texto(QPDF &q, QPDFObjGen campo, QPDFObjGen id_widget, const std::string &texto,
                    bool multi) {
    auto [widget, w, h, giro, lw, lh] = medidas_de(q, id_widget);
    const Da da = leer_da(texto_da(q, campo, widget));
    const int64_t alineacion = entero(heredado(q, campo, "/Q"));
    const bool es_peine = (banderas(q, campo) & ff::PEINE) != 0;
    const int64_t max = std::max<int64_t>(0, entero(heredado(q, campo, "/MaxLen")));

    // The frame the widget asks for stays under the value; without one the content keeps 1 point
    // of clip and 2 of padding from the edge, with one they grow by its width.
    const Marco marco = marco_de(q, widget);
    // The clip starts at m and the text one point further in, at p.
    const float m = margen_de(marco), p = m + 1;

    // Multi-line text with automatic size stays at 10; the fitting below is for a single line.
    float s = da.tamano > 0 ? da.tamano : 10;
    if (!multi && da.tamano <= 0) {
        // Takes the largest size that fits the height, then the width. For a 100 × 20 box without
        // a border p is 2, so the height allows 16 / 1.15 = 13.9 and the clamp gives 12. A text 12
        // wide at size 1 is limited to 96 / 12 = 8. Below 4 it no longer shrinks and the clip cuts
        // it.
        s = (lh - 2 * p) / 1.15f;
        if (!texto.empty())
            s = std::min(s, (lw - 2 * p) / std::max(ancho_aprox(texto, 1), 0.01f));
        s = std::clamp(s, 4.0f, 12.0f);
    }

    // The frame is drawn before the /Tx marked content, so it stays outside the part that belongs
    // to the value. W makes the rectangle a clip and n ends the path without painting; the closing
    // Q lifts the clip.
    std::string c = dibujar_marco(marco, lw, lh) + "/Tx BMC\nq\n" + f(m) + " " + f(m) + " " +
                    f(lw - 2 * m) + " " + f(lh - 2 * m) + " re W n\nBT\n/PluHelv " + f(s) +
                    " Tf\n" + da.color + "\n";
    const auto u = unicode::utf8_a_u32(texto);
    if (multi) {
        c += multilinea(u, s, lw, lh, p);
    } else if (es_peine && max != 0) {
        c += peine(u, max, s, lw, lh);
    } else {
        const float tw = ancho_aprox(texto, s);
        const float x = alineacion == 1 ? (lw - tw) / 2 : alineacion == 2 ? lw - p - tw : p;
        c += linea(x, (lh - 0.72f * s) / 2, texto);
    }
    c += "ET\nQ\nEMC\n";

    return forma_girada(q, c, "/PluHelv", fuente_helv(q), lw, lh, giro, w, h);
}

// Draws box and mark as paths, so the form needs no font. It takes just a size and reads no
// widget, so neither turn nor /MK colours apply.
QPDFObjGen ap_casilla(QPDF &q, bool radio, bool on, float w, float h) {
    std::string c = "q 0.4 G 0.8 w ";
    auto circulo = [&](float r) {
        const float cx = w / 2, cy = h / 2, k = 0.5523f * r;
        // Thirteen points: the start, then three for each of four Bézier quarters, anticlockwise
        // from the right. The loop steps by 6 numbers, one curve at a time.
        const float v[] = {cx + r, cy,     cx + r, cy + k, cx + k, cy + r, cx,     cy + r, cx - k,
                           cy + r, cx - r, cy + k, cx - r, cy,     cx - r, cy - k, cx - k, cy - r,
                           cx,     cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy};
        std::string t = f(v[0]) + " " + f(v[1]) + " m";
        for (int i = 2; i < 26; i += 6)
            t += " " + f(v[i]) + " " + f(v[i + 1]) + " " + f(v[i + 2]) + " " + f(v[i + 3]) + " " +
                 f(v[i + 4]) + " " + f(v[i + 5]) + " c";
        return t;
    };
    // One point less than half the shorter side leaves room for the stroke and keeps the circle
    // round in an oblong widget.
    const float r = std::min(w, h) / 2 - 1;
    if (radio)
        c += circulo(r) + " S\n";
    else
        c += "0.5 0.5 " + f(w - 1) + " " + f(h - 1) + " re S\n";
    if (on) {
        if (radio)
            c += "0 g " + circulo(0.45f * r) + " f\n";
        else
            c += "0 G 1.6 w 1 J " + f(0.2f * w) + " " + f(0.5f * h) + " m " + f(0.42f * w) + " " +
                 f(0.25f * h) + " l " + f(0.8f * w) + " " + f(0.78f * h) + " l S\n";
    }
    c += "Q\n";
    auto s = flujo_nuevo(q);
    s.replaceStreamData(c, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    auto d = s.getDict();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    d.replaceKey("/BBox", caja(w, h));
    return s.getObjGen();
}

// Draws only the mark, in ZapfDingbats whatever font /DA names, and takes the colour and any fixed
// size from /DA. The caller decides whether the button is on.
QPDFObjGen ap_marca(QPDF &q, QPDFObjGen campo, QPDFObjGen id_widget, bool radio) {
    auto [widget, w, h, giro, lw, lh] = medidas_de(q, id_widget);

    char marca = radio ? 'l' : '4';
    auto mk = deref(q, widget.getKey("/MK"));
    if (mk.isDictionary())
        if (auto ca = deref(q, mk.getKey("/CA")); ca.isString() && !ca.getStringValue().empty())
            marca = ca.getStringValue()[0];
    const Glifo *g = &GLIFOS[0];
    for (const auto &x : GLIFOS)
        if (x.c == marca)
            g = &x;
    const float gw = (g->x1 - g->x0) / 1000, gh = (g->y1 - g->y0) / 1000;

    const Da da = leer_da(texto_da(q, campo, widget));
    float s = da.tamano;
    // Fits the ink, not the advance, leaving 2 points on each side. For a check in 20 × 20 the
    // width allows 16 / 0.775 = 20.6 and the height 16 / 0.719 = 22.3, so 20.6 is used. The lower
    // limit of 1 keeps tiny widgets from giving a zero or negative size.
    if (s <= 0)
        s = std::max(std::min((lw - 4) / gw, (lh - 4) / gh), 1.0f);
    // Centres the ink box and then takes off its offset from the glyph's origin: at size 20.6 the
    // check's ink begins 0.74 to the right, so x is 2 - 0.74 = 1.26.
    const float x = (lw - s * gw) / 2 - s * g->x0 / 1000;
    const float y = (lh - s * gh) / 2 - s * g->y0 / 1000;
    // The mark is written without win_ansi, as its byte is already a code in the font's own
    // encoding.
    const std::string c = "q\nBT\n/PluZaDb " + f(s) + " Tf\n" + da.color + "\n1 0 0 1 " + f(x) +
                          " " + f(y) + " Tm " + capas::literal(std::string(1, marca)) +
                          " Tj\nET\nQ\n";

    return forma_girada(q, c, "/PluZaDb", capas::fuente_estandar(q, "ZapfDingbats"), lw, lh, giro,
                        w, h);
}

} // namespace plumara_core::formularios
