#pragma once

// The real dispatcher and engine, in this process, answering one command at a time.

#include "despachador.h"
#include "estado.h"
#include "registro.h"

#include <future>
#include <memory>
#include <string>

namespace prueba {

class EnProceso {
public:
    EnProceso() {
        estado_.motor = plumara_app_lib::motor_hilo::HiloMotor::iniciar();
        estado_.archivos = std::make_shared<plumara_app_lib::ArchivosIniciales>();
        plumara_app_lib::registrar_todas(despachador_, estado_);
    }

    // Waits for the command's answer into `r`; false, without waiting, when there is no such
    // command.
    bool invocar(const std::string &orden, plumara_app_lib::Json args,
                 plumara_app_lib::Respuesta &r) {
        std::promise<plumara_app_lib::Respuesta> p;
        auto f = p.get_future();
        if (!despachador_.invocar(orden, std::move(args),
                                  [&](plumara_app_lib::Respuesta r) { p.set_value(std::move(r)); }))
            return false;
        r = f.get();
        return true;
    }

    plumara_app_lib::motor_hilo::HiloMotor &motor() { return *estado_.motor; }

private:
    plumara_app_lib::Estado estado_;
    plumara_app_lib::Despachador despachador_;
};

} // namespace prueba
