#pragma once

#include "despachador.h"
#include "estado.h"

namespace plumara_app_lib {

// Every command of the application, each area through its own registration function.
void registrar_todas(Despachador &d, Estado &e);

} // namespace plumara_app_lib
