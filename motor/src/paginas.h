#pragma once

// Page-level work on whole documents: the page tree, page operations, splitting and page labels.
// Every operation takes complete PDF bytes and answers complete new bytes; the input never changes.

#include "motor/json.h"
#include "motor/pdfium.h"
#include "motor/plumara_core.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::paginas {

// ---------------------------------------------------------------------------------------------
// Page labels (paginas_etiquetas.cpp)

struct RangoEtiqueta {
    uint64_t desde = 0;             // first page of the range, 0-based
    std::optional<char32_t> estilo; // 'D', 'R', 'r', 'A' or 'a'; nothing: no number
    std::string prefijo;
    int64_t inicio = 1; // number of the range's first page
};
PLUMARA_REGISTRO(RangoEtiqueta, desde, estilo, prefijo, inicio)

struct InfoPagina {
    std::optional<std::string> etiqueta; // nothing when no range covers the page
};

// Replaces every label of the document. The ranges must start at page 0; of several ranges with
// the same first page the last one given wins.
std::vector<uint8_t> etiquetar(std::span<const uint8_t> bytes,
                               std::span<const RangoEtiqueta> rangos);

// One entry per page, in document order. Damaged label entries are skipped, never an error.
std::vector<InfoPagina> info(std::span<const uint8_t> bytes);

// The label of every page of `pdf` as `info` gives them, or the empty list when the document has
// no label ranges (every page unlabelled); the page tree is walked only when there are ranges.
std::vector<std::optional<std::string>> etiquetas(QPDF &pdf);

// The ranges of the catalog's /PageLabels (only /Nums at the root), sorted by first page.
std::vector<RangoEtiqueta> leer_etiquetas(QPDF &pdf);

// Lower-case roman numerals; zero and negative numbers give the empty text.
std::string romano(int64_t n);

// ---------------------------------------------------------------------------------------------
// Page tree and page operations (paginas.cpp). Page indices are 0-based; messages count pages
// from 1.

// [x0, y0, x1, y1] in PDF user space (points).
using Caja = std::array<float, 4>;

// The value of `nombre` ("/Rotate", "/MediaBox" …) as stored on the page or on its nearest
// ancestor, not dereferenced; nothing when no dictionary of the first 64 has it.
std::optional<QPDFObjectHandle> heredado(QPDF &pdf, QPDFObjGen pagina, const std::string &nombre);

// A rectangle array of four numbers, normalised so that x0 <= x1 and y0 <= y1.
std::optional<Caja> rect(QPDF &pdf, QPDFObjectHandle obj);

// The page at `indice` reached by the counts of the page tree, as PDFium finds it, reading only
// the way to it; nothing where the tree is not regular along the way (the caller then lists every
// page). qpdf's exceptions pass through.
std::optional<QPDFObjectHandle> pagina_por_cuentas(QPDF &q, uint32_t indice);

// "1,3,4" for {0, 2, 3}: the page-range text of PDFium's import, order and repetitions kept.
std::string rango_pdfium(std::span<const uint32_t> indices);

// Makes the page tree one root listing `paginas` in that order, each page carrying the
// inheritable attributes itself; the next save drops whatever is no longer reachable.
void reconstruir_arbol(DocumentoObjetos &pdf, std::span<const QPDFObjGen> paginas);

std::vector<uint8_t> eliminar(std::span<const uint8_t> bytes, std::span<const uint32_t> indices);

// A new document holding copies of the listed pages, in list order.
std::vector<uint8_t> extraer(const Pdfium &api, std::span<const uint8_t> bytes,
                             std::span<const uint32_t> indices);

// Inserts pages of `otro` (all of them when `paginas_otro` is absent) so that the first lands at
// `posicion`; a position equal to the page count appends.
std::vector<uint8_t> insertar(const Pdfium &api, std::span<const uint8_t> bytes,
                              std::span<const uint8_t> otro,
                              std::optional<std::span<const uint32_t>> paginas_otro,
                              uint32_t posicion);

// Replaces the consecutive `paginas` by as many pages of `otro`.
std::vector<uint8_t> reemplazar(const Pdfium &api, std::span<const uint8_t> bytes,
                                std::span<const uint32_t> paginas, std::span<const uint8_t> otro,
                                std::span<const uint32_t> paginas_otro);

// A new document with every page of every file, in list order.
std::vector<uint8_t> combinar(const Pdfium &api, std::span<const std::vector<uint8_t>> archivos);

// A blank page of `ancho` x `alto` points at `posicion`, snapped to a standard paper size when
// both sides match one to the millimetre.
std::vector<uint8_t> insertar_en_blanco(const Pdfium &api, std::span<const uint8_t> bytes,
                                        uint32_t posicion, float ancho, float alto);

// Adds `grados` (a multiple of 90, may be negative) to each page's rotation. `traspuestas`, when
// given, receives for each index whether that turn exchanged the width and height of the page as
// PDFium shows it, or nothing where its previous /Rotate leaves that open (no multiple of 90).
std::vector<uint8_t> girar(std::span<const uint8_t> bytes, std::span<const uint32_t> indices,
                           int64_t grados, std::vector<std::optional<bool>> *traspuestas = nullptr);

// Puts the pages before the first other page whose original index is `destino` or more.
std::vector<uint8_t> mover(std::span<const uint8_t> bytes, std::span<const uint32_t> indices,
                           uint32_t destino);

// `orden` lists every page once, in the new order.
std::vector<uint8_t> reordenar(std::span<const uint8_t> bytes, std::span<const uint32_t> orden);

// Sets each page's crop box to `caja` clipped to its media box.
std::vector<uint8_t> recortar(std::span<const uint8_t> bytes, std::span<const uint32_t> indices,
                              const Caja &caja);

// ---------------------------------------------------------------------------------------------
// Splitting (paginas_dividir.cpp).
// Each part is a new document of consecutive pages, in document order. Nothing is written.

std::vector<std::vector<uint8_t>> dividir_cada(const Pdfium &api, std::span<const uint8_t> bytes,
                                               uint64_t n);

// Each cut point (0-based) is the first page of a new part; 0 and points past the end are dropped.
std::vector<std::vector<uint8_t>> dividir_en(const Pdfium &api, std::span<const uint8_t> bytes,
                                             std::span<const uint32_t> cortes);

// Parts no larger than `maximo` bytes, except single pages that exceed it alone.
std::vector<std::vector<uint8_t>>
dividir_por_tamano(const Pdfium &api, std::span<const uint8_t> bytes, uint64_t maximo);

struct ParteMarcador {
    std::string titulo; // as in the document: not safe as a file name
    std::vector<uint8_t> pdf;
};

// One part per top-level bookmark with a page, plus "Inicio" for the pages before the first.
std::vector<ParteMarcador> dividir_por_marcadores(const Pdfium &api,
                                                  std::span<const uint8_t> bytes);

// PDFium stops the process when it regenerates a page's content in a tree with a leaf (a
// dictionary without /Kids) whose /Type names something other than /Page. The bytes with every
// such leaf named /Page, or nothing when there is none.
std::optional<std::vector<uint8_t>> con_hojas_de_pagina(std::span<const uint8_t> bytes);

} // namespace plumara_core::paginas
