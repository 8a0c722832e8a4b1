#pragma once

// Entry points of the engine: the PDFium binding (pdfium.h) and object-level load and save.

#include "error.h"
#include "pdfium.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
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

private:
    friend DocumentoObjetos cargar_para_modificar(std::span<const uint8_t> bytes);
    DocumentoObjetos() = default;
    // qpdf reads lazily from this buffer, so it must live as long as the QPDF object.
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    std::shared_ptr<QPDF> qpdf_;
    bool xref_en_flujo_ = false;
    bool descartar_inalcanzables_ = false;
};

// Unencrypted objects only: refuses any protected document, also one that opens with the empty
// password.
DocumentoObjetos cargar_para_modificar(std::span<const uint8_t> bytes);

// Writes the whole document again: streams as found, unreferenced objects kept (unless
// `descartar_inalcanzables` was called), the cross-reference section in the form it was read with.
// Key order and object numbers may change.
std::vector<uint8_t> guardar_objetos(DocumentoObjetos &&pdf);

// Whether qpdf read the cross-reference section of `q` from a stream (its trailer is the
// stream's dictionary) rather than from a table, a hybrid file or a repaired one.
bool xref_en_flujo(QPDF &q);

// The same full save for a QPDF read some other way (a decrypted file, one to encrypt).
// `ajustar` sets further writer options (encryption, version) just before writing. The bytes
// written are read back (with `contrasena` when they are encrypted) before they are returned; a
// cross-reference stream that does not read back is written again as a table, and bytes that
// still do not read back are an error, never a result.
std::vector<uint8_t> guardar_qpdf(QPDF &q, bool xref_en_flujo,
                                  const std::function<void(QPDFWriter &)> &ajustar = {},
                                  const std::string &contrasena = {});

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
