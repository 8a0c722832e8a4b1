/*
 * Reports the hidden information in an open document, or strips it and puts the cleaned bytes back
 * as an undoable edit; each command reads its arguments first and returns a closure for the engine
 * to run.
 */
#include "ordenes/limpiar.h"

namespace plumara_app_lib::limpiar_ordenes {

ResultadoLimpieza quitar_oculto(motor_hilo::Motor &m, uint32_t id,
                                const plumara_core::limpiar::Opciones &o) {
    // Precedes the cleaning, so a refusal thrown here ends the command before any work is done on
    // the bytes.
    m.comprobar(id, motor_hilo::Cambio::Otros);
    auto bytes = m.doc(id).bytes;
    auto [nuevos, eliminado] = plumara_core::limpiar::limpiar(*bytes, o);
    m.aplicar_como(id, std::move(nuevos), "Quitar información oculta", motor_hilo::Cambio::Otros);
    return {comandos::info(m, id), std::move(eliminado)};
}

void registrar(Despachador &d, Estado &) {
    d.motor("examinar_oculto", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](motor_hilo::Motor &m) {
            auto bytes = m.doc(id).bytes;
            return Json(plumara_core::limpiar::examinar(*bytes));
        };
    });
    d.motor("quitar_oculto", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto opciones = a.leer<plumara_core::limpiar::Opciones>("opciones");
        return [=](motor_hilo::Motor &m) { return Json(quitar_oculto(m, id, opciones)); };
    });
}

} // namespace plumara_app_lib::limpiar_ordenes
