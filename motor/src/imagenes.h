#pragma once

// Images that a page draws: where each lands and which content operation draws it; changing
// that placement, adding new images, replacing and cropping them. Pages and images count from 0;
// boxes are [x0, y0, x1, y1] and matrices [a b c d e f] in the page's default user space (points,
// y upwards, /Rotate not applied). Images drawn inside forms, patterns or annotations are not
// found. Every edit takes PDF bytes and returns complete new bytes.

#include "motor/contenido.h"
#include "motor/json.h"
#include "motor/plumara_core.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::imagenes {

using Matriz = std::array<float, 6>;
using Caja = std::array<float, 4>;
using Bytes = std::vector<uint8_t>;
using contenido::Operacion;

// One image a page draws.
struct ImagenPagina {
    std::optional<std::string> nombre; // its /XObject resource name; none for an inline image
    std::optional<std::string> filtro; // /Filter (inline: /F first) when it is a single name
    uint32_t indice = 0;
    Caja caja{}; // bounding box of the unit square under `matriz`
    Matriz matriz{1, 0, 0, 1, 0, 0};
    int64_t ancho_px = 0; // /Width (inline: /W first) when a direct integer, else 0
    int64_t alto_px = 0;
    bool en_linea = false;
    bool mascara = false; // /SMask or /Mask present (never for an inline image)
};
PLUMARA_REGISTRO(ImagenPagina, nombre, filtro, indice, caja, matriz, ancho_px, alto_px, en_linea,
                 mascara)

// A found image with the operation that draws it: operation `operacion` of the stream `flujo`,
// which is also operation `global` of the page's operations across all its streams. Valid only
// for the bytes it was found in.
struct OpImagen : ImagenPagina {
    QPDFObjGen flujo;
    uint32_t operacion = 0;
    size_t global = 0;
};

// ---- Listing and lookup ----

// The images of page `pagina` in drawing order. Reads protected files too (empty password).
std::vector<ImagenPagina> listar(std::span<const uint8_t> bytes, uint32_t pagina);
// The page's object id and its image `imagen`.
std::pair<QPDFObjGen, OpImagen> buscar(QPDF &pdf, uint32_t pagina, uint32_t imagen);
QPDFObjGen pagina_id(QPDF &pdf, uint32_t pagina);
// The walk of the page's content streams, the matrix carried from one stream to the next.
std::vector<OpImagen> operaciones_imagen(QPDF &pdf, QPDFObjGen pagina);
// A copy of the page's effective /XObject dictionary; empty when it cannot be read.
QPDFObjectHandle xobjetos(QPDF &pdf, QPDFObjGen pagina);

Caja caja_de(const Matriz &m);
// `cm` with six real operands.
Operacion op_cm(const Matriz &m);
// P × Q: P applied first, then Q.
Matriz producto(const Matriz &p, const Matriz &q);
// Nothing when |det| < 1e-9.
std::optional<Matriz> inversa(const Matriz &m);

// ---- Placement ----

// Applies the page-space matrix `m` to the image: its matrix becomes matriz × m.
Bytes transformar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen,
                  const Matriz &m);
// Moves and scales the image so that its box becomes `caja` (used as given: reversed corners
// mirror it).
Bytes colocar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen, const Caja &caja);
// Turns about the centre of its box, counter-clockwise; multiples of 90 only.
Bytes girar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen, int32_t grados);
Bytes voltear(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen, bool horizontal);
// Removes the drawing operation; the XObject stays in the resources and in the file.
Bytes borrar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen);
// Replaces the image's drawing operation with `nuevas` (none removes it). A content stream that
// another page or another place of this page also draws is copied for this page first.
Bytes sustituir(std::span<const uint8_t> bytes, uint32_t pagina, const OpImagen &imagen,
                std::vector<Operacion> nuevas);
Bytes guardar(DocumentoObjetos &&pdf);

// ---- New images ----

// A stream not yet in any document: its dictionary and its data, with `comprimir` when the data
// is still to be Flate-compressed by the usual rule (else it is stored as given, /Filter included).
struct FlujoNuevo {
    QPDFObjectHandle diccionario;
    std::string datos;
    bool comprimir = false;
};
struct ImagenNueva {
    FlujoNuevo imagen;
    std::optional<FlujoNuevo> mascara; // present only when some pixel is not opaque
    uint32_t ancho = 0;
    uint32_t alto = 0;
};

// An image file as an image XObject: an 8-bit grey or RGB JPEG byte for byte, anything else
// decoded to RGB with its alpha as a soft mask.
ImagenNueva xobjeto_imagen(std::span<const uint8_t> archivo);
// The pixel size (width, height) an image file's header announces, read without decoding the
// pixels. Errors: "imagen ilegible: …".
std::pair<uint32_t, uint32_t> tamano_archivo(std::span<const uint8_t> archivo);
// Adds the soft mask and the image to the document; the image's id.
QPDFObjGen anadir_imagen(QPDF &pdf, const ImagenNueva &imagen);
// Names the image in the page's XObject resources: "PluImg" + the first free n from 1.
std::string anadir_xobjeto(QPDF &pdf, QPDFObjGen pagina, QPDFObjGen imagen);
// Draws `ops` after everything the page draws, in its initial graphics state: the page's own
// content is wrapped once between a "q" stream and a stream beginning with "Q".
void anadir_contenido(QPDF &pdf, QPDFObjGen pagina, std::vector<Operacion> ops);
// With `ajustar` the image keeps its proportions, centred in `caja`; otherwise it fills it.
Bytes anadir(std::span<const uint8_t> bytes, uint32_t pagina, std::span<const uint8_t> archivo,
             const Caja &caja, bool ajustar);
// Draws the file's image in place of image `imagen`: fitted into its box, or stretched over it.
Bytes reemplazar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen,
                 std::span<const uint8_t> archivo, bool ajustar);

// ---- Cropping ----

// Keeps the part of the image under `caja` (corners in any order) as a new image drawn where that
// part was; the input bytes when the box keeps the whole image.
Bytes recortar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen, const Caja &caja);

} // namespace plumara_core::imagenes
