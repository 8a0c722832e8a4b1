#pragma once

// The Edit tool's link commands: create, change and delete link annotations. Boxes are in the
// page's PDF user space.

#include "despachador.h"
#include "estado.h"

namespace plumara_app_lib::editar_enlaces {

void registrar_editar_enlaces(Despachador &d, Estado &e);

} // namespace plumara_app_lib::editar_enlaces
