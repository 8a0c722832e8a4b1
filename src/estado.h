#pragma once

// The application's managed state: what command handlers receive besides their arguments.

#include "motor_hilo.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plumara_app_lib {

// PDF paths waiting to be opened by the page; taken and emptied by `archivos_iniciales`.
struct ArchivosIniciales {
    std::mutex cerrojo;
    std::vector<std::string> rutas;
};

struct Estado {
    std::shared_ptr<motor_hilo::HiloMotor> motor;
    // Absent until the shell's setup hook has run.
    std::shared_ptr<ArchivosIniciales> archivos;
};

// The start instant, set once at the start of `run`.
void marcar_arranque();
// Whole milliseconds since the start instant; 0 when it was never set.
uint64_t ms_desde_arranque();

// The shell's text for a piece of managed state that is not registered yet.
std::string estado_ausente(const std::string &parametro, const std::string &orden);

} // namespace plumara_app_lib
