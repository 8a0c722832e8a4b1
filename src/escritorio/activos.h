#pragma once

// The page's files, embedded in the executable Brotli-compressed and keyed by absolute path
// ("/index.html", "/assets/app.js"). The table is generated when the program is built.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plumara_escritorio::activos {

struct Activo {
    std::string_view ruta;       // absolute, begins with "/"
    std::string_view comprimido; // a Brotli stream
    size_t tamano = 0;           // bytes once decompressed
};

// Sorted by path, each path once.
std::span<const Activo> tabla();

// The file a request path names: the query and fragment are dropped, the path is percent-decoded
// and "/" means "/index.html". Nothing when there is no such file.
const Activo *buscar(std::string_view ruta);

// The media type that the path's extension gives.
std::string tipo_mime(std::string_view ruta);

// The file's bytes; throws std::runtime_error when the stored stream is damaged.
std::string descomprimir(const Activo &activo);

} // namespace plumara_escritorio::activos
