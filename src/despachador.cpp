/*
 * Finds a command by name and runs it in one of three ways: at once on the calling thread, as a
 * job queued on the engine thread, or on a pool of at most four detached workers. Arguments given
 * as text are parsed first, noting repeated keys, and handler failures are turned into error
 * replies. The table and the engine pointer have no lock, so commands must be registered and the
 * engine connected before other threads invoke. The event emitter is separate, process-wide state
 * under its own mutex.
 */
#include "despachador.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <pthread.h>
#include <set>
#include <thread>

namespace plumara_app_lib {

namespace {

// Runs a handler; any failure becomes the reply's text, so nothing escapes a thread.
template <class F> Respuesta atender(F &&f) {
    try {
        // The dump belongs inside the try because it can throw as well, for example on a string
        // that is not valid UTF-8.
        return {true, f().dump()};
    } catch (const std::exception &e) {
        return {false, plumara_core::texto_de(e)};
    } catch (...) {
        return {false, "error interno desconocido"};
    }
}

// The reply of a queued engine job. A job dropped without running (the engine has stopped) is
// answered when the last copy of it goes.
struct Contestacion {
    Responder responder;
    // Held so that the destructor can still ask for its text after the dispatcher has gone.
    std::shared_ptr<motor_hilo::HiloMotor> motor;
    // Whoever exchanges it first sends the reply, so contestar and the destructor together call
    // the responder once.
    std::atomic<bool> hecho{false};

    void contestar(Respuesta r) {
        if (!hecho.exchange(true))
            responder(std::move(r));
    }
    ~Contestacion() {
        if (!hecho.exchange(true))
            responder({false, motor->texto_sin_respuesta()});
    }
};

std::mutex EMISOR_CERROJO;
Emisor EMISOR;

} // namespace

// A fixed number of workers on one queue; they end once the dispatcher is gone and the queue is
// empty, so they never touch a dispatcher that no longer exists.
struct Despachador::Piscina {
    static constexpr unsigned TRABAJADORES = 4;
    std::mutex cerrojo;
    std::condition_variable hay;
    std::deque<std::function<void()>> tareas;
    // Workers started so far, not those busy. It goes down only when a thread fails to start.
    unsigned vivos = 0;
    bool cerrada = false;

    // The worker owns a share of the pool, so the queue and mutex outlive the dispatcher even
    // though the thread is detached.
    static void trabajar(std::shared_ptr<Piscina> p) {
        pthread_setname_np(pthread_self(), "plumara-pool");
        for (;;) {
            std::function<void()> t;
            {
                std::unique_lock<std::mutex> l(p->cerrojo);
                // The condition is tested before sleeping and after each wake-up, so a task queued
                // while no worker was waiting is not missed.
                p->hay.wait(l, [&] { return p->cerrada || !p->tareas.empty(); });
                // An empty queue here means the pool is closed. Tasks still queued at closing are
                // run first.
                if (p->tareas.empty())
                    return;
                t = std::move(p->tareas.front());
                p->tareas.pop_front();
            }
            // Run without the lock, so a slow task does not stop others from being queued or
            // taken.
            t(); // never throws: the task answers its own failures
        }
    }

