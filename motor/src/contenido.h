#pragma once

// Content streams as lists of operations: reading a page's streams, encoding operations back, and
// the one frame through which every change to a page's content is written.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::contenido {

// One operator with its operands. An inline image is one operation "BI": its operands are the
// dictionary's keys and values in the order written, `datos` the bytes between "ID" and "EI"
// exactly as read (the white space before "EI" included). Operands left at the end of a stream
// (their operator opens the next stream) form an operation with an empty operator.
struct Operacion {
    std::string operador;
    std::vector<QPDFObjectHandle> operandos;
    std::string datos;
};

// Whole content streams parsed into operations. Throws "el contenido de la página tiene demasiadas
// operaciones" past the cap, or the parser's error for content that does not parse.
std::vector<Operacion> leer(const std::string &bytes);

// The operations of each of `flujos`, one content drawn in their order. When a boundary between
// them cuts an object (a dictionary or array begun in one and ended in the next), each alone does
// not parse as written: they are read joined, as a reader draws them, each operation going to the
// stream that holds its operator, and `unidos` is set; a change to any of them must then write
// them all. A stream whose filters cannot be undone is read from its stored bytes.
struct Juntos {
    std::vector<std::vector<Operacion>> ops;
    std::vector<bool> decodificados;
    bool unidos = false;
};
Juntos leer_juntos(std::span<const QPDFObjectHandle> flujos);

// Content-stream syntax for `ops`: strings in binary-safe form, reals never in exponent form (a
// real that is not finite is written 0), inline images as read.
std::string escribir(std::span<const Operacion> ops);

// A real operand as the encoder writes it (objetos::real): at most four decimals, no trailing
// zeros.
QPDFObjectHandle real(double v);

// The dictionary of an inline image operation, built from its operand pairs.
QPDFObjectHandle diccionario_en_linea(const Operacion &bi);

// A stream's data decoded through its filters; `decodificado` is false when the filters could not
// be undone and the stored bytes were taken instead. Capped, like `leer`.
struct Datos {
    std::string bytes;
    bool decodificado = true;
};
Datos datos_de(QPDFObjectHandle flujo);

// Stores `datos` as the stream's content. With `comprimir` it is Flate-compressed (level 9) and
// kept so only when that saves more than 19 bytes; otherwise it is stored plain.
void guardar_datos(QPDFObjectHandle flujo, const std::string &datos, bool comprimir);

// Page `numero` (counted from 1) of the document, or "página inexistente".
QPDFObjectHandle pagina(QPDF &pdf, uint32_t numero);

// The page's content streams in the order of its /Contents (an array, one stream, or nothing).
std::vector<QPDFObjectHandle> flujos_de(QPDFObjectHandle pagina);

// One operation of a page: the stream it came from (its id and its place in /Contents).
struct OpPagina {
    QPDFObjGen flujo;
    size_t posicion = 0;
    Operacion op;
};

// Every operation of the page in drawing order, across its content streams. A stream whose
// filters cannot be undone is read from its stored bytes.
std::vector<OpPagina> operaciones(QPDF &pdf, uint32_t numero);

// The common rewriting frame. Loads `bytes`, reads page `numero`'s operations and hands them to
// `cambio`, which answers the new list; each operation keeps the `posicion` of the stream it goes
// into (an inserted one takes its neighbour's). Streams whose operations did not change are left
// alone unless `forzar`; a stream listed again in this page or in another page's /Contents is
// copied for this page before it is written. Returns the whole document saved.
std::vector<uint8_t>
reescribir(std::span<const uint8_t> bytes, uint32_t numero,
           const std::function<std::vector<OpPagina>(std::vector<OpPagina>)> &cambio,
           bool forzar = false);

} // namespace plumara_core::contenido
