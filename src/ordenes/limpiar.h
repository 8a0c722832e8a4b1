#pragma once

// Hidden information: what the open document holds, and its removal as one undo step.

#include "despachador.h"
#include "estado.h"
#include "info_documento.h"
#include "motor/limpiar.h"
#include "motor_hilo.h"

#include <string>
#include <vector>

namespace plumara_app_lib::limpiar_ordenes {

struct ResultadoLimpieza {
    comandos::InfoDocumento documento;
    std::vector<std::string> eliminado; // what was removed, in the engine's order
};
PLUMARA_REGISTRO(ResultadoLimpieza, documento, eliminado)

// The open document without the hidden information `o` chooses, as one undo step "Quitar
// información oculta" (also when nothing was there to remove).
ResultadoLimpieza quitar_oculto(motor_hilo::Motor &m, uint32_t id,
                                const plumara_core::limpiar::Opciones &o);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::limpiar_ordenes
