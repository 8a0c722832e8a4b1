#pragma once

// Helpers the redaction files share.

#include "motor/censura.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plumara_core::censura::interno {

// One character of PDFium's page text.
struct Caracter {
    char32_t codigo = 0; // 0 when PDFium's value is no Unicode scalar value
    std::optional<Caja> caja;
    FPDF_PAGEOBJECT objeto = nullptr;
    bool generado = false;
    // Where its glyph starts; the characters of one code (a ligature) share it.
    std::optional<std::array<double, 2>> origen;
    // The direction its glyph advances in on the page, in radians.
    std::optional<float> angulo;
    // The box of its ink, when it has area.
    std::optional<Caja> tinta;
};

// The characters of a page's text, in PDFium's order. Throws PDFium's error when the text
// cannot be opened.
std::vector<Caracter> caracteres(const Pdfium &api, FPDF_PAGE pagina);

// Covered area ÷ the character's area (at least 0.0001) ≥ 0.3 for one of the boxes.
// A box without area (a glyph squeezed to nothing by Tz 0 or size 0) is under a zone when its
// centre is, edges included: it still carries its character.
inline bool bajo_zona(const Caja &c, const std::vector<Caja> &cajas) {
    float area = std::max(c[2] - c[0], 0.0f) * std::max(c[3] - c[1], 0.0f);
    if (area < 0.0001f) {
        float x = (c[0] + c[2]) / 2, y = (c[1] + c[3]) / 2;
        return std::any_of(cajas.begin(), cajas.end(), [&](const Caja &b) {
            return b[0] <= x && x <= b[2] && b[1] <= y && y <= b[3];
        });
    }
    for (const auto &b : cajas) {
        float cubierta = std::max(std::min(c[2], b[2]) - std::max(c[0], b[0]), 0.0f) *
                         std::max(std::min(c[3], b[3]) - std::max(c[1], b[1]), 0.0f);
        if (cubierta / area >= 0.3f)
            return true;
    }
    return false;
}

// A character is under a zone when its loose box is, and, when PDFium gives a box for its ink,
// half of its ink or the centre of it is too: a font whose ascent and descent reach far beyond its
// glyphs gives loose boxes that cross into the lines above and below, whose letters are not under
// the zone.
inline bool bajo_zona(const Caracter &c, const std::vector<Caja> &cajas) {
    if (!c.caja || !bajo_zona(*c.caja, cajas))
        return false;
    if (!c.tinta)
        return true;
    const auto &t = *c.tinta;
    const float area = (t[2] - t[0]) * (t[3] - t[1]);
    const float x = (t[0] + t[2]) / 2, y = (t[1] + t[3]) / 2;
    return std::any_of(cajas.begin(), cajas.end(), [&](const Caja &b) {
        float cubierta = std::max(std::min(t[2], b[2]) - std::max(t[0], b[0]), 0.0f) *
                         std::max(std::min(t[3], b[3]) - std::max(t[1], b[1]), 0.0f);
        return cubierta >= 0.5f * area || (b[0] <= x && x <= b[2] && b[1] <= y && y <= b[3]);
    });
}

// Strict overlap of two rectangles.
inline bool solapa(const Caja &r, const Caja &b) {
    return r[0] < b[2] && b[0] < r[2] && r[1] < b[3] && b[1] < r[3];
}

inline bool solapa_alguna(const Caja &r, const std::vector<Caja> &cajas) {
    return std::any_of(cajas.begin(), cajas.end(), [&](const Caja &b) { return solapa(r, b); });
}

// The bounding rectangle of points mapped through `m`.
Caja rectangulo(const Matriz &m, std::initializer_list<std::array<float, 2>> puntos);

// The advances of a font shown without /Widths that is one of the 14 standard fonts (or a usual
// alias of one, such as Arial) with no font file of its own: code → thousandths of text space,
// NaN for a code that names no glyph of it. Nothing for any other font.
std::optional<std::array<float, 256>> anchos_estandar(QPDFObjectHandle fuente);

// The boxes of each page that some zone names.
std::map<size_t, std::vector<Caja>> cajas_por_pagina(const std::vector<Zona> &zonas);

} // namespace plumara_core::censura::interno

namespace plumara_core::censura::interno {

// A copy of an annotation's appearance stream, with what lies under the boxes taken out as from
// page content and nothing of it drawn inside them; `rect` is the annotation's /Rect. Nothing
// when that cannot be done soundly: text in it (PDFium lists no characters of appearances),
// no usable /BBox, content that cannot be read.
std::optional<QPDFObjectHandle> apariencia_censurada(QPDF &pdf, QPDFObjectHandle ap,
                                                     const Caja &rect, size_t indice,
                                                     const std::vector<Caja> &cajas,
                                                     Informe &informe);

// One text object PDFium lists on a page: its characters' flags and where it lies.
struct ObjetoTexto {
    std::vector<bool> marcas;
    // One flag per glyph: the characters that share an origin come from one code (a ligature
    // such as "fi" gives two characters), which goes when one of them is under a zone.
    std::vector<bool> marcas_glifos;
    // Whether each glyph reads as white space.
    std::vector<bool> blancos_glifos;
    // Its characters, for the warning when it has to go whole.
    std::u32string texto;
    // Each glyph's advance as PDFium lays it out (thousandths of text space), for a font whose
    // file gives no widths; asked only of an object with a glyph under a zone and one character
    // to each glyph, empty otherwise.
    std::vector<float> anchos_pdfium;
    std::optional<Caja> limites;
};

// The objects PDFium lists inside one form object: its text objects and its forms, in order.
struct GrupoTexto {
    std::vector<ObjetoTexto> objetos;
    std::vector<GrupoTexto> formas;
    // The transformation in force where the form is drawn (without the form's own /Matrix).
    std::optional<Matriz> matriz;
    // Its objects were listed (not beyond the depth the survey follows).
    bool completo = false;
};

struct PaginaMarcada {
    std::vector<ObjetoTexto> objetos;
    std::vector<GrupoTexto> formas;
    // The runs of characters found under the zones, for the look-up in metadata.
    std::vector<std::string> quitados;
};

// Glyph survey with PDFium on the bytes as they are: every page some box names.
std::map<size_t, PaginaMarcada> reconocer_glifos(const Pdfium &api, std::span<const uint8_t> bytes,
                                                 const std::map<size_t, std::vector<Caja>> &cajas);

// What the content pass of one page leaves for the later steps.
struct ResultadoPagina {
    std::set<QPDFObjGen> xobjetos_quitados; // images replaced, images and forms removed
    std::set<long long> mcid_tocados;       // marked-content ids whose sequence lost content
    std::set<QPDFObjGen> patrones_quitados; // tiling patterns replaced by a copy without text
};

// Rewrites the page's content into one new stream and gives the page its own /Resources.
ResultadoPagina pasada_contenido(QPDF &pdf, QPDFObjectHandle pagina, size_t indice,
                                 const std::vector<ObjetoTexto> &objetos,
                                 const std::vector<GrupoTexto> &formas,
                                 const std::vector<Caja> &cajas, Informe &informe);

} // namespace plumara_core::censura::interno