    // A worker starts with each of the first TRABAJADORES tasks.
    static void poner(const std::shared_ptr<Piscina> &p, std::function<void()> t) {
        bool nuevo = false;
        {
            std::lock_guard<std::mutex> l(p->cerrojo);
            p->tareas.push_back(std::move(t));
            // The worker is counted under the lock before its thread starts, so simultaneous
            // callers cannot go past the limit.
            if (p->vivos < TRABAJADORES) {
                ++p->vivos;
                nuevo = true;
            }
        }
        if (nuevo) {
            try {
                std::thread(trabajar, p).detach();
            } catch (const std::system_error &) {
                std::lock_guard<std::mutex> l(p->cerrojo);
                --p->vivos;
                if (p->vivos == 0)
                    throw;
            }
        }
        p->hay.notify_one();
    }
};

Argumentos::Argumentos(std::string orden, Json args, std::map<std::string, std::string> duplicados)
    : orden_(std::move(orden)), args_(std::move(args)), duplicados_(std::move(duplicados)) {}

void Argumentos::comprobar_duplicados(const std::string &clave) const {
    // Checked when the argument is read, so a repeated key inside an argument the command never
    // reads does not make it fail.
    if (auto d = duplicados_.find(clave); d != duplicados_.end())
        throw forma(clave, Error(formatear("duplicate field `{}`", d->second)));
}

Error Argumentos::falta(const std::string &clave) const {
    return Error(formatear("invalid args `{}` for command `{}`: command {} missing required key {}",
                           clave, orden_, orden_, clave));
}

Error Argumentos::forma(const std::string &clave, const Error &e) const {
    return Error(formatear("invalid args `{}` for command `{}`: {}", clave, orden_, e.texto()));
}

Despachador::Despachador() : piscina_(std::make_shared<Piscina>()) {}

Despachador::~Despachador() {
    {
        // The flag is set under the mutex so that a worker between testing the condition and going
        // to sleep cannot miss the notification. The destructor does not wait for the workers.
        std::lock_guard<std::mutex> l(piscina_->cerrojo);
        piscina_->cerrada = true;
    }
    piscina_->hay.notify_all();
}

void Despachador::registrar(const std::string &nombre, Entrada e) {
    // emplace does not replace an existing entry, so a second registration of a name throws and
    // the first stays in place.
    if (!tabla_.emplace(nombre, std::move(e)).second)
        throw std::logic_error("orden registrada dos veces: " + nombre);
}

void Despachador::sincrono(const std::string &nombre, Manejador f) {
    registrar(nombre, {Tipo::Sincrono, std::move(f), {}});
}

void Despachador::motor(const std::string &nombre, LectorTrabajo f) {
    // The job's value is dumped on the engine thread, inside the job's own error handling.
    motor_texto(nombre, [f = std::move(f)](const Argumentos &a) -> TrabajoTexto {
        // f(a) runs while the job is being built, on the calling thread, so its argument errors
        // reach en_motor before anything is queued.
        return [t = f(a)](motor_hilo::Motor &m) { return t(m).dump(); };
    });
}

void Despachador::motor_texto(const std::string &nombre, LectorTrabajoTexto f) {
    registrar(nombre, {Tipo::Motor, {}, std::move(f)});
}

void Despachador::pool(const std::string &nombre, Manejador f) {
    registrar(nombre, {Tipo::Pool, std::move(f), {}});
}

namespace {

// Parses the arguments' text, noting for each argument the first key given twice in an object
// inside its value. A key given twice among the arguments themselves is not refused: the last
// one counts, as for any argument read by key.
Json leer_args(const std::string &texto, std::map<std::string, std::string> &duplicados) {
    // One set of keys per object currently open, innermost last, so the same key in two different
    // objects is no repeat.
    std::vector<std::set<std::string>> abiertos;
    std::string argumento;
    auto nota = [&](int profundidad, Json::parse_event_t evento, Json &valor) {
        switch (evento) {
        case Json::parse_event_t::object_start:
            abiertos.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            if (!abiertos.empty())
                abiertos.pop_back();
            break;
        case Json::parse_event_t::key:
            if (abiertos.empty() || !valor.is_string())
                break;
            // Depth 1 is a key of the outermost object, that is, an argument's name. In
            // {"x":{"k":1,"k":2}} the name x is remembered, the second k fails to insert, and x is
            // noted with k. emplace keeps the first repeat found for each argument.
            if (profundidad == 1)
                argumento = valor.get<std::string>();
            else if (!abiertos.back().insert(valor.get<std::string>()).second)
                duplicados.emplace(argumento, valor.get<std::string>());
            break;
        default:
            break;
        }
        // Returning true keeps the value; the callback only observes.
        return true;
    };
    return Json::parse(texto, nota);
}

} // namespace

bool Despachador::invocar(const std::string &orden, const std::string &args_json,
                          Responder responder) const {
    // Unknown names are turned away before parsing, and the responder is not called: the false
    // result leaves the answer to the caller.
    if (!conoce(orden))
        return false;
    Json args;
    std::map<std::string, std::string> duplicados;
    try {
        args = args_json.empty() ? Json::object() : leer_args(args_json, duplicados);
    } catch (const std::exception &e) {
        responder({false, formatear("invalid args for command `{}`: {}", orden, e.what())});
        return true;
    }
    // When the outermost value is not an object, the notes belong to no argument, and any required
    // read fails as a missing key.
    if (!args.is_object())
        duplicados.clear();
    return invocar(Argumentos(orden, std::move(args), std::move(duplicados)), std::move(responder));
}

void Despachador::en_motor(const LectorTrabajoTexto &f, Argumentos a, Responder responder) const {
    TrabajoTexto trabajo;
    try {
        trabajo = f(a);
    } catch (const std::exception &e) {
        return responder({false, plumara_core::texto_de(e)});
    }
    if (!motor_)
        return responder({false, "el hilo del motor se ha detenido"});
    // The job and this function share one Contestacion, so its destructor can answer only after
    // both have let go.
    auto c = std::make_shared<Contestacion>();
    c->responder = std::move(responder);
    c->motor = motor_;
    bool puesto = motor_->encolar([c, trabajo = std::move(trabajo)](motor_hilo::Motor &m) {
        Respuesta r;
        try {
            r = {true, trabajo(m)};
        } catch (const std::exception &e) {
            r = {false, plumara_core::texto_de(e)};
        } catch (...) {
            // A fault: answered as a lost reply, as a waiting caller would see it.
            r = {false, c->motor->texto_sin_respuesta()};
        }
        c->contestar(std::move(r));
    });
    // `c` is still held here, so a refused job has not yet been answered by the destructor and
    // this text is the one sent.
    if (!puesto)
        c->contestar({false, "el hilo del motor se ha detenido"});
}

bool Despachador::invocar(const std::string &orden, Json args, Responder responder) const {
    return invocar(Argumentos(orden, std::move(args)), std::move(responder));
}

bool Despachador::invocar(Argumentos a, Responder responder) const {
    auto it = tabla_.find(a.orden());
    if (it == tabla_.end())
        return false;
    const Entrada &e = it->second;
    switch (e.tipo) {
    case Tipo::Sincrono:
        // The responder is called before invocar returns.
        responder(atender([&] { return e.f(a); }));
        break;
    case Tipo::Motor:
        en_motor(e.trabajo, std::move(a), std::move(responder));
        break;
    case Tipo::Pool:
        try {
            // The task carries its own copy of the handler and the arguments, since it may run
            // after the dispatcher and its table are gone.
            Piscina::poner(piscina_, [f = e.f, a = std::move(a), responder]() {
                responder(atender([&] { return f(a); }));
            });
        } catch (const std::exception &ex) {
            responder({false, formatear("no se pudo iniciar la orden: {}", ex.what())});
        }
        break;
    }
    return true;
}

std::vector<std::string> Despachador::nombres() const {
    std::vector<std::string> r;
    // The table is a sorted map, so the names come out in order.
    for (const auto &[n, e] : tabla_)
        r.push_back(n);
    return r;
}

std::string orden_desconocida(const std::string &orden) {
    return formatear("Command {} not found", orden);
}

void fijar_emisor(Emisor emisor) {
    std::lock_guard<std::mutex> l(EMISOR_CERROJO);
    EMISOR = std::move(emisor);
}

void emitir(const std::string &nombre, const Json &datos) {
    Emisor e;
    {
        std::lock_guard<std::mutex> l(EMISOR_CERROJO);
        // Copied under the lock and called outside it, so an emitter may itself call emitir or
        // fijar_emisor without a deadlock. A call already under way can still reach an emitter
        // that has just been replaced.
        e = EMISOR;
    }
    if (e)
        e(nombre, datos);
}

} // namespace plumara_app_lib
