/*
 * Reads and rewrites the properties, bookmarks and attachments of an open PDF. Handlers take their
 * arguments first and return a closure that works on the document's current bytes once it is given
 * the engine. The changing commands have the `documento` functions build a complete new buffer,
 * then pass it to `cambiar`, which applies it and answers with the document's information.
 * Exporting an attachment writes to disk instead and leaves the document as it was.
 */
#include "ordenes/propiedades.h"

#include "info_documento.h"
#include "motor/archivos.h"
#include "motor/documento.h"
#include "motor/unicode.h"
#include "ordenes/texto.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace plumara_app_lib::propiedades_ordenes {

namespace fs = std::filesystem;
namespace documento = plumara_core::documento;
namespace archivos = plumara_core::archivos;
using motor_hilo::Bytes;
using motor_hilo::Cambio;
using motor_hilo::Motor;

std::string nombre_adjunto(const std::string &ruta) {
    // A path such as "/tmp/" has an empty last component, and "/tmp/.." ends in a directory
    // reference, so both get the fallback name.
    const std::string nombre = fs::path(ruta).filename().string();
    if (nombre.empty() || nombre == "." || nombre == "..")
        return "adjunto";
    // Linux file names may hold arbitrary bytes; the trip through UTF-32 makes the name valid
    // UTF-8.
    return plumara_core::unicode::u32_a_utf8(plumara_core::unicode::utf8_a_u32(nombre));
}

namespace {

// The information is read after the new bytes are applied, so the answer describes the changed
// document.
Json cambiar(Motor &m, uint32_t id, Bytes nuevos, const char *descripcion) {
    m.aplicar_como(id, std::move(nuevos), descripcion, Cambio::Otros);
    return Json(comandos::info(m, id));
}

// Written in place, as the user chose it: an existing file is replaced.
void escribir(const std::string &ruta, std::span<const uint8_t> datos) {
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of programs started meanwhile. The umask reduces mode 0666.
    int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        throw Error(archivos::error_sistema(errno));
    size_t hecho = 0;
    // write may take fewer bytes than asked: if it accepts 4096 of 10000, the next call sends the
    // other 5904 from offset 4096. An interrupted call is repeated from the same offset, and empty
    // data skips the loop, leaving an empty file.
    while (hecho < datos.size()) {
        ssize_t n = ::write(fd, datos.data() + hecho, datos.size() - hecho);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first because close may overwrite errno.
            int e = errno;
            ::close(fd);
            throw Error(archivos::error_sistema(e));
        }
        hecho += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on closing, so this result counts too.
    if (::close(fd) != 0)
        throw Error(archivos::error_sistema(errno));
}

} // namespace

void registrar(Despachador &d, Estado &) {
    d.motor("propiedades_documento", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) -> Json { return Json(documento::propiedades(*m.doc(id).bytes)); };
    });
    d.motor("fijar_propiedades", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        // Fields left out stay as empty optionals, which keeps them distinct from fields sent as
        // empty strings.
        auto titulo = a.opcional<std::string>("titulo");
        auto autor = a.opcional<std::string>("autor");
        auto asunto = a.opcional<std::string>("asunto");
        auto palabras = a.opcional<std::string>("palabras");
        return [=](Motor &m) {
            auto nuevos =
                documento::fijar_propiedades(*m.doc(id).bytes, titulo, autor, asunto, palabras);
            return cambiar(m, id, std::move(nuevos), "Propiedades del documento");
        };
    });
    d.motor("marcadores_documento", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) -> Json {
            // Looked up outside the try, so a failed lookup is not mistaken for unreadable
            // bookmarks. The answer is a pair: the bookmark list and whether it can be edited.
            auto &doc = m.doc(id);
            try {
                return Json::array({Json(documento::marcadores(*doc.bytes)), true});
            } catch (const Error &) {
                // Bytes the object model cannot read: PDFium's reading, not editable.
                return Json::array({Json(texto_ordenes::marcadores_pdfium(doc.pdf)), false});
            }
        };
    });
    d.motor("fijar_marcadores", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto lista = a.leer<std::vector<documento::Marcador>>("marcadores");
        return [=](Motor &m) {
            // The new bytes are built before `cambiar` is entered, so an error while building them
            // leaves the document unchanged.
            return cambiar(m, id, documento::fijar_marcadores(*m.doc(id).bytes, lista),
                           "Marcadores");
        };
    });
    d.motor("adjuntos_documento", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) -> Json { return Json(documento::adjuntos(*m.doc(id).bytes)); };
    });
    d.motor("agregar_adjunto", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto ruta = a.leer<std::string>("ruta");
        auto descripcion = a.opcional<std::string>("descripcion");
        return [=](Motor &m) {
            // Read before the document is looked up: a bad path is the first error.
            auto datos = archivos::leer(ruta);
            auto nuevos = documento::agregar_adjunto(*m.doc(id).bytes, nombre_adjunto(ruta), datos,
                                                     descripcion);
            return cambiar(m, id, std::move(nuevos), "Adjuntar archivo");
        };
    });
    d.motor("quitar_adjunto", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto nombre = a.leer<std::string>("nombre");
        return [=](Motor &m) {
            return cambiar(m, id, documento::quitar_adjunto(*m.doc(id).bytes, nombre),
                           "Quitar adjunto");
        };
    });
    d.motor("exportar_adjunto", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto nombre = a.leer<std::string>("nombre");
        auto ruta = a.leer<std::string>("ruta");
        return [=](Motor &m) -> Json {
            // The attachment is read before `escribir` opens the target, so if that read fails, an
            // existing file there is not truncated.
            escribir(ruta, documento::leer_adjunto(*m.doc(id).bytes, nombre));
            return nullptr;
        };
    });
}

} // namespace plumara_app_lib::propiedades_ordenes
