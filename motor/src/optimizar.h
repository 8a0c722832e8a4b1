#pragma once

// Size reduction: image streams of a loaded document as pixels (for the simple kinds of image
// that can be re-encoded or cut without changing how they look), and a document made smaller by
// resampling its images to what their displayed size needs.

#include "motor/codec.h"
#include "motor/json.h"

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::optimizar {

// The pixels of the image stream `id`: 8 bits, grey (Canales::Gris) when its colour space has one
// component and RGB when it has three. Nothing for any other kind of image (stencil masks,
// /Decode arrays, other depths, colour spaces or filters, too little data, more than
// codec::MAX_PIXELES), and nothing instead of any error. Flate data is inflated only as far as
// the pixels reach.
std::optional<codec::Imagen> decodificar(QPDF &pdf, QPDFObjGen id);

// The pixels of a one-bit grey image stream (as scanners write them: raw, through the filters
// qpdf decodes, or CCITT fax data), grey 0 or 255 as drawn, /Decode [1 0] applied. Nothing for
// any other kind of image, damaged data, and instead of any error.
std::optional<codec::Imagen> decodificar_bitonal(QPDF &pdf, QPDFObjGen id);

// The samples of a stencil mask stream (/ImageMask true, as an image's /Mask), read as
// decodificar_bitonal reads a scan: 0 where it paints, 255 where it does not.
std::optional<codec::Imagen> decodificar_mascara(QPDF &pdf, QPDFObjGen id);

// The pixels of an indexed image stream (1, 2, 4 or 8 bits an index, raw or Flate, a grey or RGB
// base), each index looked up in its table: 8-bit grey or RGB as decodificar gives them. Nothing
// for any other kind of image, a short table or data, an index past the table, and instead of any
// error.
std::optional<codec::Imagen> decodificar_indexada(QPDF &pdf, QPDFObjGen id);

// Components of a colour space: 1 for /DeviceGray, 3 for /DeviceRGB, /N of an [/ICCBased stream]
// when it is 1 or 3; nothing otherwise. A null or missing object gives nothing.
std::optional<int> componentes(QPDFObjectHandle espacio);

// The filter names of a /Filter value, in order and without the leading slash ("FlateDecode").
std::vector<std::string> filtros(QPDFObjectHandle filtro);

struct Opciones {
    float dpi = 150;           // pixels per inch that images keep at their displayed size
    uint8_t calidad_jpeg = 75; // 1…100 (0 counts as 1)
    bool quitar_miniaturas = true;
    bool quitar_javascript = false; // document scripts and the opening action
    bool quitar_metadatos = false;  // the catalog's XMP and private application data
};
PLUMARA_REGISTRO(Opciones, dpi, calidad_jpeg, quitar_miniaturas, quitar_javascript,
                 quitar_metadatos)

struct Informe {
    uint64_t tamano_antes = 0;
    uint64_t tamano_despues = 0;
    uint64_t imagenes_reducidas = 0; // replaced by a new JPEG
    uint64_t imagenes_omitidas = 0;  // not decodable, left as they were
};
PLUMARA_REGISTRO(Informe, tamano_antes, tamano_despues, imagenes_reducidas, imagenes_omitidas)

// The document with its images resampled and re-encoded as JPEG, every stream compressed and
// object streams written; the input itself (with equal sizes) when that is not smaller.
std::pair<std::vector<uint8_t>, Informe> comprimir(std::span<const uint8_t> bytes,
                                                   const Opciones &o);

// An affine matrix a b c d e f.
using Matriz = std::array<float, 6>;
inline constexpr Matriz IDENTIDAD{1, 0, 0, 1, 0, 0};

// `primera` applied before `segunda` (as a cm operand before the current matrix).
Matriz mult(const Matriz &primera, const Matriz &segunda);

// The largest lengths, in points, at which an image's width and height are drawn.
struct Lados {
    float ancho = 0, alto = 0;
};

// Records in `tamanos` the largest lengths at which each image is drawn by `contenido` (forms
// entered up to depth 12). `recursos` may be null. Content that does not parse is passed over.
void recorrer(QPDF &pdf, const std::string &contenido, QPDFObjectHandle recursos, const Matriz &m,
              std::map<QPDFObjGen, Lados> &tamanos, int profundidad);

} // namespace plumara_core::optimizar
