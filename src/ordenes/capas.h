#pragma once

// Page-layer commands: watermark, header and footer with Bates numbers, background, removal and
// the list of the layers a document carries.

#include "despachador.h"
#include "estado.h"
#include "motor/capas.h"
#include "motor_hilo.h"
#include "ordenes/documento.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib::capas_ordenes {

using comandos::InfoDocumento;
using motor_hilo::Motor;
namespace capas = plumara_core::capas;

// "Numeración Bates" whenever Bates settings are given, else "Encabezado y pie de página".
std::string descripcion_encabezado(const capas::EncabezadoPie &cfg);

// Each changing command is one undo step of change kind `Otros` and answers the new summary.
InfoDocumento marca_agua(Motor &m, uint32_t id, const capas::MarcaAgua &cfg);
InfoDocumento encabezado_pie(Motor &m, uint32_t id, const capas::EncabezadoPie &cfg);
InfoDocumento fondo(Motor &m, uint32_t id, const std::array<float, 3> &color, float opacidad,
                    const std::optional<std::vector<uint32_t>> &paginas);
InfoDocumento quitar_capas(Motor &m, uint32_t id, const std::vector<capas::TipoCapa> &tipos);
std::vector<capas::TipoCapa> capas_presentes(Motor &m, uint32_t id);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::capas_ordenes
