#include "motor/censura.h"

#include "motor/analisis.h"
#include "motor/censura_interno.h"
#include "motor/contenido.h"
#include "motor/documento.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace plumara_core::censura {

namespace interno {

std::vector<Caracter> caracteres(const Pdfium &api, FPDF_PAGE pagina) {
    TextoPdfium texto(api.FPDFText_LoadPage(pagina), CerrarTextoPdfium{&api});
    if (!texto)
        throw ErrorPdfium(api.FPDF_GetLastError());
    const int n = api.FPDFText_CountChars(texto.get());
    std::vector<Caracter> r;
    r.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        Caracter c;
        auto u = static_cast<char32_t>(api.FPDFText_GetUnicode(texto.get(), i));
        c.codigo = unicode::es_escalar(u) ? u : 0;
        // A character outside the basic plane is one character, though PDFium lists two.
        if (i + 1 < n)
            if (char32_t par = unicode::de_sustitutos(
                    u, static_cast<char32_t>(api.FPDFText_GetUnicode(texto.get(), i + 1))))
                c.codigo = par;
        FS_RECTF b{};
        if (api.FPDFText_GetLooseCharBox(texto.get(), i, &b))
            c.caja = Caja{b.left, b.bottom, b.right, b.top};
        c.objeto = api.FPDFText_GetTextObject(texto.get(), i);
        c.generado = api.FPDFText_IsGenerated(texto.get(), i) == 1;
        double x = 0, y = 0;
        if (api.FPDFText_GetCharOrigin(texto.get(), i, &x, &y))
            c.origen = std::array<double, 2>{x, y};
        if (float a = api.FPDFText_GetCharAngle(texto.get(), i); a >= 0)
            c.angulo = a;
        double iz = 0, de = 0, ab = 0, ar = 0;
        if (api.FPDFText_GetCharBox(texto.get(), i, &iz, &de, &ab, &ar) && de > iz && ar > ab)
            c.tinta = Caja{float(iz), float(ab), float(de), float(ar)};
        r.push_back(c);
        if (c.codigo >= 0x10000)
            ++i;
    }
    return r;
}

Caja rectangulo(const Matriz &m, std::initializer_list<std::array<float, 2>> puntos) {
    Caja r{0, 0, 0, 0};
    bool primero = true;
    for (const auto &p : puntos) {
        float x = m[0] * p[0] + m[2] * p[1] + m[4];
        float y = m[1] * p[0] + m[3] * p[1] + m[5];
        if (primero) {
            r = {x, y, x, y};
            primero = false;
        } else {
            r = {std::min(r[0], x), std::min(r[1], y), std::max(r[2], x), std::max(r[3], y)};
        }
    }
    return r;
}

std::map<size_t, std::vector<Caja>> cajas_por_pagina(const std::vector<Zona> &zonas) {
    std::map<size_t, std::vector<Caja>> r;
    for (const auto &z : zonas) {
        auto &l = r[z.pagina];
        l.insert(l.end(), z.cajas.begin(), z.cajas.end());
    }
    return r;
}

} // namespace interno

