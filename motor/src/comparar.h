#pragma once

// Comparing two PDF documents: their words in reading order, the word difference, the pages whose
// appearance differs, and copies of both documents with the changes marked as annotations.
// Geometry is the page's PDF user space (points, y upwards); pages count from 0.

#include "motor/json.h"
#include "motor/pdfium.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace plumara_core::comparar {

// [x0, y0, x1, y1].
using Caja = std::array<float, 4>;

inline constexpr float VACIA = std::numeric_limits<float>::max();

struct Palabra {
    std::string texto;
    uint32_t pagina = 0;
    // The union of its characters' loose boxes; the empty box (x0 = y0 = the largest float,
    // x1 = y1 = its negative) when none of them has one.
    float x0 = VACIA, y0 = VACIA, x1 = -VACIA, y1 = -VACIA;
};

enum class TipoCambio { Insertado, Eliminado, Sustituido, Visual };
PLUMARA_VARIANTES(TipoCambio, (Insertado, "Insertado"), (Eliminado, "Eliminado"),
                  (Sustituido, "Sustituido"), (Visual, "Visual"))

// One side of a change: its page and the boxes of the changed words (or of a visual change).
struct Lado {
    uint32_t pagina = 0;
    std::vector<Caja> cajas;
    bool operator==(const Lado &) const = default;
};
// Written as [page, [[x0, y0, x1, y1], …]], numbers in their shortest form.
Json lado_a_json(const Lado &l);
template <json_detalle::EsJson J> void to_json(J &j, const Lado &l) {
    j = J(lado_a_json(l));
}

struct Cambio {
    TipoCambio tipo = TipoCambio::Insertado;
    std::string texto_antes;
    std::string texto_despues;
    std::optional<Lado> antes;   // absent for an insertion
    std::optional<Lado> despues; // absent for a deletion
};
PLUMARA_REGISTRO(Cambio, tipo, texto_antes, texto_despues, antes, despues)

struct Resultado {
    // Word changes in document order, then visual changes page by page.
    std::vector<Cambio> cambios;
    uint32_t paginas_antes = 0;
    uint32_t paginas_despues = 0;
    uint32_t insertados = 0;
    uint32_t eliminados = 0;
    uint32_t sustituidos = 0;
    uint32_t visuales = 0;
};
PLUMARA_REGISTRO(Resultado, cambios, paginas_antes, paginas_despues, insertados, eliminados,
                 sustituidos, visuales)

// Every word, page after page, each page in reading order. White space ends a word; characters
// that are no Unicode scalar value are skipped. "no se pudo abrir el PDF: …" when PDFium refuses
// the bytes.
std::vector<Palabra> palabras(const Pdfium &api, std::span<const uint8_t> bytes);
// Puts one page's words into reading order: lines from the top, each left to right.
void ordenar_lectura(std::vector<Palabra> &pagina);

// The texts joined by single spaces.
std::string unir(std::span<const Palabra> palabras);
// The first word's page and the boxes of the words on that page, words of one line merged;
// nothing for no words.
std::optional<Lado> rectangulos(std::span<const Palabra> palabras);

// An edit of the word difference: [a0, a1) of the older list replaced by [b0, b1) of the newer.
struct Tramo {
    size_t a0, a1, b0, b1;
    bool operator==(const Tramo &) const = default;
};
// The patience difference of two sequences (any equal-comparable ids), compacted, each stretch
// of changes between two equal runs as one edit, in order. Memory grows with the lengths only.
std::vector<Tramo> diferencia(std::span<const uint32_t> antes, std::span<const uint32_t> despues);

// The word changes and, unless `solo_texto`, the visual ones.
Resultado comparar(const Pdfium &api, std::span<const uint8_t> antes,
                   std::span<const uint8_t> despues, bool solo_texto);

// Copies of both documents with every change that has boxes marked: (older, newer).
std::pair<std::vector<uint8_t>, std::vector<uint8_t>>
informe_anotado(const Pdfium &api, std::span<const uint8_t> antes, std::span<const uint8_t> despues,
                const Resultado &r);

// ---- Visual half (comparar_visual.cpp) ----

// An 8-bit grey image, rows top to bottom.
struct Gris {
    uint32_t ancho = 0, alto = 0;
    std::vector<uint8_t> pixeles;
};
// The boxes of the groups of 8 × 8 cells where the two images (of the same size) differ by more
// than 40 grey levels, neighbours by side or corner joined, in the order their first cell is met
// row by row; `alto` is the page height in points (one pixel per point).
std::vector<Caja> zonas_distintas(const Gris &a, const Gris &b, float alto);

// Appends the visual changes of every common page pair to `r` (after its word changes).
void comparar_paginas(const Pdfium &api, std::span<const uint8_t> antes,
                      std::span<const uint8_t> despues, Resultado &r);

} // namespace plumara_core::comparar
