#pragma once

// Entry points of the engine: the PDFium binding (pdfium.h) and object-level load and save.

#include "motor/error.h"
#include "motor/pdfium.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace plumara_core {

// How deep any walk through the object graph goes (page tree, /Parent chains, outline levels);
// it also ends a chain that comes back on itself.
inline constexpr int PROFUNDIDAD_MAXIMA = 64;

// A PDF parsed by qpdf together with the bytes it reads from: the one owner of both.
class DocumentoObjetos {
public:
    // Reads `bytes` (warnings off), decrypting with `contrasena` when the file is protected.
    // qpdf's exceptions pass through.
    static DocumentoObjetos leer(std::vector<uint8_t> bytes, const std::string &contrasena = "");
    // The same over a buffer that others read too (never copied).
    static DocumentoObjetos leer_compartidos(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                             const std::string &contrasena = "");

    QPDF &qpdf() { return *qpdf_; }
    const QPDF &qpdf() const { return *qpdf_; }
    // The cross-reference section was read from a stream (not a table).
    bool xref_en_flujo() const { return xref_en_flujo_; }
    // The next save leaves out every object no longer reachable from the trailer.
    void descartar_inalcanzables() { descartar_inalcanzables_ = true; }
    bool descarta_inalcanzables() const { return descartar_inalcanzables_; }
    // The next save writes the whole file even where an update appended to the bytes read would do.
    void reescribir_entero() { reescribir_entero_ = true; }
    // The change writes no object of the file but `objetos` (the objects it makes aside): an
    // update compares only these with the file, not every object read on the way to them.
    void solo_cambian(std::vector<QPDFObjGen> objetos) { cambian_ = std::move(objetos); }

private:
    friend DocumentoObjetos cargar_para_modificar(std::span<const uint8_t> bytes);
    friend std::optional<std::vector<uint8_t>> guardar_incremental(DocumentoObjetos &pdf);
    friend std::vector<uint8_t> guardar_objetos(DocumentoObjetos &&pdf);
    DocumentoObjetos() = default;
    // qpdf reads lazily from this buffer, so it must live as long as the QPDF object.
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    std::shared_ptr<QPDF> qpdf_;
    bool xref_en_flujo_ = false;
    bool descartar_inalcanzables_ = false;
    bool reescribir_entero_ = false;
    std::optional<std::vector<QPDFObjGen>> cambian_;
    // Set by an update that does not write the page tree's root, which the file has as a
    // dictionary: reading the update back need not parse it again.
    std::optional<QPDFObjGen> paginas_sin_cambio_;
    // Set by an update: the objects it wrote (its cross-reference stream aside).
    std::vector<QPDFObjGen> escritos_;
    // Every offset qpdf moved to while reading: the start of each object it parsed is among them.
    // Kept only for a document loaded to be modified.
    std::shared_ptr<std::vector<long long>> lecturas_;
};

// Unencrypted objects only: refuses any protected document, also one that opens with the empty
// password.
DocumentoObjetos cargar_para_modificar(std::span<const uint8_t> bytes);

// The new bytes of a document loaded with `cargar_para_modificar`. Where the file read cleanly and
// the change keeps every object it does not touch, they are the bytes read followed by one update
// (the objects changed or added, a cross-reference section of the same form as the last one, and
// a trailer that points back to it). Otherwise the whole document is written again: streams as
// found, unreferenced objects kept (unless `descartar_inalcanzables` was called), the
// cross-reference section in the form it was read with; key order and object numbers may change.
std::vector<uint8_t> guardar_objetos(DocumentoObjetos &&pdf);

// The update part of `guardar_objetos` alone: nothing when the document must be written whole
// (damaged or repaired when read, linearized, a hybrid cross-reference, unreachable objects to
// drop, nothing changed).
std::optional<std::vector<uint8_t>> guardar_incremental(DocumentoObjetos &pdf);

// Room for `n` bytes, rounded up to a power of two near a sixteenth of them. A document's versions
// grow a little at each change: buffers of one rounded size take the place of those freed before
// them, where buffers of the exact size would be mapped anew, and faulted in page by page, at
// every change.
inline size_t capacidad_holgada(size_t n) {
    size_t paso = 4096;
    while (paso < n / 16)
        paso *= 2;
    return n > SIZE_MAX - paso ? n : (n + paso - 1) / paso * paso;
}

// Every update of this kind starts with this comment line, so a caller can tell them apart from
// updates that others append (a signature).
inline constexpr std::string_view MARCA_INCREMENTO = "%PlumaraCambio\n";

