#pragma once

// The engine thread: the only thread that touches PDFium or an open document. Other threads send
// it jobs through `HiloMotor`.

#include "motor/error.h"
#include "motor_documentos.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plumara_app_lib::motor_hilo {

// The failure slot: written once by the engine thread when PDFium cannot be loaded.
struct RanuraFallo {
    std::mutex cerrojo;
    std::optional<std::string> texto;
};

class HiloMotor {
public:
    using Trabajo = std::function<void(Motor &)>;

    // Starts the thread "plumara-motor", which loads PDFium and then runs jobs in arrival order.
    // Throws when the thread cannot be created.
    static std::shared_ptr<HiloMotor> iniciar();

    // Runs `f(Motor&)` on the engine thread and waits for its result on the calling thread, which
    // must not be the main loop's. The job's exception is rethrown here as it was thrown.
    template <class F> auto ejecutar(F f) -> std::invoke_result_t<F, Motor &>;

    // Queues a job without waiting; false (the job dropped unrun) when the engine has stopped.
    bool encolar(Trabajo trabajo);
    // Queues a page image: it runs after every command waiting, and a page drawn in steps lets
    // the commands that arrive meanwhile run between its steps.
    bool encolar_imagen(Trabajo trabajo);

    // The text a lost reply answers: the failure slot's, or the generic one.
    std::string texto_sin_respuesta();

    HiloMotor() = default;
    HiloMotor(const HiloMotor &) = delete;
    HiloMotor &operator=(const HiloMotor &) = delete;

private:
    struct Cola {
        std::mutex cerrojo;
        std::condition_variable hay;
        std::deque<Trabajo> trabajos; // commands, before any page image
        std::deque<Trabajo> imagenes;
        std::atomic<size_t> ordenes{0}; // trabajos.size(), read without the lock
        bool cerrada = false;
    };
    bool poner(Trabajo t, bool imagen = false);
    // The next command, or nothing; with `imagenes` a page image when no command waits.
    static std::optional<Trabajo> tomar(Cola &cola, bool imagenes);
    static void bucle(std::shared_ptr<Cola> cola, std::shared_ptr<RanuraFallo> ranura);

    std::shared_ptr<Cola> cola_;
    std::shared_ptr<RanuraFallo> ranura_;
};

template <class F> auto HiloMotor::ejecutar(F f) -> std::invoke_result_t<F, Motor &> {
    using T = std::invoke_result_t<F, Motor &>;
    auto promesa = std::make_shared<std::promise<T>>();
    auto futuro = promesa->get_future();
    // Only the job holds the promise, so a job that dies unanswered breaks it.
    bool puesto = poner([promesa = std::move(promesa), f = std::move(f)](Motor &m) mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                f(m);
                promesa->set_value();
            } else {
                promesa->set_value(f(m));
            }
        } catch (const std::exception &) {
            promesa->set_exception(std::current_exception());
        } catch (...) {
            // A fault: the promise dies unanswered and the caller reports a lost reply.
        }
    });
    if (!puesto)
        throw Error("el hilo del motor se ha detenido");
    try {
        return futuro.get();
    } catch (const std::future_error &) {
        throw Error(texto_sin_respuesta());
    }
}

} // namespace plumara_app_lib::motor_hilo
