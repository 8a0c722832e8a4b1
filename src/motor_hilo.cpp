#include "motor_hilo.h"

#include <pthread.h>
#include <thread>

namespace plumara_app_lib::motor_hilo {

std::shared_ptr<HiloMotor> HiloMotor::iniciar() {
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
        std::deque<Trabajo> restantes;
        {
            std::lock_guard<std::mutex> l(cola->cerrojo);
            cola->cerrada = true;
            restantes.swap(cola->trabajos);
        }
        return;
    }
    Motor motor(*api);
    for (;;) {
        Trabajo t;
        {
            std::unique_lock<std::mutex> l(cola->cerrojo);
            cola->hay.wait(l, [&] { return !cola->trabajos.empty(); });
            t = std::move(cola->trabajos.front());
            cola->trabajos.pop_front();
        }
        try {
            t(motor);
        } catch (...) {
            // A job that fails outside its own reply is a lost reply; the thread goes on.
        }
    }
}

bool HiloMotor::poner(Trabajo t) {
    {
        std::lock_guard<std::mutex> l(cola_->cerrojo);
        if (cola_->cerrada)
            return false;
        cola_->trabajos.push_back(std::move(t));
    }
    cola_->hay.notify_one();
    return true;
}

bool HiloMotor::encolar(Trabajo trabajo) {
    return poner(std::move(trabajo));
}

std::string HiloMotor::texto_sin_respuesta() {
    std::lock_guard<std::mutex> l(ranura_->cerrojo);
    return ranura_->texto.value_or("el motor no respondió (fallo interno al procesar la orden)");
}

} // namespace plumara_app_lib::motor_hilo
