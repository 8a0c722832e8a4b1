#pragma once

// Office export of an open document: DOCX, XLSX, PPTX, RTF or HTML written to a chosen path; the
// comparison of two PDF files.

#include "info_documento.h"
#include "motor/comparar.h"
#include "motor/limpiar.h"
#include "despachador.h"
#include "estado.h"
#include "motor_hilo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib::convertir {

// Analyses the document's current bytes and writes the file through a sibling temporary file, so
// a failed export never damages an existing file. The document is not changed.
void exportar_oficina(motor_hilo::Motor &m, uint32_t id, const std::string &formato,
                      const std::string &ruta, const std::optional<std::vector<uint32_t>> &paginas,
                      bool imagenes);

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

struct ResultadoLimpieza {
    comandos::InfoDocumento documento;
    std::vector<std::string> eliminado; // what was removed, in the engine's order
};
PLUMARA_REGISTRO(ResultadoLimpieza, documento, eliminado)

// The open document without the hidden information `o` chooses, as one undo step "Quitar
// información oculta" (also when nothing was there to remove).
ResultadoLimpieza quitar_oculto(motor_hilo::Motor &m, uint32_t id,
                                const plumara_core::limpiar::Opciones &o);

void registrar_convertir(Despachador &d, Estado &e);

} // namespace plumara_app_lib::convertir
