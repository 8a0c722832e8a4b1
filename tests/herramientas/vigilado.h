#pragma once

// plumara-ordenes run under watch: each command gets a time limit and a resident-memory limit;
// going past either kills the driver. Used by the hostile-file tests and the mutation campaign.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vigilado {

struct Limites {
    double segundos = 30;                     // per command
    uint64_t residente_kib = 2ull << 20;      // 2 GiB resident
    uint64_t direcciones_bytes = 16ull << 30; // RLIMIT_AS of the driver: a last safety net
};

struct Respuesta {
    std::optional<std::string> linea; // nothing: the driver ended, or was killed
    bool tiempo = false;              // killed: over the time limit
    bool memoria = false;             // killed: over the memory limit
    double segundos = 0;
    uint64_t pico_kib = 0; // highest resident size seen while the command ran
};

class Conductor {
public:
    Conductor(std::vector<std::string> argumentos, Limites limites);
    ~Conductor();
    Conductor(const Conductor &) = delete;
    Conductor &operator=(const Conductor &) = delete;

    Respuesta pedir(const std::string &linea);
    bool vivo() const { return pid_ > 0; }
    // Starts the driver again after it ended.
    void reiniciar();
    // VmHWM of the running driver, in KiB.
    uint64_t pico_total_kib() const;
    // Exit status of the last driver that ended (128 + signal), or -1.
    int ultimo_estado() const { return estado_; }

private:
    void arrancar();
    void parar(bool matar);

    std::vector<std::string> argumentos_;
    Limites limites_;
    pid_t pid_ = -1;
    int entrada_ = -1, salida_ = -1;
    std::string pendiente_;
    int estado_ = -1;
};

// The outermost layer of an error text (before the first ": ") reads as English.
bool parece_ingles(const std::string &texto);

// `qpdf --check` exit status of a file (0 clean, 3 warnings, 2 errors), killed after `segundos`
// (then -1).
int qpdf_check(const std::string &ruta, double segundos = 60);

// Exit status of qpdf run with `argumentos`, killed after `segundos` (then -1).
int qpdf(const std::vector<std::string> &argumentos, double segundos = 60);

// qpdf --check statuses ordered from best to worst: 0, 3, 2, anything else.
int gravedad_check(int estado);

} // namespace vigilado
