#pragma once

// Document-level metadata as commands: the information dictionary, the bookmark tree and the
// embedded files of an open document.

#include "despachador.h"
#include "estado.h"

#include <string>

namespace plumara_app_lib::propiedades_ordenes {

// The name a file gets as an attachment: the last component of `ruta` (invalid UTF-8 replaced
// by U+FFFD), "adjunto" when the path has none.
std::string nombre_adjunto(const std::string &ruta);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::propiedades_ordenes
