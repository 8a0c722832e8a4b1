#pragma once

// The text of a page as runs, lines and paragraphs with their alignment, in PDF user space
// (y upwards). Numbers are 32-bit floats: maxima and minima ignore a NaN operand, sort keys compare
// by the IEEE 754 total order and every sort is stable.

#include "motor/fuentes.h"
#include "motor/pdfium.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>

namespace plumara_core::analisis {

// The font facts of one page, read at object level: per text-showing operator in drawing order,
// its font resource and strings; per font resource, its facts and widths.
struct ContextoFuentes {
    std::vector<std::optional<std::string>> fuentes;
    std::vector<std::vector<std::string>> cadenas;
    std::vector<float> espaciados; // character spacing in force, em
    std::map<std::string, fuentes::InfoFuente> info;
    std::map<std::string, fuentes::Anchos> anchos;
    // Fonts whose /Differences name some code .notdef (`fuentes::con_notdef`).
    std::set<std::string> con_notdef;

    // Page numbers count from 1.
    static ContextoFuentes de(QPDF &pdf, uint32_t pagina);
    static ContextoFuentes de_bytes(std::span<const uint8_t> bytes, uint32_t pagina);
};

// One text object of a page.
struct Tramo {
    std::string texto;  // UTF-8, untrimmed, never empty
    std::string fuente; // PDFium's base font name, subset tag included
    std::optional<std::string> recurso;
    std::optional<fuentes::InfoFuente> info;
    std::optional<std::pair<float, uint32_t>> avance; // per unit of font size, code count
    float espaciado = 0;  // character spacing (Tc) in force, em; 0 without a context
    uint32_t objeto = 0;  // among all page objects
    uint32_t ordinal = 0; // among text objects, empty ones included
    float x = 0, base = 0, derecha = 0, tam = 0;
    std::array<uint8_t, 4> color{0, 0, 0, 255}; // red, green, blue, alpha
    bool blanco = false;
    bool negrita = false;
    bool cursiva = false;
    bool subrayado = false;

    // Equal for runs drawn with the same face.
    std::string apariencia() const;
};

struct Linea {
    std::vector<Tramo> tramos; // left to right
    float base = 0, izquierda = 0, derecha = 0, tam = 0;

    // Each character with the index of its run.
    std::vector<std::pair<char32_t, uint32_t>> caracteres() const;
    std::string texto() const;
    // Word gaps, left to right.
    std::vector<float> huecos() const;
};

enum Alineacion : uint8_t { IZQUIERDA = 0, JUSTIFICADA = 1, CENTRADA = 2, DERECHA = 3 };
const char *nombre_alineacion(uint8_t alineacion);

struct Parrafo {
    std::vector<Linea> lineas; // top to bottom
    uint8_t alineacion = IZQUIERDA;
    float margen = 0;  // left edge of the text body
    float sangria = 0; // first line's left edge minus `margen`
    float izq = 0, der = 0;

    // Each character with its line and its run in that line; `ordenar`, when given, reorders
    // each line's characters before its ends are trimmed.
    std::vector<std::tuple<char32_t, uint32_t, uint32_t>>
    caracteres(void (*ordenar)(std::vector<std::pair<char32_t, uint32_t>> &) = nullptr) const;
    std::string texto() const;
    // texto() and the texto() of each line, from the runs' bytes: valid UTF-8 is copied as is.
    std::pair<std::string, std::vector<std::string>> textos() const;
    float interlineado() const;
    float izquierda() const;
    float derecha() const;
    std::vector<uint32_t> ordinales() const;
};

// One object of a page, reached also inside its form XObjects: `matriz` takes the space its
// box and matrix are given in to the page's space (the identity for the page's own objects);
// `raiz` is the index of the page's own object that draws it; `nivel` 0 for the page's own.
struct ObjetoAnidado {
    FPDF_PAGEOBJECT objeto = nullptr;
    FS_MATRIX matriz{1, 0, 0, 1, 0, 0};
    uint32_t raiz = 0;
    int tipo = 0;
    int nivel = 0;
    FPDF_PAGEOBJECT forma = nullptr; // the form object that holds it; none for the page's own
};
// Every object in drawing order, forms entered as deep as PROFUNDIDAD_MAXIMA and at most
// MAX_OBJETOS_ANIDADOS objects; a form object met twice is entered once.
inline constexpr size_t MAX_OBJETOS_ANIDADOS = 1'000'000;
std::vector<ObjetoAnidado> objetos_anidados(const Pdfium &api, FPDF_PAGE pagina);
// Draws the page's visible annotations into its content, as form XObjects, in the open
// document only; true when that was done and the page must be loaded again to show them.
bool aplanar_anotaciones(const Pdfium &api, FPDF_PAGE pagina);
// `a` then `b`: the matrix of a point taken by `a` and then by `b`.
FS_MATRIX componer(const FS_MATRIX &a, const FS_MATRIX &b);
// The box (left, bottom, right, top) around the four corners of a box taken by `m`.
std::array<float, 4> transformar_caja(const FS_MATRIX &m, float l, float b, float r, float t);

// `contexto` adds the font facts; it is used only when the page has as many text-showing
// operators as PDFium has text objects. With `con_formas` the text drawn inside the page's
// form XObjects comes too, after the page's own runs; its `objeto` is the page object (the
// form) that draws it.
std::vector<Tramo> tramos(const Pdfium &api, FPDF_PAGE pagina, const ContextoFuentes *contexto,
                          bool con_formas = false);

// With `para_leer`, text set along a slope or a curve (each glyph a little above the one before
// it) is one line, and so is a line with its sub- and superscripts.
std::vector<Linea> lineas(std::vector<Tramo> tramos, bool para_leer = false);
// Paragraphs without alignment.
std::vector<Parrafo> parrafos(std::vector<Linea> lineas);
// `izquierda` and `derecha`: the page's text edges. The paragraph has at least one line.
void detectar_alineacion(Parrafo &p, float izquierda, float derecha);

std::vector<Parrafo> analizar_con(const Pdfium &api, FPDF_PAGE pagina,
                                  const ContextoFuentes *contexto);
// Type 3 runs whose glyphs stand far taller than their stated size (a font drawing in large units
// of its own at a tiny size) take the size their glyphs draw at, one scale per font among
// `tramos`. Runs read without font facts are left as they are.
void tamanos_dibujados(const Pdfium &api, FPDF_PAGE pagina, std::vector<Tramo> &tramos);
std::vector<Parrafo> analizar(const Pdfium &api, FPDF_PAGE pagina);

} // namespace plumara_core::analisis
