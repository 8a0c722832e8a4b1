#pragma once

// Pages of a PDF as encoded images and as plain text, through PDFium. Nothing here writes files:
// choosing names and writing is the caller's business.

#include "motor/codec.h"
#include "motor/json.h"
#include "motor/pdfium.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plumara_core::exportar {

enum class FormatoImagen { Png, Jpeg, Tiff };
PLUMARA_VARIANTES(FormatoImagen, (Png, "Png"), (Jpeg, "Jpeg"), (Tiff, "Tiff"))

// No page is rendered to a bitmap of more pixels than this (600 ppp on a page of about
// 42 × 42 cm); larger requests fail instead of exhausting memory.
constexpr uint64_t MAX_PIXELES_PAGINA = 100'000'000;

// Throws "la imagen de la página sería demasiado grande (…)" above MAX_PIXELES_PAGINA.
void comprobar_pixeles(uint64_t ancho, uint64_t alto);

// Makes `im` an RGBA image of `ancho` × `alto` pixels (checked with comprobar_pixeles) and answers
// a PDFium bitmap that draws into its pixels, cleared to opaque white. The bitmap must go before
// the image's pixels are moved or freed.
MapaPdfium lienzo(const Pdfium &api, codec::Imagen &im, int ancho, int alto);

// Drawing a page in steps: PDFium asks `pausar` as it goes; when it answers true the drawing
// stops, `entre_pasos` runs, and the drawing goes on (an exception from `entre_pasos` abandons it).
struct Pasos {
    std::function<bool()> pausar;
    std::function<void()> entre_pasos;
};

// The page drawn into an RGBA image of `ancho` × `alto` pixels cleared to opaque white, with
// PDFium's rendering flags `opciones` and the page's own /Rotate; checked with comprobar_pixeles.
// With `pasos` the same pixels are drawn in steps.
codec::Imagen renderizar(const PaginaPdfium &pagina, int ancho, int alto,
                         int opciones = pdfium_cte::FPDF_ANNOT, const Pasos *pasos = nullptr);

// `ppp` is dots per inch, 36 to 600; the width is ppp × page width ÷ 72 rounded half away from
// zero. `calidad` is used only for Jpeg, clamped to 10…100. `indice` counts from 0.
std::vector<uint8_t> pagina_a_imagen(const Pdfium &api,
                                     std::shared_ptr<const std::vector<uint8_t>> bytes,
                                     const std::optional<std::string> &contrasena, uint32_t indice,
                                     float ppp, FormatoImagen formato, uint8_t calidad);

// Every page in `paginas` order (duplicates included), or all pages when there is no list; the
// first failure fails the whole call.
std::vector<std::vector<uint8_t>>
paginas_a_imagenes(const Pdfium &api, std::shared_ptr<const std::vector<uint8_t>> bytes,
                   const std::optional<std::string> &contrasena,
                   const std::optional<std::vector<uint32_t>> &paginas, float ppp,
                   FormatoImagen formato, uint8_t calidad);

// The same on one open document, page by page: each image is handed to `entregar` (its position
// in the list, the page index, the bytes) before the next page is rendered, so memory does not grow
// with the number of pages. The resolution and every index are checked before the first page is
// rendered, so those errors hand over nothing.
void paginas_a_imagenes_con(const Pdfium &api, std::shared_ptr<const std::vector<uint8_t>> bytes,
                            const std::optional<std::string> &contrasena,
                            const std::optional<std::vector<uint32_t>> &paginas, float ppp,
                            FormatoImagen formato, uint8_t calidad,
                            const std::function<void(size_t posicion, uint32_t indice,
                                                     std::vector<uint8_t> imagen)> &entregar);

// One character of a page's text layer.
struct Caracter {
    // UTF-8; empty when PDFium's code is not a Unicode scalar value.
    std::string texto;
    // A space or line break PDFium inserted between words or lines.
    bool generado = false;
    // The loose box in PDF user space, when PDFium gives one; never for a generated character.
    std::optional<FS_RECTF> caja;
};

// The page's text layer in PDFium's order; PDFium's error when it cannot be loaded.
std::vector<Caracter> caracteres(const Pdfium &api, FPDF_PAGE pagina);

// The page's characters in PDFium's order, with line breaks as "\n".
std::string texto_pagina(const PaginaPdfium &pagina);

// Every page's text, pages joined by "\n\f".
std::string texto(const Pdfium &api, std::shared_ptr<const std::vector<uint8_t>> bytes,
                  const std::optional<std::string> &contrasena);

} // namespace plumara_core::exportar