namespace {

using interno::Caracter;

char32_t plegar(char32_t c) {
    if (!unicode::es_escalar(c))
        return c;
    auto m = unicode::minusculas(std::u32string(1, c));
    return m.empty() ? c : m[0];
}

bool alfanumerico(char32_t c) {
    if (!unicode::es_escalar(c))
        return false;
    if (unicode::es_letra(c))
        return true;
    auto t = u_charType(static_cast<UChar32>(c));
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string mayusculas_unicode(const std::string &s) {
    auto u = icu::UnicodeString::fromUTF8(s);
    u.toUpper(icu::Locale::getRoot());
    std::string r;
    u.toUTF8String(r);
    return r;
}

bool digito(char c) {
    return c >= '0' && c <= '9';
}
bool letra(char c) {
    return c >= 'A' && c <= 'Z';
}

// Without white space, "(", ")", "-" and ".".
std::string filtrado(std::string_view s) {
    std::string r;
    for (char32_t c : unicode::utf8_a_u32(s)) {
        if (unicode::es_espacio(c) || c == U'(' || c == U')' || c == U'-' || c == U'.')
            continue;
        unicode::anadir_utf8(r, c);
    }
    return r;
}

bool correo(std::string_view s) {
    for (char32_t c : unicode::utf8_a_u32(s))
        if (unicode::es_espacio(c))
            return false;
    auto arroba = s.find('@');
    if (arroba == std::string_view::npos || s.find('@', arroba + 1) != std::string_view::npos)
        return false;
    auto antes = s.substr(0, arroba), despues = s.substr(arroba + 1);
    return !antes.empty() && despues.find('.') != std::string_view::npos && despues.back() != '.';
}

bool telefono(const std::string &f) {
    size_t i = 0;
    while (i < f.size() && f[i] == '+')
        ++i;
    size_t n = f.size() - i;
    return n >= 9 && n <= 15 && std::all_of(f.begin() + i, f.end(), digito);
}

bool dni_nie(const std::string &f) {
    auto s = mayusculas_unicode(f);
    if (s.size() != 9 || !letra(s[8]))
        return false;
    if (std::all_of(s.begin(), s.begin() + 8, digito))
        return true;
    return (s[0] == 'X' || s[0] == 'Y' || s[0] == 'Z') &&
           std::all_of(s.begin() + 1, s.begin() + 8, digito);
}

bool iban(const std::string &f) {
    auto s = mayusculas_unicode(f);
    if (s.size() < 15 || s.size() > 34)
        return false;
    if (!std::all_of(s.begin(), s.end(), [](char c) { return digito(c) || letra(c); }))
        return false;
    if (!letra(s[0]) || !letra(s[1]) || !digito(s[2]) || !digito(s[3]))
        return false;
    auto girado = s.substr(4) + s.substr(0, 4);
    unsigned r = 0;
    for (char c : girado)
        r = digito(c) ? (10 * r + unsigned(c - '0')) % 97 : (100 * r + unsigned(c - 'A' + 10)) % 97;
    return r == 1;
}

bool tarjeta(const std::string &f) {
    if (f.size() < 13 || f.size() > 19 || !std::all_of(f.begin(), f.end(), digito))
        return false;
    unsigned suma = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        unsigned d = unsigned(f[f.size() - 1 - i] - '0');
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        suma += d;
    }
    return suma % 10 == 0;
}

bool es_guion(char32_t c) {
    return c == U'-' || c == U'\u00AD' || c == U'\u2010' || c == U'\u2011' || c == 2;
}

// Letters of scripts written without spaces between words (Chinese, Japanese).
bool sin_espacios(char32_t c) {
    UErrorCode e = U_ZERO_ERROR;
    const auto sc = uscript_getScript(static_cast<UChar32>(c), &e);
    if (U_FAILURE(e))
        return false;
    if (sc == USCRIPT_HAN || sc == USCRIPT_HIRAGANA || sc == USCRIPT_KATAKANA)
        return true;
    return (sc == USCRIPT_COMMON || sc == USCRIPT_INHERITED) &&
           (uscript_hasScript(static_cast<UChar32>(c), USCRIPT_HIRAGANA) ||
            uscript_hasScript(static_cast<UChar32>(c), USCRIPT_HAN));
}

// Where a word broken by a hyphen at the end of a line goes on: the position after the hyphen
// and the line break when `i` is such a hyphen, else `i`. PDFium marks such a hyphen with
// code 2 and may give no line break after it.
size_t tras_guion(const std::u32string &seq, size_t i) {
    const size_t n = seq.size();
    if (i == 0 || i >= n || !es_guion(seq[i]) || !alfanumerico(seq[i - 1]))
        return i;
    size_t j = i + 1;
    while (j < n && (seq[j] == U'\r' || seq[j] == U'\n'))
        ++j;
    if ((j == i + 1 && seq[i] != 2) || j >= n || !alfanumerico(seq[j]))
        return i;
    return j;
}

// How a character is searched: a ligature as its letters (pdftotext prints "ﬀ" where PDFium may
// give "ff", and the other way round), a soft hyphen inside a word as nothing, and a presentation
// form (Arabic letters in their joined shapes, full and half width forms) as the plain letters
// it stands for, which is what a font's map gives as often as the form itself.
std::u32string como_se_busca(const char32_t &c) {
    if ((c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
        (c >= 0xFF00 && c <= 0xFFEF)) {
        UErrorCode e = U_ZERO_ERROR;
        const auto *nfkc = icu::Normalizer2::getNFKCInstance(e);
        if (U_SUCCESS(e)) {
            icu::UnicodeString u(static_cast<UChar32>(c)), r;
            nfkc->normalize(u, r, e);
            std::string utf8;
            r.toUTF8String(utf8);
            if (U_SUCCESS(e) && !utf8.empty())
                return unicode::utf8_a_u32(utf8);
        }
    }
    switch (c) {
    case U'\uFB00':
        return U"ff";
    case U'\uFB01':
        return U"fi";
    case U'\uFB02':
        return U"fl";
    case U'\uFB03':
        return U"ffi";
    case U'\uFB04':
        return U"ffl";
    case U'\uFB05':
    case U'\uFB06':
        return U"st";
    case U'\u00AD':
        return U"";
    default:
        return std::u32string(1, c);
    }
}

bool sin_caracter(const Caracter &c) {
    return c.codigo == 0 && !c.generado;
}

// The same character drawn again, by another text object, over at least half of the first one's
// box. (The characters of one ligature share their box but come from one object.)
bool repetido(const Caracter &a, const Caracter &b) {
    if (a.codigo != b.codigo || !a.codigo || unicode::es_espacio(a.codigo) || !a.caja || !b.caja ||
        a.objeto == b.objeto)
        return false;
    const auto &p = *a.caja, &q = *b.caja;
    float ap = (p[2] - p[0]) * (p[3] - p[1]), aq = (q[2] - q[0]) * (q[3] - q[1]);
    float i = std::max(std::min(p[2], q[2]) - std::max(p[0], q[0]), 0.0f) *
              std::max(std::min(p[3], q[3]) - std::max(p[1], q[1]), 0.0f);
    return ap > 0 && aq > 0 && i >= 0.5f * std::min(ap, aq);
}

struct Rango {
    size_t inicio, fin;
    bool operator<(const Rango &o) const {
        return inicio != o.inicio ? inicio < o.inicio : fin < o.fin;
    }
};

// A word ends where the next letter stands clearly apart, though PDFium gave no space there
// (pdftotext breaks the words there): `huecos[k]`, when given, is the gap before position k over
// the height of the letters on both sides, NaN where unknown. A gap is a break when it is at least
// 8 % of that height and 5 % wider than every gap inside the hit (letter-spaced text is one word).
bool corte(const std::vector<float> *huecos, size_t k, size_t i, size_t m) {
    if (!huecos || k >= huecos->size() || !((*huecos)[k] >= 0.08f))
        return false;
    float dentro = -1e9f;
    for (size_t j = i + 1; j < i + m && j < huecos->size(); ++j)
        if (!std::isnan((*huecos)[j]))
            dentro = std::max(dentro, (*huecos)[j]);
    return (*huecos)[k] >= dentro + 0.05f;
}

void buscar_texto(const std::u32string &seq, const std::u32string &aguja, bool mayusculas,
                  bool completas, std::vector<Rango> &r,
                  const std::vector<float> *huecos = nullptr) {
    const size_t n = seq.size(), m = aguja.size();
    if (m == 0 || m > n)
        return;
    std::u32string plegada = seq;
    if (!mayusculas)
        for (auto &c : plegada)
            c = plegar(c);
    size_t i = 0;
    while (i + m <= n) {
        if (!std::equal(aguja.begin(), aguja.end(), plegada.begin() + long(i))) {
            ++i;
            continue;
        }
        if (completas && ((i > 0 && alfanumerico(seq[i - 1]) && !corte(huecos, i, i, m)) ||
                          (i + m < n && alfanumerico(seq[i + m]) && !corte(huecos, i + m, i, m)))) {
            ++i;
            continue;
        }
        r.push_back({i, i + m});
        i += m;
    }
}

void buscar_patrones(const std::u32string &seq, const std::vector<Patron> &patrones,
                     std::vector<Rango> &r) {
    const size_t n = seq.size();
    size_t p = 0;
    auto espacio = [&](size_t i) { return unicode::es_espacio(seq[i]); };
    while (true) {
        while (p < n && espacio(p))
            ++p;
        if (p >= n)
            return;
        const size_t s = p;
        std::vector<size_t> fines;
        size_t e = s;
        while (e < n && !espacio(e))
            ++e;
        fines.push_back(e);
        for (int extra = 0; extra < 6 && e < n; ++extra) {
            size_t t = e;
            while (t < n && espacio(t))
                ++t;
            if (t >= n)
                break;
            e = t;
            while (e < n && !espacio(e))
                ++e;
            fines.push_back(e);
        }
        std::optional<Rango> mejor;
        for (auto pat : patrones) {
            std::vector<size_t> candidatos;
            if (pat == Patron::Correo)
                candidatos = {fines.front()};
            else
                candidatos.assign(fines.rbegin(), fines.rend());
            for (size_t fin : candidatos) {
                size_t a = s, b = fin;
                while (b > a && (seq[b - 1] == U',' || seq[b - 1] == U'.' || seq[b - 1] == U')' ||
                                 seq[b - 1] == U':' || seq[b - 1] == U';'))
                    --b;
                while (a < b && (seq[a] == U'(' || seq[a] == U'<'))
                    ++a;
                auto texto = unicode::u32_a_utf8(std::u32string_view(seq).substr(a, b - a));
                if (coincide_patron(pat, texto)) {
                    if (!mejor || b > mejor->fin)
                        mejor = Rango{a, b};
                    break;
                }
            }
        }
        if (mejor) {
            r.push_back(*mejor);
            p = mejor->fin;
        } else {
            p = fines.front();
        }
    }
}

size_t tras_salto_en_linea(const std::vector<Caracter> &cars, const std::u32string &seq, size_t k);

Zona zona_de(size_t pagina, const std::vector<Caracter> &cars, const std::u32string &seq,
             Rango rg) {
    Zona z;
    z.pagina = pagina;
    for (size_t i = rg.inicio; i < rg.fin; ++i) {
        if (!cars[i].caja)
            continue;
        const auto &b = *cars[i].caja;
        if (!z.cajas.empty()) {
            auto &u = z.cajas.back();
            if (std::abs(b[1] - u[1]) < 0.5f * (u[3] - u[1])) {
                u = {std::min(u[0], b[0]), std::min(u[1], b[1]), std::max(u[2], b[2]),
                     std::max(u[3], b[3])};
                continue;
            }
        }
        z.cajas.push_back(b);
    }
    std::u32string t;
    for (size_t i = rg.inicio; i < rg.fin; ++i) {
        if (size_t j = tras_guion(seq, i); j != i && j < rg.fin) {
            i = j - 1; // the word is written whole
            continue;
        }
        if (size_t j = tras_salto_en_linea(cars, seq, i); j != i && j < rg.fin) {
            i = j - 1;
            continue;
        }
        if (sin_caracter(cars[i]))
            continue;
        if (seq[i] == U'\r' && i + 1 < rg.fin && seq[i + 1] == U'\n') {
            t += U' ';
            ++i;
        } else if (seq[i] == U'\r' || seq[i] == U'\n') {
            t += U' ';
        } else {
            t += seq[i];
        }
    }
    z.texto = unicode::u32_a_utf8(t);
    return z;
}

// A string of an appearance as text: UTF-16 with its byte order mark, else one byte a character.
std::u32string cadena_de(const std::string &b) {
    std::u32string r;
    if (b.size() >= 2 && uint8_t(b[0]) == 0xFE && uint8_t(b[1]) == 0xFF) {
        std::u16string u;
        for (size_t i = 2; i + 1 < b.size(); i += 2)
            u += char16_t((uint8_t(b[i]) << 8) | uint8_t(b[i + 1]));
        return unicode::utf8_a_u32(unicode::utf16_a_utf8(u));
    }
    for (unsigned char c : b)
        r += char32_t(c);
    return r;
}

// The text an appearance stream shows, as viewers read it from the strings of its text
// operations: a line break where the text is moved, forms it draws followed a few levels down.
void texto_de_apariencia(QPDFObjectHandle flujo, int nivel, std::set<QPDFObjGen> &vistos,
                         std::u32string &r) {
    if (!flujo.isStream() || nivel > 4 ||
        (flujo.isIndirect() && !vistos.insert(flujo.getObjGen()).second))
        return;
    auto xobjetos = flujo.getDict().getKey("/Resources").getKey("/XObject");
    for (auto &op : contenido::leer(contenido::datos_de(flujo).bytes)) {
        const auto &o = op.operador;
        if (o == "Tj" || o == "'" || o == "\"") {
            if (o != "Tj")
                r += U'\n';
            if (!op.operandos.empty() && op.operandos.back().isString())
                r += cadena_de(op.operandos.back().getStringValue());
        } else if (o == "TJ") {
            if (!op.operandos.empty() && op.operandos[0].isArray())
                for (auto &e : op.operandos[0].getArrayAsVector())
                    if (e.isString())
                        r += cadena_de(e.getStringValue());
        } else if (o == "Td" || o == "TD" || o == "Tm" || o == "T*" || o == "ET") {
            r += U'\n';
        } else if (o == "Do" && !op.operandos.empty() && op.operandos[0].isName() &&
                   xobjetos.isDictionary()) {
            texto_de_apariencia(xobjetos.getKey(op.operandos[0].getName()), nivel + 1, vistos, r);
            r += U'\n';
        }
    }
}

// What a viewer draws for an annotation without an appearance of its own: a field's value and a
// list's options (the field's keys inherited from its parents), a free text's contents.
std::u32string texto_sin_apariencia(QPDFObjectHandle a) {
    std::u32string r;
    auto anadir = [&](QPDFObjectHandle v) {
        if (auto t = documento::leer_cadena(v)) {
            r += unicode::utf8_a_u32(*t);
            r += U'\n';
        }
    };
    auto sub = a.getKey("/Subtype");
    if (sub.isName() && sub.getName() == "/FreeText") {
        anadir(a.getKey("/Contents"));
        return r;
    }
    if (!sub.isName() || sub.getName() != "/Widget")
        return r;
    auto heredado = [&](const char *clave) {
        QPDFObjectHandle nodo = a;
        std::set<QPDFObjGen> vistos;
        for (int i = 0; i < 16 && nodo.isDictionary(); ++i) {
            if (nodo.isIndirect() && !vistos.insert(nodo.getObjGen()).second)
                break;
            if (nodo.hasKey(clave))
                return nodo.getKey(clave);
            nodo = nodo.getKey("/Parent");
        }
        return QPDFObjectHandle::newNull();
    };
    auto v = heredado("/V");
    if (v.isArray())
        for (auto &e : v.getArrayAsVector())
            anadir(e);
    else
        anadir(v);
    auto opt = heredado("/Opt");
    if (opt.isArray())
        for (auto &e : opt.getArrayAsVector()) {
            if (e.isArray())
                for (auto &x : e.getArrayAsVector())
                    anadir(x);
            else
                anadir(e);
        }
    return r;
}

// Text that annotations show (a field's value, a list's options, a free text) is not in the
// page's text, yet viewers and text extraction read it from their appearances: a hit there
// gives a zone over the whole annotation, which the application then removes.
// With `regenerar` (the form's /NeedAppearances), viewers draw a field's value again over its
// appearance, so both are searched.
void buscar_en_anotaciones(QPDFObjectHandle pagina, size_t indice, const std::u32string &aguja,
                           bool mayusculas, bool completas, const std::vector<Patron> &patrones,
                           bool regenerar, std::vector<Zona> &zonas) {
    auto annots = pagina.getKey("/Annots");
    if (!annots.isArray())
        return;
    for (auto &a : annots.getArrayAsVector()) {
        if (!a.isDictionary() ||
            (a.getKey("/Subtype").isName() && a.getKey("/Subtype").getName() == "/Popup"))
            continue;
        auto f = a.getKey("/F");
        if (f.isInteger() && (f.getIntValue() & (2 | 32)))
            continue; // Hidden, NoView
        auto n = a.getKey("/AP").getKey("/N");
        if (n.isDictionary() && a.getKey("/AS").isName())
            n = n.getKey(a.getKey("/AS").getName());
        std::u32string texto;
        std::set<QPDFObjGen> vistos;
        try {
            if (n.isStream())
                texto_de_apariencia(n, 0, vistos, texto);
            if (!n.isStream() || regenerar)
                texto += texto_sin_apariencia(a);
        } catch (const std::exception &) {
            continue;
        }
        std::u32string seq;
        for (const char32_t &c : texto)
            seq += como_se_busca(c);
        std::vector<Rango> r;
        if (!aguja.empty())
            buscar_texto(seq, aguja, mayusculas, completas, r);
        if (!patrones.empty() && !seq.empty())
            buscar_patrones(seq, patrones, r);
        auto v = nums(a.getKey("/Rect"));
        if (r.empty() || v.size() != 4 || v[0] == v[2] || v[1] == v[3])
            continue; // a box without area would hide nothing
        Zona z;
        z.pagina = indice;
        z.cajas.push_back({std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                           std::max(v[1], v[3])});
        z.texto = unicode::u32_a_utf8(
            std::u32string_view(seq).substr(r.front().inicio, r.front().fin - r.front().inicio));
        zonas.push_back(std::move(z));
    }
}

// Whether `b` follows `a` in one line (or, `columna`, one column written from top to bottom):
// their boxes share at least half the smaller one's height (width), and the gap between them is
// at most twice the larger one's.
bool contiguas(const Caracter &a, const Caracter &b, bool columna) {
    if (!a.caja || !b.caja)
        return false;
    const auto &x = *a.caja, &y = *b.caja;
    // Across the line (column) and along it.
    const int t = columna ? 0 : 1, l = columna ? 1 : 0;
    const float comun = std::min(x[t + 2], y[t + 2]) - std::max(x[t], y[t]);
    const float menor = std::min(x[t + 2] - x[t], y[t + 2] - y[t]);
    const float mayor = std::max(x[t + 2] - x[t], y[t + 2] - y[t]);
    const float hueco = columna ? x[l] - y[l + 2] : y[l] - x[l + 2];
    return menor > 0 && comun >= 0.5f * menor && hueco >= -0.5f * mayor && hueco <= 2 * mayor;
}

// Whether `k` is a line break PDFium adds after each letter of a column written from top to
// bottom, between two letters of a script written without spaces.
bool en_columna(const std::vector<Caracter> &cars, const std::u32string &seq, size_t k) {
    auto salto = [&](size_t i) { return cars[i].generado && (seq[i] == U'\r' || seq[i] == U'\n'); };
    if (!salto(k))
        return false;
    size_t a = k, b = k;
    while (a > 0 && salto(a - 1))
        --a;
    while (b + 1 < seq.size() && salto(b + 1))
        ++b;
    return a > 0 && b + 1 < seq.size() && b - a <= 1 && sin_espacios(seq[a - 1]) &&
           sin_espacios(seq[b + 1]) && contiguas(cars[a - 1], cars[b + 1], true);
}

// The position after a line break PDFium adds at `k` between two letters of one line, where
// the baseline steps (text set along a slope or a curve): `k` when there is no such break.
size_t tras_salto_en_linea(const std::vector<Caracter> &cars, const std::u32string &seq, size_t k) {
    auto salto = [&](size_t i) { return cars[i].generado && (seq[i] == U'\r' || seq[i] == U'\n'); };
    if (k == 0 || !salto(k) || salto(k - 1))
        return k;
    const size_t b = k + 1 < seq.size() && salto(k + 1) ? k + 1 : k; // "\r\n" or one of them
    if (b + 1 >= seq.size() || cars[k - 1].generado || cars[b + 1].generado)
        return k;
    const auto &a = cars[k - 1], &c = cars[b + 1];
    if (!contiguas(a, c, false) || (*c.caja)[0] < (*a.caja)[0])
        return k;
    return b + 1;
}

// PDFium lists a mark drawn apart from its letter (a Thai tone mark written by an operation of
// its own) where it was drawn, after letters that come later in the line, with spaces it adds for
// the jump back. The characters in reading order: such a mark put back after the letter it sits
// on (the last one starting clearly before it on its baseline), the spaces added around it left
// out. Lines with letters written from right to left, whose marks come after their letters
// leftwards, are left as they are. Nothing when no mark is out of place.
std::optional<std::vector<Caracter>> marcas_en_su_sitio(const std::vector<Caracter> &cars) {
    const size_t n = cars.size();
    std::vector<size_t> base(n, SIZE_MAX);
    bool alguna = false;
    size_t inicio_linea = 0;
    float mayor = -std::numeric_limits<float>::infinity();
    bool derecha_a_izquierda = false;
    for (size_t k = 0; k < n; ++k) {
        const auto &c = cars[k];
        if (c.codigo == U'\r' || c.codigo == U'\n') {
            inicio_linea = k + 1;
            mayor = -std::numeric_limits<float>::infinity();
            derecha_a_izquierda = false;
            continue;
        }
        derecha_a_izquierda = derecha_a_izquierda || unicode::de_derecha_a_izquierda(c.codigo);
        if (c.generado || !c.origen || !c.caja || derecha_a_izquierda)
            continue;
        const float x = float((*c.origen)[0]), y = float((*c.origen)[1]);
        const float margen = 0.1f * ((*c.caja)[3] - (*c.caja)[1]);
        const bool recta = !c.angulo || std::fabs(*c.angulo) < 0.01f;
        if (recta && margen > 0 && x < mayor - margen && unicode::es_escalar(c.codigo) &&
            u_charType(static_cast<UChar32>(c.codigo)) == U_NON_SPACING_MARK) {
            for (size_t j = k; j-- > inicio_linea;) {
                const auto &b = cars[j];
                if (b.generado || !b.origen || !alfanumerico(b.codigo) ||
                    std::fabs(float((*b.origen)[1]) - y) > margen)
                    continue;
                if (float((*b.origen)[0]) < x - margen) {
                    base[k] = j;
                    alguna = true;
                    break;
                }
            }
            continue;
        }
        mayor = std::max(mayor, x);
    }
    if (!alguna)
        return std::nullopt;
    auto suelta = [&](size_t k) { return k < n && base[k] != SIZE_MAX; };
    std::vector<std::vector<size_t>> tras(n);
    for (size_t k = 0; k < n; ++k)
        if (suelta(k))
            tras[base[k]].push_back(k);
    std::vector<Caracter> r;
    r.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        if (suelta(k) || (cars[k].generado && cars[k].codigo == U' ' &&
                          ((k > 0 && suelta(k - 1)) || suelta(k + 1))))
            continue;
        r.push_back(cars[k]);
        for (size_t m : tras[k])
            r.push_back(cars[m]);
    }
    return r;
}

// The zones of the hits in one page's characters.
std::vector<Zona> buscar_en_caracteres(const std::vector<Caracter> &cars_pdfium, size_t indice,
                                       const std::u32string &aguja, bool mayusculas,
                                       bool palabras_completas,
                                       const std::vector<Patron> &patrones) {
    const auto en_orden = marcas_en_su_sitio(cars_pdfium);
    const std::vector<Caracter> &cars = en_orden ? *en_orden : cars_pdfium;
    std::vector<Zona> r;
    std::u32string seq;
    seq.reserve(cars.size());
    for (const auto &c : cars)
        seq += c.codigo ? c.codigo : U' ';
    std::vector<Rango> rangos;
    if (!aguja.empty()) {
        // Searched with the words broken at a line end written whole; a hit covers both
        // parts, the hyphen and the line break.
        // A glyph drawn again over itself (a bold made by drawing twice) is read once.
        std::u32string unida;
        std::vector<size_t> origen, hasta;
        size_t anterior = SIZE_MAX;
        for (size_t k = 0; k < seq.size(); ++k) {
            if (size_t j = tras_guion(seq, k); j != k) {
                k = j - 1;
                anterior = SIZE_MAX;
                continue;
            }
            // A space PDFium adds for a wide gap between such letters, in one line or column,
            // separates no words.
            if (cars[k].generado && seq[k] == U' ' && k > 0 && k + 1 < seq.size() &&
                sin_espacios(seq[k - 1]) && sin_espacios(seq[k + 1]) &&
                (contiguas(cars[k - 1], cars[k + 1], false) ||
                 contiguas(cars[k - 1], cars[k + 1], true)))
                continue;
            if (en_columna(cars, seq, k))
                continue;
            // Nor one within a line: the gap there tells whether a word ends.
            if (size_t j = tras_salto_en_linea(cars, seq, k); j != k) {
                k = j - 1;
                continue;
            }
            // A code PDFium reads as no character at all is no letter: read as nothing, as
            // pdftotext reads it, not as a space.
            if (sin_caracter(cars[k]))
                continue;
            if (anterior != SIZE_MAX && !hasta.empty() && repetido(cars[anterior], cars[k])) {
                hasta.back() = k;
                continue;
            }
            for (char32_t c : como_se_busca(seq[k])) {
                unida += c;
                origen.push_back(k);
                hasta.push_back(k);
            }
            anterior = k;
        }
        std::vector<float> huecos(unida.size(), std::numeric_limits<float>::quiet_NaN());
        for (size_t k = 1; k < unida.size(); ++k) {
            // The same character, or only such a space, line break or code read as nothing
            // left out between them.
            const size_t antes = hasta[k - 1];
            if (origen[k] <= antes || origen[k] > antes + 3 ||
                !std::all_of(cars.begin() + long(antes) + 1, cars.begin() + long(origen[k]),
                             [&](const Caracter &c) {
                                 return sin_caracter(c) ||
                                        (c.generado && (c.codigo == U' ' || c.codigo == U'\r' ||
                                                        c.codigo == U'\n'));
                             }))
                continue;
            const auto &a = cars[antes], &b = cars[origen[k]];
            if (!a.caja || !b.caja || a.generado || b.generado)
                continue;
            const auto &p = *a.caja, &q = *b.caja;
            const float alto = std::max(p[3] - p[1], q[3] - q[1]);
            const float comun = std::min(p[3], q[3]) - std::max(p[1], q[1]);
            if (alto <= 0 || comun < 0.5f * std::min(p[3] - p[1], q[3] - q[1]) || q[0] < p[0])
                continue; // not one line read left to right
            huecos[k] = (q[0] - p[2]) / alto;
        }
        std::vector<Rango> en_unida;
        buscar_texto(unida, aguja, mayusculas, palabras_completas, en_unida, &huecos);
        for (auto r : en_unida)
            rangos.push_back({origen[r.inicio], hasta[r.fin - 1] + 1});
    }
    if (!patrones.empty() && !seq.empty())
        buscar_patrones(seq, patrones, rangos);
    std::set<Rango> ordenados(rangos.begin(), rangos.end());
    for (auto rg : ordenados) {
        auto z = zona_de(indice, cars, seq, rg);
        if (!z.cajas.empty())
            r.push_back(std::move(z));
    }
    return r;
}

// Whether the centre of `c` lies in one of `cajas`.
bool centro_en(const Caja &c, const std::vector<Caja> &cajas) {
    const float x = (c[0] + c[2]) / 2, y = (c[1] + c[3]) / 2;
    return std::any_of(cajas.begin(), cajas.end(), [&](const Caja &b) {
        return b[0] <= x && x <= b[2] && b[1] <= y && y <= b[3];
    });
}

// Appearances whose strings do not read as text by themselves (codes of a composite or
// re-encoded font) are read by PDFium: the page's visible annotations drawn into a copy of it
// (`plano`, the document opened apart when first needed), searched as page text. A hit there that
// is none of the page's own (`propias`) lies in the annotations whose box holds it, each of which
// becomes a zone as above, once (`ya`: the boxes already zoned).
void buscar_en_apariencias(const Pdfium &api,
                           const std::shared_ptr<const std::vector<uint8_t>> &bytes,
                           std::optional<DocumentoPdfium> &plano, QPDFObjectHandle pagina,
                           size_t indice, const std::vector<Zona> &propias,
                           const std::u32string &aguja, bool mayusculas, bool completas,
                           const std::vector<Patron> &patrones, std::vector<Caja> ya,
                           std::vector<Zona> &zonas) {
    auto annots = pagina.getKey("/Annots");
    if (!annots.isArray())
        return;
    std::vector<Caja> rects;
    for (auto &a : annots.getArrayAsVector()) {
        if (!a.isDictionary() ||
            (a.getKey("/Subtype").isName() && a.getKey("/Subtype").getName() == "/Popup"))
            continue;
        auto f = a.getKey("/F");
        auto n = a.getKey("/AP").getKey("/N");
        auto v = nums(a.getKey("/Rect"));
        if ((f.isInteger() && (f.getIntValue() & (2 | 32))) ||
            !(n.isStream() || n.isDictionary()) || v.size() != 4 || v[0] == v[2] || v[1] == v[3])
            continue;
        Caja r{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
               std::max(v[1], v[3])};
        if (std::find(ya.begin(), ya.end(), r) == ya.end())
            rects.push_back(r);
    }
    if (rects.empty())
        return;
    if (!plano)
        plano.emplace(DocumentoPdfium::abrir(api, bytes));
    auto hoja = cargar_pagina(*plano, static_cast<uint32_t>(indice));
    if (!analisis::aplanar_anotaciones(api, hoja.get()))
        return;
    hoja.reset();
    hoja = cargar_pagina(*plano, static_cast<uint32_t>(indice));
    std::vector<Caja> suyas;
    for (const auto &z : propias)
        suyas.insert(suyas.end(), z.cajas.begin(), z.cajas.end());
    for (auto &z : buscar_en_caracteres(interno::caracteres(api, hoja.get()), indice, aguja,
                                        mayusculas, completas, patrones)) {
        if (std::any_of(z.cajas.begin(), z.cajas.end(),
                        [&](const Caja &c) { return centro_en(c, suyas); }))
            continue;
        for (const auto &r : rects) {
            if (std::find(ya.begin(), ya.end(), r) != ya.end() ||
                !std::any_of(z.cajas.begin(), z.cajas.end(),
                             [&](const Caja &c) { return centro_en(c, {r}); }))
                continue;
            ya.push_back(r);
            zonas.push_back({indice, {r}, z.texto});
        }
    }
}

} // namespace

