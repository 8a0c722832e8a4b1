/*
 * Builds a spreadsheet package from a layout model, with one sheet per table or, when there are no
 * tables, one per page. The whole text is first polled for its decimal sign, and that answer
 * decides how cell text is read as a number; dates are recognised separately, and what fits
 * neither stays text. Sheets are serialised before the styles part because writing a cell
 * registers its number format and boldness in a shared style list. The package parts are then
 * joined by relationship ids that have to agree between the workbook and its relationships.
 */
#include "motor/convertir/xlsx.h"

#include "motor/convertir/docx.h"
#include "motor/convertir/ooxml.h"
#include "motor/convertir/zip.h"
#include "motor/unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plumara_core::xlsx {

using namespace modelo;

namespace {

// ASCII digits only, and an empty view is false; the number parser relies on that to reject a
// missing integer or decimal part.
bool digitos(std::u32string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

// The result points into the caller's characters, so those must outlive it.
std::u32string_view recortar(std::u32string_view s) {
    while (!s.empty() && unicode::es_espacio(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && unicode::es_espacio(s.back()))
        s.remove_suffix(1);
    return s;
}

// The sum is not checked for overflow. The date reader limits each part to four characters before
// calling.
std::optional<int64_t> entero(std::u32string_view s) {
    if (!s.empty() && s.front() == U'+')
        s.remove_prefix(1);
    if (!digitos(s))
        return std::nullopt;
    int64_t v = 0;
    for (char32_t c : s)
        v = v * 10 + (c - U'0');
    return v;
}

bool bisiesto(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Reads day, month and four-digit year, separated by a slash, hyphen or dot, and returns the
// spreadsheet's day serial. Anything else yields no value, and the caller goes on to try a number.
std::optional<double> fecha(std::u32string_view s) {
    std::vector<std::u32string_view> partes;
    size_t i = 0;
    while (true) {
        // Empty pieces are kept, so "1//2000" has three parts and fails the length test on the
        // middle one.
        size_t j = s.find_first_of(U"/-.", i);
        partes.push_back(
            s.substr(i, j == std::u32string_view::npos ? std::u32string_view::npos : j - i));
        if (j == std::u32string_view::npos)
            break;
        i = j + 1;
    }
    if (partes.size() != 3 || partes[0].size() < 1 || partes[0].size() > 2 ||
        partes[1].size() < 1 || partes[1].size() > 2 || partes[2].size() != 4)
        return std::nullopt;
    auto d = entero(partes[0]), m = entero(partes[1]), y = entero(partes[2]);
    if (!d || !m || !y || *y < 1900 || *y > 9999 || *m < 1 || *m > 12 || *d < 1)
        return std::nullopt;
    // A day past the month's end is no date: reading it as one would change the document's data.
    static const int DIAS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t maximo = DIAS[*m - 1] + (*m == 2 && bisiesto(*y) ? 1 : 0);
    if (*d > maximo)
        return std::nullopt;
    int64_t mm = *m, yy = *y;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    if (mm <= 2) {
        mm += 12;
        yy -= 1;
    }
    auto piso = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // For 01/01/2000 the month is 13 and the year 1999: 1 + 306 + 729635 + 499 - 19 + 4 - 693900 =
    // 36526.
    int64_t serie = *d + piso(153 * mm - 457, 5) + 365 * yy + piso(yy, 4) - piso(yy, 100) +
                    piso(yy, 400) - 693900;
    return double(serie);
}

bool empieza(std::u32string_view s, std::u32string_view p) {
    return s.substr(0, p.size()) == p;
}
bool acaba(std::u32string_view s, std::u32string_view p) {
    // The size test comes first because the subtraction would wrap around when s is shorter than
    // p.
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Gives the shortest plain decimal that reads back as the same double, with no exponent and no
// dependence on the locale. The buffer has room for the more than 300 digits of the largest
// doubles.
std::string numero_texto(double v) {
    char b[400];
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed);
    if (r.ec != std::errc())
        return "0";
    return std::string(b, r.ptr);
}

} // namespace

// Column letters for a number counted from 1. There is no zero digit, hence the decrement before
// each division: 26 is Z, 27 is AA, and 28 gives B, then A, so AB. Zero gives an empty string.
std::string letras(uint64_t c) {
    std::string r;
    while (c > 0) {
        --c;
        r.insert(r.begin(), char('A' + c % 26));
        c /= 26;
    }
    return r;
}

// Returns a number with its display format, or the trimmed text unchanged when any part does not
// fit. The text is peeled from the outside in: percent sign, currency, brackets, sign, then
// digits. coma tells whether the comma is the decimal sign.
Valor interpretar(std::string_view texto, bool coma) {
    auto todo = unicode::utf8_a_u32(texto);
    auto t = recortar(todo);
    std::string original = unicode::u32_a_utf8(t);
    if (t.empty())
        return std::string();
    if (auto f = fecha(t))
        return Numero{*f, "dd/mm/yyyy"};
    // Works on a copy with no-break spaces made plain, so they can be dropped from the digits
    // later; the text returned on failure keeps the original characters. The views below point
    // into this copy.
    std::u32string s(t);
    for (auto &c : s)
        if (c == 0xA0 || c == 0x202F)
            c = U' ';
    std::u32string_view r = s;
    bool porcentaje = false;
    if (acaba(r, U"%")) {
        porcentaje = true;
        r.remove_suffix(1);
        while (!r.empty() && unicode::es_espacio(r.back()))
            r.remove_suffix(1);
    }
    std::u32string simbolo;
    bool sufijo = false;
    // One symbol is removed, at the end or at the start. A second one stays among the digits and
    // makes the value text.
    for (std::u32string_view m : {U"€", U"$", U"£", U"EUR", U"USD"}) {
        if (acaba(r, m)) {
            simbolo = m;
            sufijo = true;
            r.remove_suffix(m.size());
            while (!r.empty() && unicode::es_espacio(r.back()))
                r.remove_suffix(1);
            break;
        }
        if (empieza(r, m)) {
            simbolo = m;
            r.remove_prefix(m.size());
            while (!r.empty() && unicode::es_espacio(r.front()))
                r.remove_prefix(1);
            break;
        }
    }
    bool negativo = false;
    // Brackets mark a negative amount, so "(5)" is -5. A minus sign inside them flips the sign
    // again.
    if (r.size() >= 2 && r.front() == U'(' && r.back() == U')') {
        r = r.substr(1, r.size() - 2);
        negativo = true;
    }
    // U+2212 is the typographic minus sign.
    if (!r.empty() && (r.front() == U'-' || r.front() == 0x2212)) {
        r.remove_prefix(1);
        while (!r.empty() && unicode::es_espacio(r.front()))
            r.remove_prefix(1);
        negativo = !negativo;
    } else if (!r.empty() && r.front() == U'+') {
        r.remove_prefix(1);
    }
    char32_t dec = coma ? U',' : U'.', mil = coma ? U'.' : U',';
    // Splits at the first decimal sign. A second one falls into the decimals and fails the digit
    // test, so "1,2,3" stays text.
    size_t k = r.find(dec);
    std::u32string_view ent = r.substr(0, k);
    std::optional<std::u32string_view> decimales;
    if (k != std::u32string_view::npos)
        decimales = r.substr(k + 1);
    // Spaces in the integer part are removed, so "1 234" becomes the single group "1234".
    std::u32string sin;
    for (char32_t c : ent)
        if (c != U' ')
            sin += c;
    std::vector<std::u32string_view> grupos;
    {
        std::u32string_view v = sin;
        size_t i = 0;
        while (true) {
            size_t j = v.find(mil, i);
            grupos.push_back(
                v.substr(i, j == std::u32string_view::npos ? std::u32string_view::npos : j - i));
            if (j == std::u32string_view::npos)
                break;
            i = j + 1;
        }
    }
    // The length includes the thousands signs, so an integer part of 19 or more characters stays
    // text.
    bool valido = sin.size() <= 18;
    // With thousands signs, the first group has one to three digits and the others exactly three.
    // When the comma is decimal, "1.234" is 1234 but "12.34" stays text.
    for (size_t i = 0; i < grupos.size() && valido; ++i)
        valido = digitos(grupos[i]) &&
                 (grupos.size() == 1 || (i == 0 ? grupos[i].size() <= 3 : grupos[i].size() == 3));
    // A decimal sign with nothing after it, as in "5,", is not a number.
    if (decimales && !digitos(*decimales))
        valido = false;
    size_t d = decimales ? decimales->size() : 0;
    if (porcentaje && d > 65533)
        valido = false;
    if (!valido)
        return original;
    // Rebuilt without thousands signs and with a point: "1.234,50" becomes "1234.50".
    std::string cifras;
    for (auto g : grupos)
        for (char32_t c : g)
            cifras += char(c);
    if (decimales) {
        cifras += '.';
        for (char32_t c : *decimales)
            cifras += char(c);
    }
    double v = std::strtod(cifras.c_str(), nullptr);
    if (negativo)
        v = -v;
    // Format codes use the comma for thousands and the point for decimals whatever the document
    // does. The source's decimals are kept: "1.234,50" gives "#,##0.00".
    std::string formato = !simbolo.empty() || grupos.size() > 1 ? "#,##0" : "0";
    if (d >= 1)
        formato += "." + std::string(d, '0');
    if (porcentaje) {
        // The quotient is rounded to two decimals more than the source and read back, which
        // removes the noise of binary division. "12,5 %" is written with three decimals, 0.125,
        // and shown with "0.0%". If the conversion fails, the plain quotient is used.
        std::string b(d + 2 + 400, '\0');
        auto res = std::to_chars(b.data(), b.data() + b.size(), v / 100, std::chars_format::fixed,
                                 int(d + 2));
        v = res.ec == std::errc() ? std::strtod(std::string(b.data(), res.ptr).c_str(), nullptr)
                                  : v / 100;
        formato += "%";
    }
    if (!simbolo.empty()) {
        std::string sim = unicode::u32_a_utf8(simbolo);
        formato = sufijo ? formato + "\\ \"" + sim + "\"" : "\"" + sim + "\"" + formato;
    }
    // A plain integer takes the default format, which needs no custom entry in the styles.
    if (formato == "0")
        formato = "General";
    return Numero{v, formato};
}

// Counts votes from the tokens that contain digits; true means the comma is the decimal sign, and
// a tie also gives the comma.
bool coma_decimal(const std::vector<std::string> &lineas) {
    int64_t comas = 0, puntos = 0;
    for (const auto &l : lineas) {
        auto u = unicode::utf8_a_u32(l);
        size_t i = 0;
        while (i < u.size()) {
            while (i < u.size() && unicode::es_espacio(u[i]))
                ++i;
            size_t j = i;
            while (j < u.size() && !unicode::es_espacio(u[j]))
                ++j;
            std::u32string_view tok(u.data() + i, j - i);
            i = j;
            auto digito = [](char32_t c) { return c >= U'0' && c <= U'9'; };
            // Strips what surrounds the digits, so "(1.234,50€)" is judged as "1.234,50".
            while (!tok.empty() && !digito(tok.front()))
                tok.remove_prefix(1);
            while (!tok.empty() && !digito(tok.back()))
                tok.remove_suffix(1);
            if (tok.empty())
                continue;
            size_t uc = tok.rfind(U','), up = tok.rfind(U'.');
            bool hc = uc != std::u32string_view::npos, hp = up != std::u32string_view::npos;
            // With both signs present, the later one is the decimal sign.
            if (hc && hp) {
                (up < uc ? comas : puntos)++;
            } else if (hc) {
                // Other than three digits after the last comma means decimals, as in "12,5".
                // Exactly three is ambiguous: "1,234" casts no vote, while "1,234,567" repeats the
                // comma, so it separates thousands and the vote goes to the point.
                if (tok.size() - uc - 1 != 3)
                    ++comas;
                else if (std::count(tok.begin(), tok.end(), U',') >= 2)
                    ++puntos;
            } else if (hp) {
                // The same reasoning with the two signs exchanged.
                if (tok.size() - up - 1 != 3)
                    ++puntos;
                else if (std::count(tok.begin(), tok.end(), U'.') >= 2)
                    ++comas;
            }
        }
    }
    return comas >= puntos;
}

// Spreadsheet programs refuse these characters, names over 31 characters and names that differ
// only in case, so the proposal is filtered, cut and numbered until it is free.
std::string nombre_hoja(std::string_view propuesto, const std::vector<std::string> &dados) {
    std::u32string base;
    for (char32_t c : unicode::utf8_a_u32(propuesto))
        if (std::u32string_view(U"[]:*?/\\").find(c) == std::u32string_view::npos)
            base += c;
    if (base.size() > 31)
        base.resize(31);
    // Only ASCII letters are folded; accented letters must match exactly to count as equal.
    auto igual = [](const std::string &a, const std::string &b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   auto bajo = [](char c) {
                       return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
                   };
                   return bajo(x) == bajo(y);
               });
    };
    auto ocupado = [&](const std::string &c) {
        return std::any_of(dados.begin(), dados.end(),
                           [&](const std::string &d) { return igual(d, c); });
    };
    std::string candidato = unicode::u32_a_utf8(base);
    // The base is shortened to make room for the suffix: " (2)" takes 4 characters and leaves 27.
    // The suffix is ASCII, so its byte count equals its character count.
    for (uint64_t n = 2; ocupado(candidato); ++n) {
        std::string suf = " (" + std::to_string(n) + ")";
        candidato = unicode::u32_a_utf8(std::u32string_view(base).substr(
                        0, 31 - std::min<size_t>(31, suf.size()))) +
                    suf;
    }
    return candidato;
}

namespace {

// columna counts from 0. A merged cell covers columna to columna + span - 1.
struct Celda {
    uint64_t columna = 0;
    Valor valor;
    bool negrita = false;
    uint64_t span = 1;
};

struct Hoja {
    std::string nombre;
    std::vector<std::vector<Celda>> filas;
};

// A paragraph without a main run counts as not bold.
bool principal_negrita(const Parrafo &p) {
    const Tramo *t = p.tramo_principal();
    return t && t->negrita;
}

// The position in lista is the style number written in the cells, and the styles part prints the
// list in the same order. Entry 0 is the default style, so cells using it need no style attribute.
struct Estilos {
    std::vector<std::pair<std::string, bool>> lista{{"General", false}};
    std::vector<std::string> formatos;
    // Returns the number of the format and boldness pair, adding it on first use. The format
    // itself is stored once even if used both plain and bold.
    size_t indice(const std::string &f, bool b) {
        if (f != "General" && std::find(formatos.begin(), formatos.end(), f) == formatos.end())
            formatos.push_back(f);
        auto it = std::find(lista.begin(), lista.end(), std::pair{f, b});
        if (it != lista.end())
            return size_t(it - lista.begin());
        lista.push_back({f, b});
        return lista.size() - 1;
    }
};

// Adds the styles it meets to es, so it must run for every sheet before the styles part is
// written.
std::string hoja_xml(const Hoja &h, Estilos &es) {
    // Starts at 1 so that an empty sheet still has one column to describe.
    uint64_t ncols = 1;
    for (const auto &f : h.filas)
        for (const auto &c : f)
            ncols = std::max(ncols, c.columna + 1);
    std::vector<double> anchos(ncols, 8.0);
    for (const auto &f : h.filas)
        for (const auto &c : f) {
            // Merged text spreads over several columns, so it must not widen its first one.
            if (c.span > 1)
                continue;
            double w = std::holds_alternative<std::string>(c.valor)
                           ? double(unicode::utf8_a_u32(std::get<std::string>(c.valor)).size())
                           : double(numero_texto(std::get<Numero>(c.valor).valor).size() + 3);
            // The width stays between 8 and 80: a text of 20 characters gives 20 * 1.1 + 2 = 24.
            anchos[c.columna] = std::max(anchos[c.columna], std::min(w * 1.1 + 2.0, 80.0));
        }
    std::string r = std::string(ooxml::DECLARACION) + "<worksheet xmlns=\"" + ooxml::NS_X +
                    "\" xmlns:r=\"" + ooxml::NS_R +
                    "\"><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetFormatPr "
                    "defaultRowHeight=\"15\"/><cols>";
    for (uint64_t c = 0; c < ncols; ++c) {
        char b[64];
        std::snprintf(b, sizeof b, "%.1f", anchos[c]);
        r += "<col min=\"" + std::to_string(c + 1) + "\" max=\"" + std::to_string(c + 1) +
             "\" width=\"" + b + "\" customWidth=\"1\"/>";
    }
    r += "</cols><sheetData>";
    std::vector<std::string> uniones;
    for (size_t i = 0; i < h.filas.size(); ++i) {
        std::string fila = std::to_string(i + 1);
        r += "<row r=\"" + fila + "\">";
        for (const auto &c : h.filas[i]) {
            std::string ref = letras(c.columna + 1) + fila;
            // columna is zero-based and letras counts from 1, so columna + span is the last
            // column: column 1 with span 3 in row 2 gives B2:D2. The ranges are collected because
            // mergeCells has to come after sheetData.
            if (c.span >= 2)
                uniones.push_back(ref + ":" + letras(c.columna + c.span) + fila);
            if (auto *n = std::get_if<Numero>(&c.valor)) {
                size_t s = es.indice(n->formato, c.negrita);
                r += "<c r=\"" + ref + "\"" + (s ? " s=\"" + std::to_string(s) + "\"" : "") +
                     "><v>" + numero_texto(n->valor) + "</v></c>";
            } else if (auto &t = std::get<std::string>(c.valor); !t.empty()) {
                // The text is stored in the cell itself, so the package needs no shared strings
                // part. Empty text writes no cell, though its merge is still listed.
                size_t s = es.indice("General", c.negrita);
                r += "<c r=\"" + ref + "\"" + (s ? " s=\"" + std::to_string(s) + "\"" : "") +
                     " t=\"inlineStr\"><is><t xml:space=\"preserve\">" + zip::esc(t) +
                     "</t></is></c>";
            }
        }
        r += "</row>";
    }
    r += "</sheetData>";
    if (!uniones.empty()) {
        r += "<mergeCells count=\"" + std::to_string(uniones.size()) + "\">";
        for (const auto &u : uniones)
            r += "<mergeCell ref=\"" + u + "\"/>";
        r += "</mergeCells>";
    }
    return r + "</worksheet>";
}

} // namespace

std::vector<uint8_t> escribir(const Documento &d) {
    std::vector<std::string> lineas;
    {
        std::string t = d.texto();
        size_t i = 0;
        while (i <= t.size()) {
            size_t j = t.find('\n', i);
            std::string l = t.substr(i, j == std::string::npos ? std::string::npos : j - i);
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            lineas.push_back(l);
            if (j == std::string::npos)
                break;
            i = j + 1;
        }
    }
    // Decided once for the whole document, so that "1.234" means the same in each sheet.
    bool coma = coma_decimal(lineas);
    std::vector<Hoja> hojas;
    std::vector<std::string> nombres;
    // Opens a sheet under a free name. Rows are then added to hojas.back(), so a sheet must be
    // filled before the next one is opened.
    auto nueva = [&](const std::string &propuesto) {
        hojas.push_back({nombre_hoja(propuesto, nombres), {}});
        nombres.push_back(hojas.back().nombre);
    };
    // Tables are numbered across the whole document, not per page, and the count also tells below
    // whether there were any.
    size_t tablas = 0;
    for (size_t p = 0; p < d.paginas.size(); ++p)
        for (const auto &b : d.paginas[p].bloques)
            if (auto *t = std::get_if<Tabla>(&b)) {
                nueva("Tabla " + std::to_string(++tablas) + " (pág. " + std::to_string(p + 1) +
                      ")");
                for (const auto &f : t->filas) {
                    std::vector<Celda> fila;
                    for (const auto &c : f.celdas) {
                        std::string texto;
                        bool negrita = false;
                        // The paragraphs of a cell are joined with spaces into one value, and one
                        // bold paragraph is enough to make the cell bold.
                        for (size_t k = 0; k < c.parrafos.size(); ++k) {
                            texto += (k ? " " : "") + c.parrafos[k].texto();
                            negrita = negrita || principal_negrita(c.parrafos[k]);
                        }
                        fila.push_back({c.columna, interpretar(texto, coma), negrita, c.span});
                    }
                    hojas.back().filas.push_back(std::move(fila));
                }
            }
    // Without tables, each paragraph is a row in column A, and column blocks are read one
    // paragraph after another. Images are left out.
    if (tablas == 0)
        for (size_t p = 0; p < d.paginas.size(); ++p) {
            nueva("Página " + std::to_string(p + 1));
            auto fila = [&](const Parrafo &q) {
                hojas.back().filas.push_back(
                    {{0, interpretar(q.texto(), coma), principal_negrita(q), 1}});
            };
            for (const auto &b : d.paginas[p].bloques) {
                if (auto *q = std::get_if<Parrafo>(&b))
                    fila(*q);
                else if (auto *c = std::get_if<Columnas>(&b))
                    for (const auto &q : c->parrafos)
                        fila(q);
            }
        }
    // A workbook must have at least one sheet, even for a document without pages.
    if (hojas.empty())
        nueva("Hoja 1");

    zip::Zip z;
    Estilos es;
    for (size_t i = 0; i < hojas.size(); ++i)
        z.anadir("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", hoja_xml(hojas[i], es));
    const std::string S = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    auto ov = [](const std::string &parte, const std::string &tipo) {
        return "<Override PartName=\"" + parte + "\" ContentType=\"" + tipo + "\"/>";
    };
    std::string tipos =
        std::string(ooxml::DECLARACION) + "<Types xmlns=\"" + ooxml::NS_CT + "\">" +
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
        ov("/xl/workbook.xml", S + "sheet.main+xml") + ov("/xl/styles.xml", S + "styles+xml") +
        ov("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml") +
        ov("/docProps/app.xml",
           "application/vnd.openxmlformats-officedocument.extended-properties+xml");
    for (size_t i = 0; i < hojas.size(); ++i)
        tipos += ov("/xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", S + "worksheet+xml");
    tipos += "</Types>";
    auto rel = [](const std::string &id, const std::string &tipo, const std::string &destino) {
        return "<Relationship Id=\"" + id + "\" Type=\"" + tipo + "\" Target=\"" + destino + "\"/>";
    };
    std::string rels = std::string(ooxml::DECLARACION) + "<Relationships xmlns=\"" + ooxml::NS_PR +
                       "\">" + rel("rId1", ooxml::rel("officeDocument"), "xl/workbook.xml") +
                       rel("rId2", ooxml::REL_CORE, "docProps/core.xml") +
                       rel("rId3", ooxml::rel("extended-properties"), "docProps/app.xml") +
                       "</Relationships>";
    std::string libro = std::string(ooxml::DECLARACION) + "<workbook xmlns=\"" + ooxml::NS_X +
                        "\" xmlns:r=\"" + ooxml::NS_R + "\"><sheets>";
    std::string lrels =
        std::string(ooxml::DECLARACION) + "<Relationships xmlns=\"" + ooxml::NS_PR + "\">";
    // Sheet n uses the id rIdn both in the workbook and in its relationships; a mismatch would
    // leave the sheet without content.
    for (size_t i = 0; i < hojas.size(); ++i) {
        std::string n = std::to_string(i + 1);
        libro += "<sheet name=\"" + zip::esc(hojas[i].nombre) + "\" sheetId=\"" + n +
                 "\" r:id=\"rId" + n + "\"/>";
        lrels += rel("rId" + n, ooxml::rel("worksheet"), "worksheets/sheet" + n + ".xml");
    }
    libro += "</sheets></workbook>";
    // The styles part takes the first id after the sheets.
    lrels += rel("rId" + std::to_string(hojas.size() + 1), ooxml::rel("styles"), "styles.xml") +
             "</Relationships>";
    std::string estilos =
        std::string(ooxml::DECLARACION) + "<styleSheet xmlns=\"" + ooxml::NS_X + "\">";
    if (!es.formatos.empty()) {
        estilos += "<numFmts count=\"" + std::to_string(es.formatos.size()) + "\">";
        // Ids below 164 are reserved for built-in formats, so custom ones start there. The lookup
        // further down adds the same base.
        for (size_t i = 0; i < es.formatos.size(); ++i)
            estilos += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"" +
                       zip::esc(es.formatos[i]) + "\"/>";
        estilos += "</numFmts>";
    }
    // Font 0 is regular and font 1 bold, as the cell formats below select them. The two fills are
    // the pair that spreadsheet programs expect at the start of the list.
    estilos +=
        "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
        "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
        "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/><top/>"
        "<bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" "
        "fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    estilos += "<cellXfs count=\"" + std::to_string(es.lista.size()) + "\">";
    // Must follow the order of lista, since the cells already written refer to these entries by
    // position.
    for (const auto &[f, b] : es.lista) {
        size_t id = 0;
        if (f != "General")
            id = 164 +
                 size_t(std::find(es.formatos.begin(), es.formatos.end(), f) - es.formatos.begin());
        estilos += "<xf numFmtId=\"" + std::to_string(id) + "\" fontId=\"" + (b ? "1" : "0") +
                   "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"" +
                   (f != "General" ? " applyNumberFormat=\"1\"" : "") +
                   (b ? " applyFont=\"1\"" : "") + "/>";
    }
    estilos += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
               "builtinId=\"0\"/></cellStyles></styleSheet>";
    auto [core, app] = docx::propiedades(d.titulo, "Plumara");
    z.anadir("[Content_Types].xml", tipos);
    z.anadir("_rels/.rels", rels);
    z.anadir("xl/workbook.xml", libro);
    z.anadir("xl/_rels/workbook.xml.rels", lrels);
    z.anadir("xl/styles.xml", estilos);
    z.anadir("docProps/core.xml", core);
    z.anadir("docProps/app.xml", app);
    // Finishing consumes the archive, so parts have to be added before this point.
    return std::move(z).terminar();
}

} // namespace plumara_core::xlsx
