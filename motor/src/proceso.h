#pragma once

// Outside programs run with an argument vector (never a shell), their output collected with caps
// and the run bounded in time.

#include "motor/error.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plumara_core::proceso {

// The program could not be started: "no se pudo ejecutar «programa»" over the system's error.
class NoArranca : public Error {
public:
    NoArranca(const std::string &programa, std::string causa);
    const std::string &causa() const { return causa_; }

private:
    std::string causa_;
};

struct Orden {
    // A path; a bare name is not looked up (see buscar_en_path).
    std::string programa;
    // Without argv[0]: the program's path is passed as it.
    std::vector<std::string> argumentos;
    // Added to (or replacing in) the inherited environment.
    std::vector<std::pair<std::string, std::string>> entorno;
    // The program is killed when it runs longer; zero means no limit.
    std::chrono::milliseconds limite{0};
    // Standard output beyond this kills the program and fails the run.
    size_t max_salida = 64u << 20;
    // Only the last bytes of standard error are kept.
    size_t max_errores = 64u << 10;
};

struct Resultado {
    // The exit status, or 128 + the signal that ended it.
    int estado = 0;
    std::string salida;
    // The tail of standard error (at most `max_errores` bytes).
    std::string errores;
};

// Runs the program with no standard input and waits for it. Both output pipes are read together,
// so a program that fills one of them never stalls. Throws NoArranca when it cannot be started,
// and fails when it runs past its limit or writes more than its cap (it is killed then).
Resultado ejecutar(const Orden &orden);

// A program started and not yet waited for, so that several run at once. Its time limit counts from
// its start. Leaving it unfinished (destroyed, an error) kills and reaps it.
class EnCurso {
public:
    // Throws NoArranca when it cannot be started.
    explicit EnCurso(const Orden &orden);
    ~EnCurso();
    EnCurso(const EnCurso &) = delete;
    EnCurso &operator=(const EnCurso &) = delete;

    // Reads what the program has written so far without blocking; true once it has ended, its
    // output is read and it is reaped. Fails (and kills it) past its limit or its output cap.
    bool avanzar();
    // The outcome once `avanzar` said true.
    Resultado resultado() &&;
    // Kills and reaps the program now; nothing to do when it has ended.
    void matar();

    // Blocks until one of them has something to read or has ended, or `espera` passes.
    static void esperar(std::span<EnCurso *const> procesos, std::chrono::milliseconds espera);

private:
    struct Estado;
    std::unique_ptr<Estado> e_;
};

// The first absolute folder of PATH holding a regular executable file called `nombre`. Empty and
// relative entries are skipped: they would run a program from the working folder.
std::optional<std::filesystem::path> buscar_en_path(std::string_view nombre);

} // namespace plumara_core::proceso
