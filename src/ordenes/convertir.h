#pragma once

// Office export of an open document: DOCX, XLSX, PPTX, RTF or HTML written to a chosen path.

#include "despachador.h"
#include "estado.h"
#include "motor_hilo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib::convertir_ordenes {

// Analyses the document's current bytes and writes the file through a sibling temporary file, so
// a failed export never damages an existing file. The document is not changed.
void exportar_oficina(motor_hilo::Motor &m, uint32_t id, const std::string &formato,
                      const std::string &ruta, const std::optional<std::vector<uint32_t>> &paginas,
                      bool imagenes);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::convertir_ordenes
