#include "ordenes/capas.h"

#include <cmath>
#include <initializer_list>

namespace plumara_app_lib::capas_ordenes {

using motor_hilo::Cambio;

namespace {

// JSON's 1e999 reads as infinity, and a double beyond single precision becomes one: either would
// reach a content stream as "inf". Refused like any other malformed argument.
void finitos(const Argumentos &a, const std::string &clave, std::initializer_list<float> valores) {
    for (float v : valores)
        if (!std::isfinite(v))
            throw Error(formatear("invalid args `{}` for command `{}`: invalid value: floating "
                                  "point `{}`, expected a finite number",
                                  clave, a.orden(), v));
}

InfoDocumento aplicar(Motor &m, uint32_t id, std::vector<uint8_t> nuevos,
                      const std::string &descripcion) {
    m.aplicar_como(id, std::move(nuevos), descripcion, Cambio::Otros);
    return comandos::info(m, id);
}

} // namespace

std::string descripcion_encabezado(const capas::EncabezadoPie &cfg) {
    return cfg.bates ? "Numeración Bates" : "Encabezado y pie de página";
}

InfoDocumento marca_agua(Motor &m, uint32_t id, const capas::MarcaAgua &cfg) {
    auto bytes = m.doc(id).bytes;
    return aplicar(m, id, capas::marca_agua(m.api(), *bytes, cfg), "Marca de agua");
}

InfoDocumento encabezado_pie(Motor &m, uint32_t id, const capas::EncabezadoPie &cfg) {
    const std::string descripcion = descripcion_encabezado(cfg);
    auto bytes = m.doc(id).bytes;
    return aplicar(m, id, capas::encabezado_pie(m.api(), *bytes, cfg), descripcion);
}

InfoDocumento fondo(Motor &m, uint32_t id, const std::array<float, 3> &color, float opacidad,
                    const std::optional<std::vector<uint32_t>> &paginas) {
    auto bytes = m.doc(id).bytes;
    return aplicar(m, id, capas::fondo(*bytes, color, paginas, opacidad), "Fondo");
}

InfoDocumento quitar_capas(Motor &m, uint32_t id, const std::vector<capas::TipoCapa> &tipos) {
    auto bytes = m.doc(id).bytes;
    return aplicar(m, id, capas::quitar(*bytes, tipos), "Quitar capas");
}

std::vector<capas::TipoCapa> capas_presentes(Motor &m, uint32_t id) {
    auto bytes = m.doc(id).bytes;
    return capas::capas(*bytes);
}

void registrar(Despachador &d, Estado &) {
    d.motor("marca_agua", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto cfg = a.leer<capas::MarcaAgua>("cfg");
        finitos(a, "cfg",
                {cfg.tamano, cfg.opacidad, cfg.rotacion, cfg.color[0], cfg.color[1], cfg.color[2]});
        return [=](Motor &m) -> Json { return Json(marca_agua(m, id, cfg)); };
    });
    d.motor("encabezado_pie", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto cfg = a.leer<capas::EncabezadoPie>("cfg");
        finitos(a, "cfg",
                {cfg.tamano, cfg.color[0], cfg.color[1], cfg.color[2], cfg.margenes[0],
                 cfg.margenes[1], cfg.margenes[2], cfg.margenes[3]});
        return [=](Motor &m) -> Json { return Json(encabezado_pie(m, id, cfg)); };
    });
    d.motor("fondo", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto color = a.leer<std::array<float, 3>>("color");
        finitos(a, "color", {color[0], color[1], color[2]});
        auto opacidad = a.leer<float>("opacidad");
        finitos(a, "opacidad", {opacidad});
        auto paginas = a.opcional<std::vector<uint32_t>>("paginas");
        return [=](Motor &m) -> Json { return Json(fondo(m, id, color, opacidad, paginas)); };
    });
    d.motor("quitar_capas", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto tipos = a.leer<std::vector<capas::TipoCapa>>("tipos");
        return [=](Motor &m) -> Json { return Json(quitar_capas(m, id, tipos)); };
    });
    d.motor("capas_presentes", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) -> Json { return plumara_core::a_json(capas_presentes(m, id)); };
    });
}

} // namespace plumara_app_lib::capas_ordenes
