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

struct PaginaCambiada {
    uint32_t pagina = 0; // 0-based
    float ancho = 0;
    float alto = 0;
};
PLUMARA_REGISTRO(PaginaCambiada, pagina, ancho, alto)

// What a change that only resized some pages answers in place of the whole summary, which on a
// long document costs more than the change: the revision it was made on (`base`), the page count
// and the new sizes of the pages it touched; name, path and labels stay as they were.
struct InfoCambio {
    uint32_t id = 0;
    uint32_t base = 0;
    uint32_t revision = 0;
    uint32_t total = 0;
    std::vector<PaginaCambiada> cambiadas;
    bool modificado = false;
    std::optional<std::string> deshacer;
    std::optional<std::string> rehacer;
    bool protegido = false;
    bool restringido = false;
};
PLUMARA_REGISTRO(InfoCambio, id, base, revision, total, cambiadas, modificado, deshacer, rehacer,
                 protegido, restringido)

// The summary of an open document; labels are read once per revision.
InfoDocumento info(Motor &m, uint32_t id);
// `paginas` (0-based, in any order, repeats allowed) of an open document changed since revision
// `base`; their sizes come from `tamanos_pagina`.
InfoCambio info_cambio(Motor &m, uint32_t id, uint32_t base, std::vector<uint32_t> paginas);
// The summary of `d` under `id`, whether or not it is registered yet.
InfoDocumento info_de(const plumara_core::Pdfium &api, motor_hilo::Documento &d, uint32_t id);

// After a turn of `paginas` (0-based), which changes no page count: the sizes of the version
// before (`previos`, from `tamanos_pagina` before the change) stand for every page, with width and
// height exchanged where `traspuestas` (one per entry of `paginas`, from `paginas::girar`) says
// so; a page whose turn is left open is measured again.
void heredar_tamanos(const plumara_core::Pdfium &api, motor_hilo::Documento &d,
                     std::vector<FS_SIZEF> previos, const std::vector<uint32_t> &paginas,
                     const std::vector<std::optional<bool>> &traspuestas);
// Every page's size for the document's revision, measured once per revision.
const std::vector<FS_SIZEF> &tamanos_pagina(const plumara_core::Pdfium &api,
                                            motor_hilo::Documento &d);

// The page labels of the parsed document as the summary shows them: the empty list when it has
// none or they cannot be read (also for a document still protected).
std::vector<std::optional<std::string>> etiquetas_de(plumara_core::DocumentoObjetos &pdf);

// An open page of a document, or "la página {} no existe (el documento tiene {})".
plumara_core::PaginaPdfium pagina(Motor &m, uint32_t id, uint32_t indice);

} // namespace plumara_app_lib::comandos
