#pragma once

// Checks that keep PDFium away from files built to make it work without end: cross-reference
// streams that describe more entries than the file could hold, and page contents that draw
// themselves (a form, pattern, Type 3 glyph or appearance that reaches itself) or whose nested
// drawings multiply past any real page. The page checks read the file through qpdf once per set
// of bytes and remember their answers; a file whose names (its object streams' included) offer
// no form, pattern, Type 3 font or soft mask cannot draw itself, and qpdf does not parse it.

#include "motor/plumara_core.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plumara_core::guardia {

// False when PLUMARA_SIN_GUARDIA is set (only to measure what the checks cost).
bool activa();

// Why the cross-reference streams of `bytes` cannot be right (an entry of width 0, more entries
// than the file has bytes, a predictor wider than any entry), or nothing when they look sound.
std::optional<std::string> xref_inverosimil(std::span<const uint8_t> bytes);
// The same for bytes that never change, read once however often it is asked while they live.
std::optional<std::string>
xref_inverosimil(const std::shared_ptr<const std::vector<uint8_t>> &bytes);

// PDFium decodes a JBIG2 symbol dictionary in one step that nothing can pause, and damaged data
// can make it decode symbols that grow without end. The symbols are decoded here first, up to
// these bounds (together, over the dictionaries of one image): an image past either is refused.
constexpr uint64_t MAX_PIXELES_JBIG2 = uint64_t{1} << 26;
constexpr uint64_t MAX_SIMBOLOS_JBIG2 = uint64_t{1} << 20;

struct LecturaJbig2 {
    uint64_t diccionarios = 0;
    // Dictionaries decoded to their end whose export flags add up to what they declare.
    uint64_t diccionarios_completos = 0;
    // Dictionaries not followed: Huffman-coded, refined, or with contexts of an earlier one.
    uint64_t sin_seguir = 0;
    uint64_t simbolos = 0, pixeles = 0;
    // Why PDFium must not decode it.
    std::optional<std::string> motivo;
    // How many symbols each dictionary exports, by segment number.
    std::map<uint32_t, uint64_t> exportados;
};

// The symbol dictionaries of an embedded JBIG2 stream (`datos`), after its global segments as
// `leer_jbig2` read them (read once, however many images share them).
LecturaJbig2 leer_jbig2(std::span<const uint8_t> datos, const LecturaJbig2 &globales = {});

// Drawing nested forms deeper than this many times is refused.
constexpr uint64_t MAX_DIBUJOS = 100'000;

class Analisis;

// The page analysis of one set of bytes, shared by every PDFium document opened from them.
std::shared_ptr<Analisis> analisis_de(const std::shared_ptr<const std::vector<uint8_t>> &bytes);

// `nuevos` are `previos` with one update this program wrote appended: their page tree is walked
// only where that update writes an object the shape of the tree rests on.
void heredar(const std::shared_ptr<const std::vector<uint8_t>> &nuevos,
             const std::shared_ptr<const std::vector<uint8_t>> &previos);

// The parse of `bytes` that the page checks hold or would take (see `tomar_lectura`), handed to
// a change of them: later checks read the bytes again. `bytes` must lie in the very buffer the
// checks read, which comes back in `bytes` also when there is no parse to hand; nothing at all
// for a buffer no checks read.
Lectura ceder_lectura(std::span<const uint8_t> bytes);

// Throws "la página {n} no se puede dibujar: …" when page `indice` (0-based, as PDFium counts,
// out of `paginas_pdfium`) would make PDFium draw without end. Pages the analysis cannot map
// pass: PDFium decides.
void comprobar_pagina(Analisis &a, int indice, int paginas_pdfium);
// A tiling pattern is drawn cell by cell over the area it fills, however small a cell comes out
// in pixels: drawing a page whose box holds more cells of one of its patterns than this is
// refused.
constexpr double MAX_CELDAS = 1e9;
// Throws "la página {n} no se puede dibujar: …" when drawing page `indice` would repeat a
// pattern's cell more than MAX_CELDAS times (forms followed with their matrices; the matrix in
// force where a form is drawn is not known here).
void comprobar_dibujo(Analisis &a, int indice, int paginas_pdfium);

} // namespace plumara_core::guardia
