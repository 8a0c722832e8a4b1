/*
 * Registers the commands that create, change and delete links on a page. Each one reads its
 * arguments at once and returns a job, which checks the document with comprobar, has the enlaces
 * functions build the complete new bytes, and passes them to cambiar to be applied and reported
 * on. Nothing is shared between commands; a job carries its own copies of the arguments.
 */
#include "editar_enlaces.h"

#include "comandos_info.h"
#include "enlaces.h"

#include <array>
#include <optional>

namespace plumara_app_lib::editar_enlaces {

namespace enlaces = plumara_core::enlaces;
using motor_hilo::Bytes;
using motor_hilo::Cambio;
using motor_hilo::Motor;
using Caja = std::array<float, 4>;

namespace {

// A target argument, with the dispatcher's wording for a malformed one.
std::optional<enlaces::Destino> destino(const Argumentos &a, bool requerido) {
    // With requerido set, the raw JSON is read as mandatory and the result always holds a value,
    // so enlace_crear can dereference it. Otherwise an absent target gives an empty optional.
    auto j = requerido ? std::optional<Json>(a.leer<Json>("destino")) : a.opcional<Json>("destino");
    if (!j)
        return std::nullopt;
    try {
        // Only the parsing sits inside the try, so the rewording applies to a target that is
        // present but malformed.
        return enlaces::leer_destino(*j);
    } catch (const Error &e) {
        throw Error(formatear("invalid args `destino` for command `{}`: {}", a.orden(), e.texto()));
    }
}

// Applies the new bytes and only then reads the information, so the page receives the state after
// the edit. The kind of change is the one each job has already passed to comprobar.
Json cambiar(Motor &m, uint32_t id, Bytes nuevos, const char *descripcion) {
    m.aplicar_como(id, std::move(nuevos), descripcion, Cambio::Otros);
    return Json(comandos::info(m, id));
}

} // namespace

void registrar_editar_enlaces(Despachador &d, Estado &) {
    d.motor("enlace_crear", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto caja = a.leer<Caja>("caja");
        auto dest = *destino(a, true);
        // Capturing by value is required: the job runs once this function and its locals are gone.
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Otros);
            return cambiar(m, id, enlaces::crear(*m.doc(id).bytes, pagina, caja, dest),
                           "Agregar enlace");
        };
    });
    d.motor("enlace_modificar", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto indice = a.leer<uint32_t>("indice");
        // Either may be missing; modificar receives the empty optional and so can tell an omitted
        // value from a given one.
        auto caja = a.opcional<Caja>("caja");
        auto dest = destino(a, false);
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Otros);
            return cambiar(m, id,
                           enlaces::modificar(*m.doc(id).bytes, pagina, indice, caja, dest),
                           "Modificar enlace");
        };
    });
    d.motor("enlace_borrar", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto indice = a.leer<uint32_t>("indice");
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Otros);
            return cambiar(m, id, enlaces::borrar(*m.doc(id).bytes, pagina, indice),
                           "Eliminar enlace");
        };
    });
}

} // namespace plumara_app_lib::editar_enlaces
