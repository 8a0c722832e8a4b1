#pragma once

// OCR commands: recognise, remove what was recognised, installed languages.

#include "despachador.h"
#include "estado.h"
#include "motor/json.h"
#include "motor/ocr.h"
#include "motor_hilo.h"
#include "ordenes/documento.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace plumara_app_lib::ocr_ordenes {

using comandos::InfoDocumento;
using motor_hilo::Motor;
namespace ocr = plumara_core::ocr;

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

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::ocr_ordenes