// A new indirect object holding the direct object `valor`, and a new empty stream. qpdf's own
// makeIndirectObject and newStream read every object of the file first to choose a number, which
// makes a small change cost as much as the whole file; these number from the trailer's /Size up and
// read only the objects they step over.
QPDFObjectHandle objeto_nuevo(QPDF &q, QPDFObjectHandle valor);
QPDFObjectHandle flujo_nuevo(QPDF &q);
// A new stream holding `datos` as they are (no filter).
QPDFObjectHandle flujo_nuevo(QPDF &q, const std::string &datos);

// A parse of bytes this program wrote and read back, with every offset it has moved to since
// (what `cargar_para_modificar` needs to write the next update).
struct Lectura {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    std::shared_ptr<QPDF> qpdf;
    std::shared_ptr<std::vector<long long>> posiciones;
    // The objects the update wrote (sorted), appended to the first `base` bytes: the rest of the
    // file is those bytes as they were.
    std::shared_ptr<const std::vector<QPDFObjGen>> escritos;
    size_t base = 0;
};

// The last update `guardar_objetos` wrote is read back once; that parse serves the page checks of
// the version it makes, then the next change of it. `releidos` gives a buffer shared with the
// parse when `bytes` hold exactly that update (null otherwise): a document that keeps it as its
// bytes has them checked and changed without reading them again. `tomar_lectura` hands the parse
// out once, to the holder of that buffer (empty otherwise).
std::shared_ptr<const std::vector<uint8_t>> releidos(const std::vector<uint8_t> &bytes);
Lectura tomar_lectura(const std::shared_ptr<const std::vector<uint8_t>> &bytes);

// `bytes` written whole again through the object model: the same document without its updates.
std::vector<uint8_t> compactar(std::span<const uint8_t> bytes);
// `bytes` followed by one cross-reference stream that lists every object where the file has it
// (marked `TABLA_ORIGINAL` on a file of tables), and a trailer with no /Prev: a reader stops there
// instead of following every update back. Nothing is written again. Nothing when the file does
// not read cleanly, is protected, linearized or hybrid, or the section does not read back to the
// same objects.
std::optional<std::vector<uint8_t>> consolidar(const std::vector<uint8_t> &bytes);
// Whether `bytes` hold a signature (a signature dictionary's /ByteRange): written whole again,
// they would no longer be what it signed, so they are only ever appended to.
bool lleva_firmas(std::span<const uint8_t> bytes);

// Whether the file of `q` lists its objects in cross-reference streams rather than in tables (a
// hybrid file or a repaired one counts as tables): the form its whole rewrite keeps. The section
// that `consolidar` appends is a stream also on a file of tables, as qpdf reads it several times
// faster than a table of as many entries; its trailer then carries `TABLA_ORIGINAL`, and the
// updates after it are tables again.
bool xref_en_flujo(QPDF &q);
// Whether the last cross-reference section qpdf read is a stream.
bool ultima_seccion_en_flujo(QPDF &q);
inline constexpr std::string_view TABLA_ORIGINAL = "/PlumaraTablas";
// Whether `bytes` hold such a section (written whole again, the file gets its tables back).
bool con_secciones_propias_en_flujo(std::span<const uint8_t> bytes);

// The same full save for a QPDF read some other way (a decrypted file, one to encrypt).
// `ajustar` sets further writer options (encryption, version) just before writing. The bytes
// written are read back (with `contrasena` when they are encrypted) before they are returned; a
// cross-reference stream that does not read back is written again as a table, and bytes that
// still do not read back are an error, never a result.
std::vector<uint8_t> guardar_qpdf(QPDF &q, bool xref_en_flujo,
                                  const std::function<void(QPDFWriter &)> &ajustar = {},
                                  const std::string &contrasena = {});

// The written form of the name `nombre`, escaped as the format asks ("/A#2342" for the name
// A#42): qpdf 11.3 writes a '#' bare, and "/A#42" reads back as AB.
std::string texto_nombre(std::string_view nombre);
// The written form of the direct object `o`, references written as references. Dictionary
// entries that resolve to null are left out, as qpdf leaves them; `sin_resolver` keeps those that
// are references (objects parsed apart from their file resolve none).
std::string texto_objeto(QPDFObjectHandle o, bool sin_resolver = false);

// The kind of a PDF object in Spanish, for messages ("entero", "diccionario", …).
std::string nombre_de_tipo(QPDFObjectHandle objeto);

// The layer put over qpdf's own (English) texts when it fails on a file.
constexpr const char *DANADO = "el PDF está dañado";

// Runs an object-model step, turning qpdf's and the standard library's exceptions into an Error
// with their text under "el PDF está dañado"; an Error and a lack of memory pass unchanged.
template <class F> auto con_error_propio(F &&f) -> decltype(f()) {
    try {
        return f();
    } catch (const Error &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        throw Error(e.what()).contexto(DANADO);
    }
}

} // namespace plumara_core
