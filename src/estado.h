#pragma once

// The application's managed state: what command handlers receive besides their arguments.

#include "actualizar/complemento.h"
#include "motor/json.h"
#include "motor_hilo.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib {

// PDF paths waiting to be opened by the page; taken and emptied by `archivos_iniciales`.
struct ArchivosIniciales {
    std::mutex cerrojo;
    std::vector<std::string> rutas;
};

namespace actualizar_ordenes {
// The update found by the last check, taken out by the installation.
struct Pendiente {
    std::mutex cerrojo;
    std::optional<plumara_actualizar::Actualizacion> actualizacion;
};
} // namespace actualizar_ordenes

struct Estado {
    std::shared_ptr<actualizar_ordenes::Pendiente> pendiente =
        std::make_shared<actualizar_ordenes::Pendiente>();
    std::shared_ptr<motor_hilo::HiloMotor> motor;
    // Absent until the shell's setup hook has run.
    std::shared_ptr<ArchivosIniciales> archivos;
    // Sends an event to the page; absent without a window.
    std::function<void(const std::string &nombre, const plumara_core::Json &datos)> emitir;
    // Replaces the process with the program at `programa`, given the original arguments; answers
    // only when that fails, with the reason. Absent without a window.
    std::function<std::string(const std::string &programa)> reiniciar;
    // The running program's path as it was at start-up; empty: /proc/self/exe now.
    std::string programa;
};

// The start instant, set once at the start of `run`.
void marcar_arranque();
// Whole milliseconds since the start instant; 0 when it was never set.
uint64_t ms_desde_arranque();

// The shell's text for a piece of managed state that is not registered yet.
std::string estado_ausente(const std::string &parametro, const std::string &orden);

} // namespace plumara_app_lib
