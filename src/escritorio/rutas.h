#pragma once

// Files handed to the program: command-line arguments and file addresses.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumara_escritorio {

// The lower-cased text ends in ".pdf".
bool termina_en_pdf(std::string_view texto);

// Bytes as UTF-8 text; each invalid sequence becomes one U+FFFD.
std::string texto_utf8(std::string_view bytes);

// The arguments after the program's own path whose text ends in ".pdf", unchanged and in order.
std::vector<std::string> archivos_de_argumentos(const std::vector<std::string> &argumentos);

// The local path of a "file:" address whose host is absent or "localhost", its path segments
// percent-decoded; nothing for other addresses.
std::optional<std::string> ruta_de_uri_archivo(std::string_view uri);

// The files of a later launch, made absolute against that launch's folder: file addresses are
// converted, other arguments taken as paths; only those that end in ".pdf" are kept.
std::vector<std::string> archivos_de_otra_instancia(const std::vector<std::string> &argumentos,
                                                    const std::string &carpeta);

// The path ("/" when empty) and the query (empty when there is none) of an address, both as they
// stand, without percent-decoding; the fragment is dropped.
struct PartesDireccion {
    std::string ruta;
    std::string consulta;
};
PartesDireccion partes_de_direccion(std::string_view uri);

} // namespace plumara_escritorio
