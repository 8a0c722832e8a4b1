#pragma once

// Redaction commands (search, mark, apply) and the conversion of redaction zones between PDF user
// space and view coordinates.

#include "despachador.h"
#include "estado.h"
#include "motor/censura.h"
#include "motor/json.h"
#include "motor_hilo.h"
#include "ordenes/documento.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib::censura_ordenes {

using comandos::InfoDocumento;
using motor_hilo::Motor;
namespace censura = plumara_core::censura;

// A zone in view coordinates (points from the top-left of the page as displayed, y down).
struct ZonaVista {
    uint32_t pagina = 0;
    std::vector<std::array<float, 4>> cajas;
    std::optional<std::string> texto;
};
PLUMARA_REGISTRO(ZonaVista, pagina, cajas, texto)

// Each fails with "no hay ningún documento abierto con id {}" first, then with PDFium's error for
// a page that does not exist; boxes come out normalised.
std::vector<ZonaVista> zonas_a_vista(Motor &m, uint32_t id, std::vector<censura::Zona> zonas);
std::vector<censura::Zona> zonas_a_usuario(Motor &m, uint32_t id,
                                           const std::vector<ZonaVista> &zonas);

// Zones found on the document's current bytes, in view coordinates. A text of white space only
// is not searched.
std::vector<ZonaVista> buscar(Motor &m, uint32_t id, const std::optional<std::string> &texto,
                              const std::vector<censura::Patron> &patrones, bool mayusculas,
                              bool palabras_completas);
// One undo step "Marcar para censurar".
InfoDocumento marcar(Motor &m, uint32_t id, const std::vector<ZonaVista> &zonas,
                     const censura::Apariencia &apariencia, const std::string &autor);
std::vector<ZonaVista> marcadas(Motor &m, uint32_t id);

struct ResultadoCensura {
    InfoDocumento documento;
    censura::Informe informe;
};
PLUMARA_REGISTRO(ResultadoCensura, documento, informe)

// One undo step "Censurar"; nothing changes when it fails.
ResultadoCensura aplicar(Motor &m, uint32_t id);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::censura_ordenes
