#pragma once

// Compression: the open document as one undo step, or copies of PDF files beside them.

#include "despachador.h"
#include "estado.h"
#include "info_documento.h"
#include "motor/optimizar.h"
#include "motor_hilo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib::optimizar_ordenes {

struct ResultadoCompresion {
    comandos::InfoDocumento documento;
    plumara_core::optimizar::Informe informe;
};
PLUMARA_REGISTRO(ResultadoCompresion, documento, informe)

struct ArchivoComprimido {
    std::string origen; // as passed
    std::string destino;
    plumara_core::optimizar::Informe informe;
};
PLUMARA_REGISTRO(ArchivoComprimido, origen, destino, informe)

// The options of a compression level: 0 high quality (220 ppp), 2 smallest (100 ppp, metadata
// dropped), anything else (or none) medium (150 ppp).
plumara_core::optimizar::Opciones preajuste(std::optional<uint8_t> nivel);

// The open document compressed as one undo step "Comprimir", also when nothing was gained.
ResultadoCompresion comprimir(motor_hilo::Motor &m, uint32_t id, std::optional<uint8_t> nivel,
                              const std::optional<plumara_core::optimizar::Opciones> &opciones);

// "{stem}_comprimido.pdf" beside the source; the stem's invalid UTF-8 becomes U+FFFD.
std::string destino_comprimido(const std::string &origen);

// Compressed copies of PDF files beside them, in order; the first failure ends the work (the
// copies written before it stay).
std::vector<ArchivoComprimido> comprimir_archivos(const std::vector<std::string> &rutas,
                                                  std::optional<uint8_t> nivel);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::optimizar_ordenes
