#pragma once

// Reading and writing whole files.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace plumara_core::archivos {

// The largest file `leer` takes.
inline constexpr uint64_t TAMANO_MAXIMO_LECTURA = uint64_t{4} << 30;

// The whole of a regular file, opened without blocking (a FIFO or a device is refused before any
// read) and never larger than TAMANO_MAXIMO_LECTURA. Errors: "no se pudo leer «{nombre}»: …" with
// the system's text, "no es un archivo normal" or "el archivo es demasiado grande".
std::vector<uint8_t> leer(const std::filesystem::path &ruta);
std::vector<uint8_t> leer(const std::filesystem::path &ruta, uint64_t maximo);

// Writes `datos` to `temporal` (created anew, never through a symbolic link, with the target's
// read, write and execute bits), flushes it to disk and renames it over `destino`, so a failure
// never leaves a truncated file under the final name. Errors: "no se pudo escribir {temporal}: …"
// when writing fails, the system's text when the rename fails; the temporary file is removed either
// way.
void escribir_por_temporal(const std::filesystem::path &destino,
                           const std::filesystem::path &temporal, std::span<const uint8_t> datos);

// `destino` with a sibling temporary name: its extension replaced by `extension`.
std::filesystem::path temporal_de(const std::filesystem::path &destino,
                                  const std::string &extension);

// The operating system's text for an errno value.
std::string error_sistema(int codigo);

} // namespace plumara_core::archivos
