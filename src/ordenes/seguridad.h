#pragma once

// Document security as commands: protecting an open document, removing its protection, giving
// its permissions password and reading its security status. They change only the protection
// settings kept with the document; saving applies them.

#include "despachador.h"
#include "estado.h"
#include "motor/json.h"
#include "motor/seguridad.h"

#include <optional>
#include <string>

namespace plumara_app_lib::seguridad_ordenes {

struct EstadoSeguridad {
    bool protegido = false;
    std::optional<std::string> metodo;
    bool requiere_apertura = false;
    plumara_core::seguridad::Permisos permisos;
    bool restringe = false;
    bool permisos_desbloqueados = true;
};
PLUMARA_REGISTRO(EstadoSeguridad, protegido, metodo, requiere_apertura, permisos, restringe,
                 permisos_desbloqueados)

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::seguridad_ordenes
