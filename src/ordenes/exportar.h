#pragma once

// Export commands: page text and page images.

#include "despachador.h"
#include "estado.h"
#include "motor/exportar.h"
#include "motor_hilo.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plumara_app_lib::exportar_ordenes {

// The base of exported file names: the display name without any trailing ".pdf" (case-sensitive,
// repeatedly), reduced to its last path component so that files stay in the chosen folder.
std::string nombre_base(const std::string &nombre);

// Written beside the target and renamed over it: "notas.txt" goes through "notas.txt.plumara-tmp".
// A failure answers the system's description alone: the temporary name is none of the user's.
// Without `sincronizar` the folder is not flushed after the rename (the caller flushes it once).
void escribir(const std::filesystem::path &destino, std::span<const uint8_t> datos,
              bool sincronizar = true);

// The payload of "exportacion-progreso": pages written so far out of the total.
struct ProgresoExportacion {
    uint64_t hechas = 0;
    uint64_t total = 0;
};
PLUMARA_REGISTRO(ProgresoExportacion, hechas, total)

// File extension of each format, without the dot.
const char *extension(plumara_core::exportar::FormatoImagen formato);

// Writes the text of the document's current bytes, pages joined by "\n\f", as UTF-8.
void exportar_texto(motor_hilo::Motor &m, uint32_t id, const std::filesystem::path &ruta);

// Writes "{base}_pagina{n}.{ext}" into `carpeta` for each requested page, in order, each written
// before the next is drawn, with "exportacion-progreso" after each; answers the paths written.
// JPEG pages use quality 90.
std::vector<std::string> exportar_imagenes(motor_hilo::Motor &m, uint32_t id,
                                           const std::filesystem::path &carpeta,
                                           plumara_core::exportar::FormatoImagen formato, float dpi,
                                           const std::optional<std::vector<uint32_t>> &paginas);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::exportar_ordenes
