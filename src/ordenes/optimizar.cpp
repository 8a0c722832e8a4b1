/*
 * Shrinks PDFs, either the open document as an undoable edit or a list of files whose compressed
 * copies are written beside them. Both ways share the level presets and the same compressor. The
 * file list touches no open document and takes each file from reading to writing before it starts
 * the next.
 */
#include "ordenes/optimizar.h"

#include "motor/archivos.h"
#include "motor/unicode.h"

#include <filesystem>

namespace plumara_app_lib::optimizar_ordenes {

namespace fs = std::filesystem;
using motor_hilo::Cambio;
using motor_hilo::Motor;
using plumara_core::Error;

plumara_core::optimizar::Opciones preajuste(std::optional<uint8_t> nivel) {
    // An empty optional equals neither 0 nor 2, so a missing level reaches the last return.
    if (nivel == 0)
        return {220, 85, true, false, false};
    if (nivel == 2)
        return {100, 60, true, false, true};
    return {150, 75, true, false, false};
}

ResultadoCompresion comprimir(Motor &m, uint32_t id, std::optional<uint8_t> nivel,
                              const std::optional<plumara_core::optimizar::Opciones> &opciones) {
    m.comprobar(id, Cambio::Otros);
    auto bytes = m.doc(id).bytes;
    // Explicit options win outright; `nivel` is then ignored, not merged with them.
    auto [nuevos, informe] =
        plumara_core::optimizar::comprimir(*bytes, opciones ? *opciones : preajuste(nivel));
    m.aplicar_como(id, std::move(nuevos), "Comprimir", Cambio::Otros);
    return {comandos::info(m, id), informe};
}

std::string destino_comprimido(const std::string &origen) {
    const fs::path ruta(origen);
    // Only the last extension goes: "/a/informe.v2.pdf" leads to "/a/informe.v2_comprimido.pdf".
    const std::string tallo = ruta.filename().stem().string();
    const std::string limpio =
        plumara_core::unicode::u32_a_utf8(plumara_core::unicode::utf8_a_u32(tallo));
    return (ruta.parent_path() / (limpio + "_comprimido.pdf")).string();
}

std::vector<ArchivoComprimido> comprimir_archivos(const std::vector<std::string> &rutas,
                                                  std::optional<uint8_t> nivel) {
    const auto opciones = preajuste(nivel);
    std::vector<ArchivoComprimido> r;
    for (const auto &origen : rutas) {
        // "no se pudo leer {ruta}: {causa}" comes from the reader itself.
        const auto bytes = plumara_core::archivos::leer(origen);
        // Declared outside the `try` because the writing and the answer below still need it.
        std::pair<std::vector<uint8_t>, plumara_core::optimizar::Informe> hecho;
        try {
            hecho = plumara_core::optimizar::comprimir(bytes, opciones);
        } catch (Error &e) {
            // Adds the path to the caught error itself, hence the non-const reference and the bare
            // `throw`, which passes the same object on.
            e.contexto(origen);
            throw;
        }
        const std::string destino = destino_comprimido(origen);
        try {
            plumara_core::archivos::escribir_por_temporal(
                destino, plumara_core::archivos::temporal_de(destino, "pdf.plumara-tmp"),
                hecho.first);
        } catch (const Error &e) {
            // The system's text alone: the user knows which copy was being written.
            throw Error(e.mensaje());
        }
        r.push_back({origen, destino, hecho.second});
    }
    return r;
}

void registrar(Despachador &d, Estado &) {
    d.motor("comprimir", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto nivel = a.opcional<uint8_t>("nivel");
        auto opciones = a.opcional<plumara_core::optimizar::Opciones>("opciones");
        return [=](Motor &m) { return Json(comprimir(m, id, nivel, opciones)); };
    });
    d.motor("comprimir_archivos", [](const Argumentos &a) {
        auto rutas = a.leer<std::vector<std::string>>("rutas");
        // Required here, unlike in "comprimir", so a call without a level fails while its
        // arguments are read.
        auto nivel = a.leer<uint8_t>("nivel");
        return [=](Motor &) { return Json(comprimir_archivos(rutas, nivel)); };
    });
}

} // namespace plumara_app_lib::optimizar_ordenes
