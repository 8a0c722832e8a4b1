#pragma once

// Pages of a PDF as encoded images and as plain text, through PDFium. Nothing here writes files:
// choosing names and writing is the caller's business.

#include "codec.h"
#include "json.h"
#include "pdfium.h"

#include <cstdint>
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

// The page drawn into an RGBA image of `ancho` × `alto` pixels cleared to opaque white, with
// PDFium's rendering flags `opciones` and the page's own /Rotate; checked with comprobar_pixeles.
codec::Imagen renderizar(const PaginaPdfium &pagina, int ancho, int alto,
                         int opciones = pdfium_cte::FPDF_ANNOT);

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

// The page's characters in PDFium's order, with line breaks as "\n".
std::string texto_pagina(const PaginaPdfium &pagina);

// Every page's text, pages joined by "\n\f".
std::string texto(const Pdfium &api, std::shared_ptr<const std::vector<uint8_t>> bytes,
                  const std::optional<std::string> &contrasena);

} // namespace plumara_core::exportar
