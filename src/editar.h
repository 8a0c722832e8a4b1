#pragma once

// The Edit tool's commands on a page's objects: listing its images and links, adding, changing
// and deleting them. Boxes and points are in the page's PDF user space.

#include "despachador.h"
#include "estado.h"

namespace plumara_app_lib::editar {

void registrar_editar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::editar
