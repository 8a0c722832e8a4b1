#pragma once

// OCR commands (recognise, remove, installed languages) and the conversion of redaction zones
// between PDF user space and view coordinates.

#include "despachador.h"
#include "estado.h"
#include "motor/censura.h"
#include "motor/json.h"
#include "motor/ocr.h"
#include "motor_hilo.h"
#include "ordenes/documento.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib::ocr_censura {

using comandos::InfoDocumento;
using motor_hilo::Motor;
namespace censura = plumara_core::censura;
namespace ocr = plumara_core::ocr;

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

// A word recognised with little confidence; `caja` in view coordinates.
struct Dudosa {
    uint32_t pagina = 0;
    std::string texto;
    float confianza = 0;
    std::array<float, 4> caja{};
};
PLUMARA_REGISTRO(Dudosa, pagina, texto, confianza, caja)

struct ResultadoOcr {
    InfoDocumento documento;
    std::vector<uint32_t> paginas_procesadas;
    std::vector<uint32_t> paginas_omitidas;
    uint32_t palabras = 0;
    float confianza_media = 0;
    std::vector<Dudosa> dudosas;
};
PLUMARA_REGISTRO(ResultadoOcr, documento, paginas_procesadas, paginas_omitidas, palabras,
                 confianza_media, dudosas)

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

// The payload of "ocr-progreso": one page of document `id` starts, is recognised or is omitted
// (`estado` "reconociendo", "reconocida", "omitida"); `hechas` of `total` pages are finished.
struct ProgresoOcr {
    uint32_t id = 0;
    uint32_t pagina = 0;
    std::string estado;
    uint32_t hechas = 0;
    uint32_t total = 0;
};
PLUMARA_REGISTRO(ProgresoOcr, id, pagina, estado, hechas, total)

// One undo step "Reconocer texto" of change kind `Otros`. While Tesseract runs, the commands that
// come meanwhile are served (`control.en_espera`); a change to the document or its closing in
// that time fails the recognition, which then changes nothing.
ResultadoOcr reconocer(Motor &m, uint32_t id, const ocr::Opciones &opciones,
                       const ocr::Control &control = {});
// One undo step "Quitar texto reconocido", also when there was nothing to remove.
InfoDocumento quitar(Motor &m, uint32_t id);

void registrar_ocr_censura(Despachador &d, Estado &e);

} // namespace plumara_app_lib::ocr_censura
