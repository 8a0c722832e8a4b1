#pragma once

// The engine thread: the only thread that touches PDFium or an open document. Other threads send
// it jobs through `HiloMotor`.

#include "error.h"
#include "pdfium.h"
#include "seguridad.h"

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

using plumara_core::Error;
using Bytes = std::vector<uint8_t>;
using BytesCompartidos = std::shared_ptr<const Bytes>;

// What a change touches, for the permission check.
enum class Cambio : uint8_t { Paginas = 0, Formularios = 1, Comentarios = 2, Otros = 3 };

// The protection kept with an open document while it is decrypted in memory; saving applies it.
struct Proteccion {
    std::optional<std::string> apertura;            // opening password, when known
    std::optional<std::string> permisos_contrasena; // permissions password, once given
    std::optional<std::string> metodo;
    plumara_core::seguridad::Permisos permisos;
};

struct Paso {
    BytesCompartidos bytes;
    std::string descripcion;
};

struct Documento {
    // Declared before `pdf`, which reads from it: the buffer must outlive the PDFium document.
    BytesCompartidos bytes; // always unencrypted
    plumara_core::DocumentoPdfium pdf;
    std::string nombre;
    std::optional<std::filesystem::path> ruta;
    std::optional<Bytes> originales; // the protected bytes on disk, for a protected document
    std::optional<Proteccion> proteccion;
    std::vector<Paso> pila_deshacer; // newest last
    std::vector<Paso> pila_rehacer;
    uint32_t revision = 1;
    bool modificado = false;
    // Page labels valid for the revision stored with them.
    std::mutex etiquetas_cerrojo;
    std::optional<std::pair<uint32_t, std::vector<std::optional<std::string>>>> etiquetas;

    Documento(BytesCompartidos b, plumara_core::DocumentoPdfium d)
        : bytes(std::move(b)), pdf(std::move(d)) {}
};

inline constexpr size_t MAX_DESHACER = 50;

class Motor {
public:
    explicit Motor(const plumara_core::Pdfium &api) : api_(&api) {}
    const plumara_core::Pdfium &api() const { return *api_; }

    // "no hay ningún documento abierto con id {}" when it is not open.
    Documento &doc(uint32_t id);
    Documento *buscar(uint32_t id);

    // Opens the bytes in PDFium (no password) and registers them; throws PDFium's refusal.
    uint32_t registrar(Bytes bytes, std::optional<std::filesystem::path> ruta, std::string nombre,
                       std::optional<Proteccion> proteccion = std::nullopt,
                       std::optional<Bytes> originales = std::nullopt);
    // Closing an id that is not open does nothing.
    void cerrar(uint32_t id);

    // Replaces the document's bytes as one undo step.
    void aplicar_como(uint32_t id, Bytes nuevos, const std::string &descripcion, Cambio clase);
    // Undo (true) or redo (false); the description of the step taken, or nothing.
    std::optional<std::string> viajar(uint32_t id, bool deshacer);
    // "PERMISOS" when the document's permissions forbid this kind of change.
    void comprobar(uint32_t id, Cambio clase);

private:
    const plumara_core::Pdfium *api_;
    std::unordered_map<uint32_t, std::unique_ptr<Documento>> documentos_;
    uint32_t siguiente_ = 1;
};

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

    // The text a lost reply answers: the failure slot's, or the generic one.
    std::string texto_sin_respuesta();

    HiloMotor() = default;
    HiloMotor(const HiloMotor &) = delete;
    HiloMotor &operator=(const HiloMotor &) = delete;

private:
    struct Cola {
        std::mutex cerrojo;
        std::condition_variable hay;
        std::deque<Trabajo> trabajos;
        bool cerrada = false;
    };
    bool poner(Trabajo t);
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
