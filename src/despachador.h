#pragma once

// The one table of named commands. A command reads its arguments from a JSON object by key and
// answers a JSON value or an error text. Each command file registers its own commands with
// `registrar_<area>(Despachador&, Estado&)`.

#include "motor/json.h"
#include "motor_hilo.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib {

using plumara_core::a_json;
using plumara_core::Error;
using plumara_core::formatear;
using plumara_core::Json;

// ok: `cuerpo` is the value's JSON text; otherwise `cuerpo` is the error text.
struct Respuesta {
    bool ok = false;
    std::string cuerpo;
};
// Called exactly once, from any thread.
using Responder = std::function<void(Respuesta)>;

// The arguments of one invocation. Missing keys and wrong shapes fail with the dispatcher's own
// texts, which name the key and the command.
class Argumentos {
public:
    // `duplicados`: for an argument whose value holds an object with a key given twice, that key
    // (the parsed tree keeps only the last one, so the reader of the text reports it).
    Argumentos(std::string orden, Json args, std::map<std::string, std::string> duplicados = {});

    template <class T> T leer(const std::string &clave) const {
        auto it = args_.is_object() ? args_.find(clave) : args_.end();
        if (it == args_.end())
            throw falta(clave);
        comprobar_duplicados(clave);
        try {
            return plumara_core::leer_json<T>(*it);
        } catch (const Error &e) {
            throw forma(clave, e);
        }
    }

    // Absent when the key is missing or null.
    template <class T> std::optional<T> opcional(const std::string &clave) const {
        auto it = args_.is_object() ? args_.find(clave) : args_.end();
        if (it == args_.end() || it->is_null())
            return std::nullopt;
        comprobar_duplicados(clave);
        try {
            return plumara_core::leer_json<T>(*it);
        } catch (const Error &e) {
            throw forma(clave, e);
        }
    }

    const std::string &orden() const { return orden_; }
    const Json &json() const { return args_; }

private:
    Error falta(const std::string &clave) const;
    Error forma(const std::string &clave, const Error &e) const;
    void comprobar_duplicados(const std::string &clave) const;
    std::string orden_;
    Json args_;
    std::map<std::string, std::string> duplicados_;
};

class Despachador {
public:
    using Manejador = std::function<Json(const Argumentos &)>;
    using Trabajo = std::function<Json(motor_hilo::Motor &)>;
    // Reads the arguments and answers the job to run on the engine thread.
    using LectorTrabajo = std::function<Trabajo(const Argumentos &)>;
    // A job that answers the JSON text of its value, already written.
    using TrabajoTexto = std::function<std::string(motor_hilo::Motor &)>;
    using LectorTrabajoTexto = std::function<TrabajoTexto(const Argumentos &)>;

    Despachador();
    ~Despachador();
    Despachador(const Despachador &) = delete;
    Despachador &operator=(const Despachador &) = delete;

    // The engine that `motor` commands queue their jobs on; until it is set they answer
    // "el hilo del motor se ha detenido".
    void conectar_motor(std::shared_ptr<motor_hilo::HiloMotor> motor) { motor_ = std::move(motor); }
    const std::shared_ptr<motor_hilo::HiloMotor> &hilo_motor() const { return motor_; }

    // Answered on the thread that delivers the invocation; must not wait for the engine.
    void sincrono(const std::string &nombre, Manejador f);
    // Engine work: `f` reads the arguments on the delivering thread and answers the job, which is
    // queued on the engine thread and answered from there. No thread waits for it.
    void motor(const std::string &nombre, LectorTrabajo f);
    // As `motor`, for a job that writes its reply's JSON text itself (a large reply, cheaper
    // written directly than built as a tree and dumped). The text goes out as it is.
    void motor_texto(const std::string &nombre, LectorTrabajoTexto f);
    // Work without the engine (outside programs, the network), on a small bounded pool of
    // workers. Such a handler may wait for the engine with `hilo_motor()->ejecutar(...)`.
    void pool(const std::string &nombre, Manejador f);

    // False when the name is unknown: the caller answers "Command {} not found".
    bool invocar(const std::string &orden, const std::string &args_json, Responder responder) const;
    bool invocar(const std::string &orden, Json args, Responder responder) const;

    bool conoce(const std::string &nombre) const { return tabla_.count(nombre) > 0; }
    std::vector<std::string> nombres() const;

private:
    enum class Tipo { Sincrono, Motor, Pool };
    struct Entrada {
        Tipo tipo;
        Manejador f;
        LectorTrabajoTexto trabajo;
    };
    struct Piscina;
    void registrar(const std::string &nombre, Entrada e);
    void en_motor(const LectorTrabajoTexto &f, Argumentos a, Responder responder) const;
    bool invocar(Argumentos a, Responder responder) const;
    std::map<std::string, Entrada> tabla_;
    std::shared_ptr<motor_hilo::HiloMotor> motor_;
    std::shared_ptr<Piscina> piscina_;
};

// Events to the page: the shell's emitter (the page listens by name), set once at start-up;
// callable from any thread, and a no-op while no emitter is set. Long work reports its progress
// this way, with the event name and payload its feature defines.
using Emisor = std::function<void(const std::string &nombre, const Json &datos)>;
void fijar_emisor(Emisor emisor);
void emitir(const std::string &nombre, const Json &datos);

// The text of the unknown-command answer.
std::string orden_desconocida(const std::string &orden);

} // namespace plumara_app_lib
