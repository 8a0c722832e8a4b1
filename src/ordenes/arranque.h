#pragma once

// The synchronous commands of start-up: start time, files to open, the maker's web page and the
// inert test hooks.

#include "despachador.h"
#include "estado.h"

#include <string>

namespace plumara_app_lib::arranque_ordenes {

// The only web addresses `abrir_web` opens begin with this prefix.
inline constexpr const char *PREFIJO_WEB = "https://plumara.corvelcat.com/";

// Checks `url` against the allowed prefix and refused characters; "dirección no permitida".
void comprobar_url(const std::string &url);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::arranque_ordenes
