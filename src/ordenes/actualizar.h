#pragma once

// Application updates: the check against the update feed, the pending update and its
// installation, through the update plug-in of src/actualizar.

#include "actualizar/complemento.h"
#include "despachador.h"
#include "estado.h"
#include "motor/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace plumara_app_lib::actualizar_ordenes {

using plumara_actualizar::Actualizacion;
using plumara_actualizar::Version;

// The running release, fixed by the build.
extern const char *const VERSION_ACTUAL;
extern const uint32_t BUILD_ACTUAL;

// What the page is told about a release found.
struct InfoActualizacion {
    bool tienda = false;
    std::string version;
    std::string build;
    std::optional<std::string> notas;
    std::string actual;
    std::string build_actual;
};
PLUMARA_REGISTRO(InfoActualizacion, tienda, version, build, notas, actual, build_actual)

// The payload of "actualizacion-progreso".
struct Progreso {
    uint64_t descargado = 0;
    std::optional<uint64_t> total;
};
PLUMARA_REGISTRO(Progreso, descargado, total)

// Whether `ofrecida` is newer: by major, minor and patch number; when they are equal, by its build
// metadata read as a 32-bit number against the running build.
bool es_nueva(const Version &actual, const Version &ofrecida, std::optional<uint32_t> build_actual);
InfoActualizacion info(const Actualizacion &a);
// The plug-in's updater for the configuration, with `es_nueva` and a 30-second time-out; throws
// the plug-in's own text.
plumara_actualizar::Actualizador actualizador(const plumara_actualizar::Configuracion &c);

// actualizacion_buscar, actualizacion_instalar.
void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::actualizar_ordenes
