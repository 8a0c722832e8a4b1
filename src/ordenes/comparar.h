#pragma once

// The comparison of two PDF files, with the annotated copies opened as new documents.

#include "despachador.h"
#include "estado.h"
#include "info_documento.h"
#include "motor/comparar.h"
#include "motor_hilo.h"

#include <optional>
#include <string>

namespace plumara_app_lib::comparar_ordenes {

struct ResultadoComparacion {
    plumara_core::comparar::Resultado resultado;
    // The annotated copies, opened as new documents; null without `anotar`.
    std::optional<comandos::InfoDocumento> antes;
    std::optional<comandos::InfoDocumento> despues;
};
PLUMARA_REGISTRO(ResultadoComparacion, resultado, antes, despues)

// The last component of the path without its last extension ("contrato.v2.pdf" gives
// "contrato.v2", ".perfil" stays whole); empty when the path has no final name.
std::string tallo(const std::string &ruta);

// Reads both files, compares them and, with `anotar`, registers the annotated copies (the older
// first) as new documents without a path.
ResultadoComparacion comparar_archivos(motor_hilo::Motor &m, const std::string &antes,
                                       const std::string &despues, bool solo_texto, bool anotar);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::comparar_ordenes
