#include "motor_hilo.h"

#include <cstdlib>
#include <pthread.h>
#include <thread>

namespace plumara_app_lib::motor_hilo {

std::shared_ptr<HiloMotor> HiloMotor::iniciar() {
    // glibc returns the free top of a heap to the system past a threshold that starts at 128 KB
    // and becomes twice the largest block it had mapped apart, once that block is freed (up to
    // 64 MB). Left at its start, the few hundred kilobytes a command uses went back when it
    // ended and the next command took them again, fault by fault: a third of a paragraph
    // listing's time. One such 1 MB block freed now starts it at 2 MB; it still grows as before
    // (page images, large files), which fixed thresholds (mallopt) would stop.
    void *volatile bloque = std::malloc(size_t{1} << 20);
    std::free(bloque);
    auto h = std::make_shared<HiloMotor>();
    h->cola_ = std::make_shared<Cola>();
    h->ranura_ = std::make_shared<RanuraFallo>();
    try {
        std::thread(bucle, h->cola_, h->ranura_).detach();
    } catch (const std::system_error &e) {
        throw Error(e.code().message());
    }
    return h;
}

void HiloMotor::bucle(std::shared_ptr<Cola> cola, std::shared_ptr<RanuraFallo> ranura) {
    pthread_setname_np(pthread_self(), "plumara-motor");
    const plumara_core::Pdfium *api = nullptr;
    try {
        api = &plumara_core::pdfium();
    } catch (const std::exception &e) {
        {
            std::lock_guard<std::mutex> l(ranura->cerrojo);
            ranura->texto = "Plumara no puede cargar el motor PDF: " + plumara_core::texto_de(e);
        }
        // Jobs still queued are dropped: their callers see a lost reply and read the slot.
        std::deque<Trabajo> restantes, imagenes;
        {
            std::lock_guard<std::mutex> l(cola->cerrojo);
            cola->cerrada = true;
            restantes.swap(cola->trabajos);
            imagenes.swap(cola->imagenes);
            cola->ordenes = 0;
        }
        return;
    }
    Motor motor(*api);
    auto correr = [&motor](Trabajo &t) {
        try {
            t(motor);
        } catch (...) {
            // A job that fails outside its own reply is a lost reply; the thread goes on.
        }
    };
    // Between the steps of a page drawn in steps: the commands that came meanwhile.
    Cola *c = cola.get();
    motor.fijar_cola([c] { return c->ordenes.load(std::memory_order_relaxed) > 0; },
                     [c, &correr] {
                         while (auto t = tomar(*c, false))
                             correr(*t);
                     });
    for (;;) {
        std::optional<Trabajo> t;
        {
            std::unique_lock<std::mutex> l(cola->cerrojo);
            cola->hay.wait(l, [&] { return !cola->trabajos.empty() || !cola->imagenes.empty(); });
        }
        if ((t = tomar(*cola, true)))
            correr(*t);
    }
}

std::optional<HiloMotor::Trabajo> HiloMotor::tomar(Cola &cola, bool imagenes) {
    std::lock_guard<std::mutex> l(cola.cerrojo);
    std::deque<Trabajo> *origen = nullptr;
    if (!cola.trabajos.empty())
        origen = &cola.trabajos;
    else if (imagenes && !cola.imagenes.empty())
        origen = &cola.imagenes;
    if (!origen)
        return std::nullopt;
    Trabajo t = std::move(origen->front());
    origen->pop_front();
    cola.ordenes = cola.trabajos.size();
    return t;
}

bool HiloMotor::poner(Trabajo t, bool imagen) {
    {
        std::lock_guard<std::mutex> l(cola_->cerrojo);
        if (cola_->cerrada)
            return false;
        (imagen ? cola_->imagenes : cola_->trabajos).push_back(std::move(t));
        cola_->ordenes = cola_->trabajos.size();
    }
    cola_->hay.notify_one();
    return true;
}

bool HiloMotor::encolar(Trabajo trabajo) {
    return poner(std::move(trabajo));
}

bool HiloMotor::encolar_imagen(Trabajo trabajo) {
    return poner(std::move(trabajo), true);
}

std::string HiloMotor::texto_sin_respuesta() {
    std::lock_guard<std::mutex> l(ranura_->cerrojo);
    return ranura_->texto.value_or("el motor no respondió (fallo interno al procesar la orden)");
}

} // namespace plumara_app_lib::motor_hilo
