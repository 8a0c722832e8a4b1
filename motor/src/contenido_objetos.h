#pragma once

// Operator-level reading and repair of a page's content, kept in step with PDFium's page objects
// by counting. Page numbers count from 1.

#include "motor/contenido.h"
#include "motor/fuentes.h"
#include "motor/pdfium.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>

namespace plumara_core::contenido_objetos {

using contenido::Operacion;

// The kind of a PDFium page object, in PDFium's own order of the page's objects.
enum class TipoObjeto { Texto, Trazado, Imagen, Forma, Sombreado, Otro };
const char *nombre(TipoObjeto t);
// The kinds of a page's top-level PDFium objects, object 0 first.
std::vector<TipoObjeto> tipos_de(const Pdfium &api, FPDF_PAGE pagina);

// A contiguous range of operations that draws zero or more PDFium objects.
struct Unidad {
    std::vector<uint32_t> objetos; // PDFium object indices, in drawing order
    std::vector<uint32_t> textos;  // text units: ordinal of each text-showing operator
                                   // that PDFium draws (see `dibuja_texto`)
    uint32_t inicio = 0;           // operation indices, `fin` inclusive
    uint32_t fin = 0;
    std::array<float, 6> ctm{1, 0, 0, 1, 0, 0};
    bool recorte = false; // a path used as a clipping path
    // The tail of a text block, from `inicio` to its ET, with the text line matrix in force
    // before `inicio`: moved, it closes the block there and opens it again with that matrix.
    std::optional<std::array<float, 6>> cola_de_texto;
};

// One text-showing operation that draws (`dibuja_texto`): the strings it shows, the font resource
// in force (no slash) and the character spacing in force (Tc, scaled horizontally by Tz), in em of
// the Tf size; 0 when the size is 0.
struct OpTexto {
    std::vector<std::string> cadenas;
    std::optional<std::string> fuente;
    float espaciado = 0;
};

bool es_de_estado(const std::string &op);
bool muestra_texto(const std::string &op);
// Whether PDFium makes a text object for this text-showing operation: its last operand is a
// non-empty string or a name ("TJ": an array of strings and other non-arrays holding a non-empty
// string). An empty "() Tj" or a "TJ" of kerning only draws nothing, makes no PDFium object and
// takes no text ordinal; text ordinals and counts here are of the operators that draw.
// `previa`, the operation before `o`, lends its operands when it holds those left at the end of
// a stream whose operator opens the next one.
bool dibuja_texto(const Operacion &o, const Operacion *previa = nullptr);
// The operands of `o`, or those `previa` left for it (see above).
const std::vector<QPDFObjectHandle> &operandos_de(const Operacion &o, const Operacion *previa);

// An operand as a 32-bit float: integers converted, reals as they are, anything else 0.
float num(QPDFObjectHandle o);

// The page's operations with the id of the stream each came from.
std::vector<std::pair<QPDFObjGen, Operacion>> operaciones_pagina(QPDF &pdf, uint32_t pagina);
std::vector<std::string> operadores(QPDF &pdf, uint32_t pagina);
uint32_t contar_texto(QPDF &pdf, uint32_t pagina);
std::vector<OpTexto> operaciones_texto(QPDF &pdf, uint32_t pagina);

// The page's drawing units aligned with `tipos`, the kinds of its PDFium objects in PDFium order.
std::vector<Unidad> unidades(QPDF &pdf, uint32_t pagina, std::span<const TipoObjeto> tipos);
// Same, on operations already read.
std::vector<Unidad> unidades_de(std::span<const Operacion> ops, std::span<const TipoObjeto> tipos);
std::vector<OpTexto> textos_de(std::span<const Operacion> ops);

// New bytes without the drawing operators of `quitar`; state operators stay in place. Clipping
// units and units spanning two streams are left alone.
std::vector<uint8_t> quitar_unidades(std::span<const uint8_t> bytes, uint32_t pagina,
                                     std::span<const Unidad> quitar);

// The text-showing operator with ordinal `primero` + i gets `espaciados[i]` points of extra
// character spacing (in page space), set before it and reset to 0 after it.
std::vector<uint8_t> aplicar_espaciado(std::span<const uint8_t> bytes, uint32_t pagina,
                                       uint32_t primero, std::span<const float> espaciados);

// Removes the text-showing operators whose ordinals are in `quitar` (keeping the line moves and
// spacings of ' and ") and moves the text objects holding ordinals from `primer_nuevo` on, found
// from operation `previas` on, to where the first removed operator was drawn. The page must have
// `esperadas` text-showing operators. With the widths of the page's fonts (by resource name), a
// removed operator that text of the same text object continues from leaves its advance behind,
// as a "TJ" of kerning only, so that text stays where it was drawn.
std::vector<uint8_t> quitar_y_mover(std::span<const uint8_t> bytes, uint32_t pagina,
                                    const std::set<uint32_t> &quitar, uint32_t esperadas,
                                    uint32_t primer_nuevo, uint32_t previas,
                                    const std::map<std::string, fuentes::Anchos> *anchos = nullptr);

// Shifts each unit by `dy` points up in page space; the page's content must still begin with
// the operators `esperados`. Units spanning two streams or under a degenerate matrix stay.
std::vector<uint8_t> desplazar(std::span<const uint8_t> bytes, float dy, uint32_t pagina,
                               std::span<const Unidad> mover,
                               std::span<const std::string> esperados);

} // namespace plumara_core::contenido_objetos
