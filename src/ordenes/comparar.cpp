#include "ordenes/comparar.h"

#include "motor/archivos.h"

#include <filesystem>

namespace plumara_app_lib::comparar_ordenes {

namespace fs = std::filesystem;

std::string tallo(const std::string &ruta) {
    const fs::path nombre = fs::path(ruta).filename();
    if (nombre.empty() || nombre == "." || nombre == "..")
        return {};
    return nombre.stem().string();
}

ResultadoComparacion comparar_archivos(motor_hilo::Motor &m, const std::string &antes,
                                       const std::string &despues, bool solo_texto, bool anotar) {
    namespace cmp = plumara_core::comparar;
    // archivos::leer answers "no se pudo leer {ruta}: …" itself; the older file is read first.
    const auto va = plumara_core::archivos::leer(antes);
    const auto vd = plumara_core::archivos::leer(despues);
    ResultadoComparacion r{cmp::comparar(m.api(), va, vd, solo_texto), std::nullopt, std::nullopt};
    if (!anotar)
        return r;
    auto [copia_antes, copia_despues] = cmp::informe_anotado(m.api(), va, vd, r.resultado);
    const uint32_t ia =
        m.registrar(std::move(copia_antes), std::nullopt, tallo(antes) + " (antes, comparado).pdf");
    const uint32_t id = m.registrar(std::move(copia_despues), std::nullopt,
                                    tallo(despues) + " (después, comparado).pdf");
    r.antes = comandos::info(m, ia);
    r.despues = comandos::info(m, id);
    return r;
}

void registrar(Despachador &d, Estado &) {
    d.motor("comparar_archivos", [](const Argumentos &a) {
        auto antes = a.leer<std::string>("antes");
        auto despues = a.leer<std::string>("despues");
        auto solo_texto = a.leer<bool>("soloTexto");
        auto anotar = a.leer<bool>("anotar");
        return [=](motor_hilo::Motor &m) {
            return Json(comparar_archivos(m, antes, despues, solo_texto, anotar));
        };
    });
}

} // namespace plumara_app_lib::comparar_ordenes
