#pragma once

// Page text, search, signatures, file facts and the outline as PDFium reads it.

#include "despachador.h"
#include "estado.h"
#include "motor/documento.h"
#include "motor/json.h"
#include "motor/pdfium.h"
#include "motor_documentos.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumara_app_lib::texto_ordenes {

using motor_hilo::Motor;

struct TextoPagina {
    std::vector<std::string> chars;
    std::vector<std::array<float, 4>> cajas; // view coordinates; zeros for generated chars
};
PLUMARA_REGISTRO(TextoPagina, chars, cajas)

struct Coincidencia {
    uint32_t pagina = 0;
    uint32_t inicio = 0;
    uint32_t largo = 0;
    std::vector<std::array<float, 4>> cajas;
    std::string extracto;
};
PLUMARA_REGISTRO(Coincidencia, pagina, inicio, largo, cajas, extracto)

struct InfoArchivo {
    std::string ruta;
    bool existe = false;
    uint64_t bytes = 0;
    std::optional<uint64_t> modificado_ms;
};
PLUMARA_REGISTRO(InfoArchivo, ruta, existe, bytes, modificado_ms)

// A bookmark as PDFium reads it: the outline record, without `y` and with `abierto` true.
using Marcador = plumara_core::documento::Marcador;

TextoPagina texto_de(const plumara_core::Pdfium &api, FPDF_PAGE p);
// Accents of the Spanish vowels dropped (ñ and ç kept), line breaks as spaces, and full Unicode
// lower case unless `mayusculas`.
std::u32string plegar(std::u32string_view texto, bool mayusculas);
std::vector<Coincidencia> buscar(Motor &m, uint32_t id, const std::string &consulta,
                                 bool mayusculas);
std::vector<InfoArchivo> info_archivos(const std::vector<std::string> &rutas);

// The outline as PDFium reads it; cycles and runaway depth are cut.
std::vector<Marcador> marcadores_pdfium(const plumara_core::DocumentoPdfium &doc);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::texto_ordenes
