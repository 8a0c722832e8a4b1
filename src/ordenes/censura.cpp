#include "ordenes/censura.h"

#include "vista.h"

#include <algorithm>

namespace plumara_app_lib::censura_ordenes {

using motor_hilo::Cambio;
using plumara_core::Error;
using plumara_core::PaginaPdfium;

namespace {

const plumara_core::DocumentoPdfium &documento(Motor &m, uint32_t id) {
    return m.doc(id).pdf;
}

std::array<float, 4> normalizada(float ax, float ay, float bx, float by) {
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

std::array<float, 4> caja_a_vista(const plumara_core::Pdfium &api, FPDF_PAGE p,
                                  const std::array<float, 4> &c) {
    comandos::Vista v;
    auto a = v.punto(api, p, std::min(c[0], c[2]), std::min(c[1], c[3]));
    auto b = v.punto(api, p, std::max(c[0], c[2]), std::max(c[1], c[3]));
    return normalizada(a.x, a.y, b.x, b.y);
}

// The page's PDFium error, as the page's loader gives it.
PaginaPdfium pagina(const plumara_core::DocumentoPdfium &doc, size_t indice) {
    if (indice > UINT32_MAX)
        throw Error(
            plumara_core::formatear("la página {} no existe", static_cast<uint64_t>(indice) + 1));
    return plumara_core::cargar_pagina(doc, static_cast<uint32_t>(indice));
}

// The pages zones lie on, one loaded at a time: zones come page by page, and a page with heavy
// content would otherwise be parsed again for every zone on it.
class PaginaEnCurso {
public:
    explicit PaginaEnCurso(const plumara_core::DocumentoPdfium &doc) : doc_(doc) {}
    FPDF_PAGE operator()(size_t indice) {
        if (!pagina_ || indice_ != indice) {
            pagina_.reset();
            pagina_ = pagina(doc_, indice);
            indice_ = indice;
        }
        return pagina_.get();
    }

private:
    const plumara_core::DocumentoPdfium &doc_;
    PaginaPdfium pagina_;
    size_t indice_ = 0;
};

} // namespace

std::vector<ZonaVista> zonas_a_vista(Motor &m, uint32_t id, std::vector<censura::Zona> zonas) {
    PaginaEnCurso pagina_de(documento(m, id));
    std::vector<ZonaVista> r;
    r.reserve(zonas.size());
    for (auto &z : zonas) {
        auto p = pagina_de(z.pagina);
        ZonaVista v{static_cast<uint32_t>(z.pagina), {}, std::move(z.texto)};
        for (auto &c : z.cajas)
            v.cajas.push_back(caja_a_vista(m.api(), p, c));
        r.push_back(std::move(v));
    }
    return r;
}

std::vector<censura::Zona> zonas_a_usuario(Motor &m, uint32_t id,
                                           const std::vector<ZonaVista> &zonas) {
    PaginaEnCurso pagina_de(documento(m, id));
    comandos::Vista v;
    std::vector<censura::Zona> r;
    r.reserve(zonas.size());
    for (auto &z : zonas) {
        auto p = pagina_de(z.pagina);
        censura::Zona u{z.pagina, {}, z.texto};
        for (auto &c : z.cajas) {
            auto a = v.inversa(m.api(), p, c[0], c[1]);
            auto b = v.inversa(m.api(), p, c[2], c[3]);
            u.cajas.push_back(normalizada(a.x, a.y, b.x, b.y));
        }
        r.push_back(std::move(u));
    }
    return r;
}

std::vector<ZonaVista> buscar(Motor &m, uint32_t id, const std::optional<std::string> &texto,
                              const std::vector<censura::Patron> &patrones, bool mayusculas,
                              bool palabras_completas) {
    std::optional<std::string> t;
    if (texto &&
        !std::all_of(texto->begin(), texto->end(), [](unsigned char c) { return std::isspace(c); }))
        t = texto;
    auto bytes = m.doc(id).bytes;
    auto zonas = censura::buscar(m.api(), *bytes, t, patrones, mayusculas, palabras_completas);
    return zonas_a_vista(m, id, std::move(zonas));
}

InfoDocumento marcar(Motor &m, uint32_t id, const std::vector<ZonaVista> &zonas,
                     const censura::Apariencia &apariencia, const std::string &autor) {
    auto usuario = zonas_a_usuario(m, id, zonas);
    auto bytes = m.doc(id).bytes;
    m.comprobar(id, Cambio::Otros);
    m.aplicar_como(id, censura::marcar(*bytes, usuario, apariencia, autor), "Marcar para censurar",
                   Cambio::Otros);
    return comandos::info(m, id);
}

std::vector<ZonaVista> marcadas(Motor &m, uint32_t id) {
    auto bytes = m.doc(id).bytes;
    return zonas_a_vista(m, id, censura::marcadas(*bytes));
}

ResultadoCensura aplicar(Motor &m, uint32_t id) {
    auto bytes = m.doc(id).bytes;
    m.comprobar(id, Cambio::Otros);
    auto r = censura::aplicar(m.api(), *bytes);
    m.aplicar_como(id, std::move(r.bytes), "Censurar", Cambio::Otros);
    return {comandos::info(m, id), std::move(r.informe)};
}

void registrar(Despachador &d, Estado &) {
    d.motor("censura_buscar", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto texto = a.opcional<std::string>("texto");
        auto patrones = a.leer<std::vector<censura::Patron>>("patrones");
        auto may = a.leer<bool>("mayusculas");
        auto palabras = a.leer<bool>("palabrasCompletas");
        return [=](Motor &m) -> Json {
            return plumara_core::a_json(buscar(m, id, texto, patrones, may, palabras));
        };
    });
    d.motor("censura_marcar", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto zonas = a.leer<std::vector<ZonaVista>>("zonas");
        auto apariencia = a.leer<censura::Apariencia>("apariencia");
        auto autor = a.leer<std::string>("autor");
        return [=](Motor &m) -> Json { return Json(marcar(m, id, zonas, apariencia, autor)); };
    });
    d.motor("censura_marcadas", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) -> Json { return plumara_core::a_json(marcadas(m, id)); };
    });
    d.motor("censura_aplicar", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) -> Json { return Json(aplicar(m, id)); };
    });
}

} // namespace plumara_app_lib::censura_ordenes
