#pragma once

// Document-level data: PDF text strings and dates, properties.

#include "motor/json.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::documento {

// A PDF text string as UTF-8: UTF-16BE after FE FF, UTF-8 after EF BB BF, otherwise
// PDFDocEncoding. Nothing when the object is not a string (references are not followed).
std::optional<std::string> leer_cadena(QPDFObjectHandle obj);

// Pure ASCII as is; anything else as FE FF + UTF-16BE.
QPDFObjectHandle cadena(const std::string &texto);

// The pairs of a name tree in order: each key's raw bytes and its value as stored. Levels past
// 32 are not read, and a node met twice (a loop of /Kids) is read once.
struct EntradaNombre {
    std::string clave;
    QPDFObjectHandle valor;
};
std::vector<EntradaNombre> arbol_nombres(QPDFObjectHandle raiz);

// "D:YYYYMMDDHHmmSSZ" in UTC; a time before 1970 counts as 1970-01-01.
std::string fecha_pdf(std::chrono::system_clock::time_point t);
std::string fecha_pdf_ahora();

// Escapes & < > " for XML text and attributes, and drops the characters XML 1.0 forbids.
std::string xml_escape(const std::string &texto);

// ---------------------------------------------------------------------------------------------
// Document properties and XMP metadata (documento_propiedades.cpp)

// The texts come from the information dictionary; dates are the PDF date texts as stored.
struct Propiedades {
    std::optional<std::string> titulo;
    std::optional<std::string> autor;
    std::optional<std::string> asunto;
    std::optional<std::string> palabras_clave;
    std::optional<std::string> creador;
    std::optional<std::string> productor;
    std::optional<std::string> creacion;
    std::optional<std::string> modificacion;
    std::string version_pdf; // from the file header, e.g. "1.7"
    uint64_t paginas = 0;
    bool cifrado = false;
};
PLUMARA_REGISTRO(Propiedades, titulo, autor, asunto, palabras_clave, creador, productor, creacion,
                 modificacion, version_pdf, paginas, cifrado)

// Missing or malformed entries read as nothing.
Propiedades propiedades(std::span<const uint8_t> bytes);

// For each text: nothing keeps the entry, the empty text removes it, any other text sets it.
// Also stamps /ModDate and /Producer "Plumara" and points /Metadata at a new XMP packet with the
// same values; the previous packet stays in the file unreferenced.
std::vector<uint8_t> fijar_propiedades(std::span<const uint8_t> bytes,
                                       const std::optional<std::string> &titulo,
                                       const std::optional<std::string> &autor,
                                       const std::optional<std::string> &asunto,
                                       const std::optional<std::string> &palabras);

// ---------------------------------------------------------------------------------------------
// Bookmarks (documento_marcadores.cpp)

struct Marcador {
    std::string titulo;
    std::optional<uint32_t> pagina; // 0-based; nothing when the target is not a page of this file
    std::optional<float> y; // top of the view in the page's default user space, as the target says
    bool abierto = false;   // children shown
    std::vector<Marcador> hijos;
};
PLUMARA_REGISTRO(Marcador, titulo, pagina, y, abierto, hijos)

// The outline as the object model reads it. Fails only when the catalog or the outline dictionary
// cannot be read; damage inside the outline shortens it instead.
std::vector<Marcador> marcadores(std::span<const uint8_t> bytes);

// Replaces the whole outline (the empty list removes it).
std::vector<uint8_t> fijar_marcadores(std::span<const uint8_t> bytes,
                                      std::span<const Marcador> lista);

// ---------------------------------------------------------------------------------------------
// Attachments (documento_adjuntos.cpp)

// Decoded sizes are measured up to this many bytes; a larger attachment reports this size and
// cannot be read.
constexpr uint64_t TAMANO_ADJUNTO_MEDIDO = uint64_t{1} << 30;

struct Adjunto {
    std::string nombre;
    std::optional<std::string> descripcion;
    uint64_t tamano = 0; // decoded bytes (the stored length when they cannot be decoded)
};
PLUMARA_REGISTRO(Adjunto, nombre, descripcion, tamano)

// Every entry of the /EmbeddedFiles name tree, in tree order; damaged parts are skipped.
std::vector<Adjunto> adjuntos(std::span<const uint8_t> bytes);

// The decoded data of the first attachment called `nombre`; data that cannot be decoded is an
// error.
std::vector<uint8_t> leer_adjunto(std::span<const uint8_t> bytes, const std::string &nombre);

// Adds (or replaces, under the same key) an attachment; the tree is rewritten as one sorted node.
std::vector<uint8_t> agregar_adjunto(std::span<const uint8_t> bytes, const std::string &nombre,
                                     std::span<const uint8_t> datos,
                                     const std::optional<std::string> &descripcion);

// Removes every attachment called `nombre`.
std::vector<uint8_t> quitar_adjunto(std::span<const uint8_t> bytes, const std::string &nombre);

// ---------------------------------------------------------------------------------------------

} // namespace plumara_core::documento