bool coincide_patron(Patron p, std::string_view c) {
    switch (p) {
    case Patron::Correo:
        return correo(c);
    case Patron::Telefono:
        return telefono(filtrado(c));
    case Patron::DniNie:
        return dni_nie(filtrado(c));
    case Patron::Iban:
        return iban(filtrado(c));
    case Patron::Tarjeta:
        return tarjeta(filtrado(c));
    }
    return false;
}

std::vector<Zona> buscar(const Pdfium &api, std::span<const uint8_t> bytes,
                         const std::optional<std::string> &texto,
                         const std::vector<Patron> &patrones, bool mayusculas,
                         bool palabras_completas) {
    auto compartidos = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
    auto doc = DocumentoPdfium::abrir(api, compartidos);
    std::u32string aguja;
    if (texto && !texto->empty()) {
        for (const char32_t &c : unicode::utf8_a_u32(*texto))
            aguja += como_se_busca(c);
        if (!mayusculas)
            for (auto &c : aguja)
                c = plegar(c);
    }
    std::vector<Zona> zonas;
    const int paginas = doc.paginas();
    // The annotations are read through the object model; a file it cannot read is searched in
    // its pages' text only.
    std::optional<DocumentoObjetos> objetos;
    std::vector<QPDFObjectHandle> paginas_objetos;
    bool regenerar = false;
    try {
        objetos.emplace(DocumentoObjetos::leer(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        paginas_objetos = objetos->qpdf().getAllPages();
        auto necesita = objetos->qpdf().getRoot().getKey("/AcroForm").getKey("/NeedAppearances");
        regenerar = necesita.isBool() && necesita.getBoolValue();
    } catch (const std::exception &) {
    }
    if (paginas_objetos.size() != static_cast<size_t>(std::max(paginas, 0)))
        paginas_objetos.clear();
    std::optional<DocumentoPdfium> plano;
    for (int i = 0; i < paginas; ++i) {
        auto pagina = cargar_pagina(doc, static_cast<uint32_t>(i));
        auto cars = interno::caracteres(api, pagina.get());
        auto propias = buscar_en_caracteres(cars, static_cast<size_t>(i), aguja, mayusculas,
                                            palabras_completas, patrones);
        zonas.insert(zonas.end(), propias.begin(), propias.end());
        if (!paginas_objetos.empty() && (!aguja.empty() || !patrones.empty())) {
            const size_t antes = zonas.size();
            try {
                buscar_en_anotaciones(paginas_objetos[static_cast<size_t>(i)],
                                      static_cast<size_t>(i), aguja, mayusculas, palabras_completas,
                                      patrones, regenerar, zonas);
            } catch (const std::exception &) {
            }
            std::vector<Caja> ya;
            for (size_t k = antes; k < zonas.size(); ++k)
                ya.insert(ya.end(), zonas[k].cajas.begin(), zonas[k].cajas.end());
            try {
                buscar_en_apariencias(api, compartidos, plano,
                                      paginas_objetos[static_cast<size_t>(i)],
                                      static_cast<size_t>(i), propias, aguja, mayusculas,
                                      palabras_completas, patrones, std::move(ya), zonas);
            } catch (const std::exception &) {
            }
        }
    }
    return zonas;
}

} // namespace plumara_core::censura
