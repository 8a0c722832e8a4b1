#pragma once

// The page-image scheme: plumara://localhost/pagina?doc=<id>&p=<page>&esc=<scale>[&suave=0].
// Requests are read on the main thread and rendered by one engine job each.

#include "motor_hilo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace plumara_app_lib {

struct PeticionPagina {
    uint32_t doc = 0;
    uint64_t p = 0; // counted from 0
    float esc = 1;
    bool suave = true;
};

struct RespuestaPagina {
    int estado = 200;
    std::string tipo;
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::vector<uint8_t> cuerpo;
};

// A plain-text answer with that status.
RespuestaPagina respuesta_error(int estado, const std::string &texto);
RespuestaPagina respuesta_png(std::vector<uint8_t> png);

// `ruta` and `consulta` as they stand in the address. Either the request, or the answer to give
// at once: 404 "ruta desconocida", 400 "faltan doc o p".
std::variant<PeticionPagina, RespuestaPagina> leer_peticion_pagina(std::string_view ruta,
                                                                   std::string_view consulta);

// Reads the request and queues its render behind every waiting command. `responder` is called
// exactly once: at once for a bad request, else from the engine thread, or with the engine's
// failure text when its job is dropped. `soltada`, when given, says the view no longer wants the
// image: such a page is not drawn (or its drawing is abandoned between steps) and answers
// RESPUESTA_SOLTADA.
void atender_pagina(std::shared_ptr<motor_hilo::HiloMotor> motor, std::string_view ruta,
                    std::string_view consulta, std::function<void(RespuestaPagina)> responder,
                    std::function<bool()> soltada = {});

inline constexpr const char *RESPUESTA_SOLTADA = "la vista ya no pide esta página";

} // namespace plumara_app_lib
