/*
 * Applies page layers (watermark, header and footer, background) to an open document and removes
 * them. The changing functions share one path: take the document's current bytes, let the `capas`
 * functions build new ones, and pass these to aplicar(), which stores them in the engine with a
 * description. capas_presentes() reads the bytes and changes nothing.
 */
#include "servicios_capas.h"

namespace plumara_app_lib::servicios_capas {

using motor_hilo::Cambio;

namespace {

InfoDocumento aplicar(Motor &m, uint32_t id, std::vector<uint8_t> nuevos,
                      const std::string &descripcion) {
    m.aplicar_como(id, std::move(nuevos), descripcion, Cambio::Otros);
    // Read after the change is applied, so the caller receives the facts of the new document and
    // not of the old one.
    return comandos::info(m, id);
}

} // namespace

std::string descripcion_encabezado(const capas::EncabezadoPie &cfg) {
    // Bates numbering travels in the same configuration as headers and footers; the flag alone
    // decides which description the change gets.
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

void registrar_servicios_capas(Despachador &, Estado &) {}

} // namespace plumara_app_lib::servicios_capas
