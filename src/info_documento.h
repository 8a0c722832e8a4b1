#pragma once

// The document summary every command answers, and the page lookup of engine jobs.

#include "motor/json.h"
#include "motor/pdfium.h"
#include "motor/plumara_core.h"
#include "motor_documentos.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib::comandos {

using motor_hilo::Motor;

struct InfoPagina {
    float ancho = 0; // points, of the page as displayed
    float alto = 0;
    std::optional<std::string> etiqueta;
};
PLUMARA_REGISTRO(InfoPagina, ancho, alto, etiqueta)

struct InfoDocumento {
    uint32_t id = 0;
    std::string nombre;
    std::optional<std::string> ruta;
    std::vector<InfoPagina> paginas;
    uint32_t revision = 0;
    bool modificado = false;
    std::optional<std::string> deshacer;
    std::optional<std::string> rehacer;
    bool protegido = false;
    bool restringido = false;
};
PLUMARA_REGISTRO(InfoDocumento, id, nombre, ruta, paginas, revision, modificado, deshacer, rehacer,
                 protegido, restringido)

// The summary of an open document; labels are read once per revision.
InfoDocumento info(Motor &m, uint32_t id);
// The summary of `d` under `id`, whether or not it is registered yet.
InfoDocumento info_de(const plumara_core::Pdfium &api, motor_hilo::Documento &d, uint32_t id);

// After a change that touched only `paginas` (0-based) and no page count: the sizes of the
// version before (`previos`, from `tamanos_pagina` before the change) stand for the others, and
// only those pages are measured again.
void heredar_tamanos(const plumara_core::Pdfium &api, motor_hilo::Documento &d,
                     std::vector<FS_SIZEF> previos, const std::vector<uint32_t> &paginas);
// Every page's size for the document's revision, measured once per revision.
const std::vector<FS_SIZEF> &tamanos_pagina(const plumara_core::Pdfium &api,
                                            motor_hilo::Documento &d);

// The page labels of the parsed document as the summary shows them: the empty list when it has
// none or they cannot be read (also for a document still protected).
std::vector<std::optional<std::string>> etiquetas_de(plumara_core::DocumentoObjetos &pdf);

// An open page of a document, or "la página {} no existe (el documento tiene {})".
plumara_core::PaginaPdfium pagina(Motor &m, uint32_t id, uint32_t indice);

} // namespace plumara_app_lib::comandos
