/*
 * Manages the protection state of an open document. `proteccion` holds the passwords, method and
 * permissions, and `originales` is what a permissions password is tested against. `proteger` and
 * `quitar` refuse while restrictions apply and no permissions password is held; `desbloquear`
 * supplies that password. Once either succeeds, `originales` is gone, so `desbloquear` no longer
 * has anything to test. `estado` only reads.
 */
#include "ordenes/seguridad.h"

#include "info_documento.h"
#include "motor_documentos.h"

namespace plumara_app_lib::seguridad_ordenes {

namespace seguridad = plumara_core::seguridad;
using motor_hilo::Cambio;
using motor_hilo::Documento;
using motor_hilo::Motor;
using motor_hilo::Proteccion;

namespace {

// A default-constructed `Permisos` stands for no restrictions, so its defaults must keep granting
// everything.
bool restringe(const seguridad::Permisos &p) {
    return p != seguridad::Permisos{};
}

Documento &abierto(Motor &m, uint32_t id) {
    Documento *d = m.buscar(id);
    if (!d)
        throw Error("documento cerrado");
    return *d;
}

Json proteger(Motor &m, uint32_t id, const std::string &apertura, const std::string &permisos_c,
              const seguridad::Permisos &permisos) {
    // One password may be empty, but not both.
    if (apertura.empty() && permisos_c.empty())
        throw Error("indica una contraseña de apertura, de permisos o ambas");
    if (!permisos_c.empty() && permisos_c == apertura)
        throw Error("la contraseña de permisos debe ser distinta de la de apertura");
    // New passwords must not lift restrictions the user could not lift himself.
    if (const auto &actual = m.doc(id).proteccion;
        actual && restringe(actual->permisos) && !actual->permisos_contrasena)
        throw Error::codigo("PERMISOS");
    m.comprobar(id, Cambio::Otros);
    // A trial run: whatever would stop the save stops the command now.
    seguridad::proteger(*m.doc(id).bytes, apertura, permisos_c, permisos);
    // Nothing is changed until here, so a refusal above keeps the previous protection.
    Documento &d = abierto(m, id);
    Proteccion p;
    // Stored even when empty: `estado` reads an empty value as no password needed to open, but an
    // unset one as needed.
    p.apertura = apertura;
    if (!permisos_c.empty())
        p.permisos_contrasena = permisos_c;
    p.metodo = "AES de 256 bits";
    // Without a permissions password anyone could lift the restrictions: grant everything.
    if (!permisos_c.empty() && restringe(permisos))
        p.permisos = permisos;
    d.proteccion = std::move(p);
    d.originales.reset();
    d.modificado = true;
    return Json(comandos::info(m, id));
}

Json quitar(Motor &m, uint32_t id) {
    Documento &d = abierto(m, id);
    if (!d.proteccion)
        throw Error("el documento no está protegido");
    // Restrictions block removal only while the permissions password is unset; a document that
    // only needs a password to open passes.
    if (restringe(d.proteccion->permisos) && !d.proteccion->permisos_contrasena)
        throw Error::codigo("PERMISOS");
    d.proteccion.reset();
    d.originales.reset();
    d.modificado = true;
    return Json(comandos::info(m, id));
}

Json desbloquear(Motor &m, uint32_t id, const std::string &contrasena) {
    Documento &d = abierto(m, id);
    if (!d.originales)
        throw Error("el documento no está protegido");
    // The opening password is not enough: any type other than `Permisos` is rejected.
    if (seguridad::tipo_contrasena(*d.originales, contrasena) !=
        seguridad::TipoContrasena::Permisos)
        throw Error("la contraseña de permisos no es correcta");
    // Holding the password is what lets `proteger` and `quitar` pass their checks. The permissions
    // stay as they were, so `estado` still reports the restrictions, now as unlocked, and the
    // document is not marked as modified.
    if (d.proteccion)
        d.proteccion->permisos_contrasena = contrasena;
    return Json(comandos::info(m, id));
}

EstadoSeguridad estado(Motor &m, uint32_t id) {
    const Documento &d = m.doc(id);
    EstadoSeguridad r;
    // The defaults describe an unprotected document: nothing restricted and permissions unlocked.
    if (!d.proteccion)
        return r;
    const Proteccion &p = *d.proteccion;
    r.protegido = true;
    r.metodo = p.metodo;
    // Unset gives true, "" gives false and "abc" gives true.
    r.requiere_apertura = !p.apertura || !p.apertura->empty();
    r.permisos = p.permisos;
    r.restringe = restringe(p.permisos);
    r.permisos_desbloqueados = p.permisos_contrasena.has_value();
    return r;
}

} // namespace

void registrar(Despachador &d, Estado &) {
    d.motor("proteger_documento", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto apertura = a.leer<std::string>("apertura");
        auto permisos_c = a.leer<std::string>("permisosContrasena");
        auto permisos = a.leer<seguridad::Permisos>("permisos");
        // The closure keeps its own copies of the passwords and permissions, so it does not depend
        // on `a` when it runs.
        return [=](Motor &m) { return proteger(m, id, apertura, permisos_c, permisos); };
    });
    d.motor("quitar_seguridad", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) { return quitar(m, id); };
    });
    d.motor("desbloquear_permisos", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto contrasena = a.leer<std::string>("contrasena");
        return [=](Motor &m) { return desbloquear(m, id, contrasena); };
    });
    d.motor("estado_seguridad", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) -> Json { return Json(estado(m, id)); };
    });
}

} // namespace plumara_app_lib::seguridad_ordenes
