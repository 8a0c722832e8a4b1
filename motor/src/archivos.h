#pragma once

// Reading and writing whole files.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace plumara_core::archivos {

// The whole file, or "no se pudo leer {ruta}: {error del sistema}".
std::vector<uint8_t> leer(const std::filesystem::path &ruta);

// Writes `datos` to `temporal` (created anew, never through a symbolic link, with the target's
// permission bits), flushes it to disk and renames it over `destino`, so a failure never leaves a
// truncated file under the final name. Errors: "no se pudo escribir {temporal}: …" when writing
// fails, the system's text when the rename fails; the temporary file is removed either way. An
// empty path or a folder as `destino` is refused before anything is touched, with the system's
// text alone ("Is a directory (os error 21)").
void escribir_por_temporal(const std::filesystem::path &destino,
                           const std::filesystem::path &temporal, std::span<const uint8_t> datos);

// `destino` with a sibling temporary name: its extension replaced by `extension`.
std::filesystem::path temporal_de(const std::filesystem::path &destino,
                                  const std::string &extension);

// The operating system's text for an errno value.
std::string error_sistema(int codigo);

} // namespace plumara_core::archivos
