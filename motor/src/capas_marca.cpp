/*
 * Draws a text watermark or a plain colour fill as a page layer. Both operations strip their own
 * earlier kind, load the result, build operators for each chosen page, add the resources those
 * operators name, insert the layer and save. The watermark works in the upright visible frame, the
 * fill directly in page coordinates.
 */
#include "motor/capas.h"

#include "motor/capas_interno.h"

#include <algorithm>
#include <cmath>

namespace plumara_core::capas {

namespace {

std::string matriz(const MarcoVisual &m) {
    std::string r;
    for (float v : m.matriz)
        r += (r.empty() ? "" : " ") + f(v);
    return r;
}

float entre_0_y_1(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace

std::vector<uint8_t> marca_agua(const Pdfium &api, std::span<const uint8_t> bytes,
                                const MarcaAgua &cfg) {
    if (interno::en_blanco(cfg.texto))
        throw Error("la marca de agua no tiene texto");
    auto sin_marcas = quitar(bytes, std::vector<TipoCapa>{TipoCapa::MarcaAgua});
    auto pdf = cargar_para_modificar(sin_marcas);
    auto medidor = Medidor::nuevo(api);
    QPDF &q = pdf.qpdf();
    const char *letra = cfg.negrita ? "PluHelvB" : "PluHelv";
    const float opacidad = entre_0_y_1(cfg.opacidad);
    const float radianes = cfg.rotacion * 0.017453292f;
    const float s = std::sin(radianes), c = std::cos(radianes);
    const std::string texto = literal(win_ansi(cfg.texto));
    for (auto [indice, pagina] : paginas_objetivo(q, cfg.paginas)) {
        const MarcoVisual marco = marco_visual(q, pagina);
        // Measured at 100 points, so `w` / 100 is the width per point of size. The floor of 1
        // keeps the division below from blowing up.
        const float w = std::max(medidor.ancho(cfg.texto, cfg.negrita, 100), 1.0f);
        float tamano = cfg.tamano;
        // Fits the text to 80% of the width, or of 1.2 times the height if that is less: a 600 by
        // 800 page with w = 400 gives 480 * 100 / 400 = 120 points. The 8 to 300 limits don't
        // apply to a size given by the caller.
        if (!(tamano > 0))
            tamano =
                std::clamp(std::min(marco.ancho, 1.2f * marco.alto) * 0.8f * 100 / w, 8.0f, 300.0f);
        // The origin moves to the page centre before the rotation, and the text starts half its
        // width to the left and 0.35 of its size down, so it turns about its middle. With w = 400
        // and size 120 that start is (-240, -42).
        auto operadores = formatear(
            "{} cm\n/{} gs\n{} {} {} rg\n1 0 0 1 {} {} cm\n{} {} {} {} 0 0 cm\nBT\n/{} {} Tf\n"
            "1 0 0 1 {} {} Tm\n{} Tj\nET",
            matriz(marco), "PluGSMarca", f(cfg.color[0]), f(cfg.color[1]), f(cfg.color[2]),
            f(marco.ancho * 0.5f), f(marco.alto * 0.5f), f(c), f(s), f(-s), f(c), letra, f(tamano),
            f(w * tamano / -100.0f * 0.5f), f(tamano * -0.35f), texto);
        asegurar_recursos(q, pagina, std::make_pair(std::string("PluGSMarca"), opacidad));
        insertar_capa(q, pagina, TipoCapa::MarcaAgua, operadores, cfg.delante);
    }
    return guardar_objetos(std::move(pdf));
}

std::vector<uint8_t> fondo(std::span<const uint8_t> bytes, const std::array<float, 3> &color,
                           const std::optional<std::vector<uint32_t>> &paginas, float opacidad) {
    auto sin_fondo = quitar(bytes, std::vector<TipoCapa>{TipoCapa::Fondo});
    auto pdf = cargar_para_modificar(sin_fondo);
    QPDF &q = pdf.qpdf();
    const float o = entre_0_y_1(opacidad);
    for (auto [indice, pagina] : paginas_objetivo(q, paginas)) {
        // This box is already in page coordinates, so no frame matrix is needed, even on turned
        // pages. A box from (10, 20) to (610, 820) is drawn as "10 20 600 800 re".
        auto [x0, y0, x1, y1] = interno::caja_visible(q, pagina);
        auto operadores =
            formatear("/{} gs\n{} {} {} rg\n{} {} {} {} re f", "PluGSFondo", f(color[0]),
                      f(color[1]), f(color[2]), f(x0), f(y0), f(x1 - x0), f(y1 - y0));
        asegurar_recursos(q, pagina, std::make_pair(std::string("PluGSFondo"), o));
        insertar_capa(q, pagina, TipoCapa::Fondo, operadores, false);
    }
    return guardar_objetos(std::move(pdf));
}

} // namespace plumara_core::capas
