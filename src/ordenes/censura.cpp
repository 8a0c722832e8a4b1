#include "ordenes/censura.h"

#include "vista.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace plumara_app_lib::ocr_censura {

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

ResultadoOcr reconocer(Motor &m, uint32_t id, const ocr::Opciones &opciones,
                       const ocr::Control &control) {
    m.comprobar(id, Cambio::Otros);
    auto bytes = m.doc(id).bytes;
    auto informe = ocr::reconocer_documento(m.api(), *bytes, opciones, control);
    if (m.doc(id).bytes != bytes)
        throw Error("el documento cambió mientras se reconocía su texto");
    m.aplicar_como(id, std::move(informe.bytes), "Reconocer texto", Cambio::Otros);

    // Doubtful boxes: frame → user space through the matrix the layer used → view.
    std::vector<censura::Zona> zonas;
    std::vector<const ocr::Dudosa *> origen;
    const auto total = static_cast<size_t>(std::max(m.doc(id).pdf.paginas(), 0));
    for (auto &d : informe.dudosas) {
        auto marco = std::find_if(informe.marcos.begin(), informe.marcos.end(),
                                  [&](auto &mc) { return mc.pagina == d.pagina; });
        if (marco == informe.marcos.end() || d.pagina >= total)
            continue;
        const auto &t = marco->matriz;
        const auto &c = d.palabra.caja;
        auto punto = [&](float x, float y) {
            return std::array<float, 2>{t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]};
        };
        auto a = punto(c[0], c[1]), b = punto(c[2], c[3]);
        zonas.push_back({d.pagina, {normalizada(a[0], a[1], b[0], b[1])}, std::nullopt});
        origen.push_back(&d);
    }
    ResultadoOcr r;
    auto vistas = zonas_a_vista(m, id, std::move(zonas));
    for (size_t i = 0; i < vistas.size(); ++i)
        r.dudosas.push_back({origen[i]->pagina, origen[i]->palabra.texto,
                             origen[i]->palabra.confianza, vistas[i].cajas.front()});
    r.documento = comandos::info(m, id);
    r.paginas_procesadas = std::move(informe.procesadas);
    r.paginas_omitidas = std::move(informe.omitidas);
    r.palabras = informe.palabras;
    r.confianza_media = informe.confianza_media;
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

InfoDocumento quitar(Motor &m, uint32_t id) {
    m.comprobar(id, Cambio::Otros);
    auto bytes = m.doc(id).bytes;
    m.aplicar_como(id, ocr::quitar(*bytes), "Quitar texto reconocido", Cambio::Otros);
    return comandos::info(m, id);
}

namespace {

const char *nombre_estado(ocr::EstadoPagina e) {
    switch (e) {
    case ocr::EstadoPagina::Reconociendo:
        return "reconociendo";
    case ocr::EstadoPagina::Reconocida:
        return "reconocida";
    case ocr::EstadoPagina::Omitida:
        return "omitida";
    }
    return "";
}

// The recognitions asked for and not yet ended, each with the flag that calls it off. A flag is
// made when the command arrives, so a cancellation that comes before its job runs still counts.
class Reconocimientos {
public:
    using Bandera = std::shared_ptr<std::atomic<bool>>;

    Bandera abrir(uint32_t id) {
        auto b = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard<std::mutex> l(cerrojo_);
        banderas_.emplace(id, b);
        return b;
    }
    void cerrar(uint32_t id, const Bandera &b) {
        std::lock_guard<std::mutex> l(cerrojo_);
        for (auto [a, z] = banderas_.equal_range(id); a != z; ++a)
            if (a->second == b) {
                banderas_.erase(a);
                break;
            }
    }
    // True when one was going or waiting.
    bool cancelar(uint32_t id) {
        std::lock_guard<std::mutex> l(cerrojo_);
        auto [a, z] = banderas_.equal_range(id);
        for (auto i = a; i != z; ++i)
            *i->second = true;
        return a != z;
    }
    // Only on the engine thread: a recognition runs there, perhaps serving commands meanwhile.
    bool activo = false;

private:
    std::mutex cerrojo_;
    std::multimap<uint32_t, Bandera> banderas_;
};

Json reconocer_con_avance(Motor &m, Reconocimientos &r, uint32_t id, const ocr::Opciones &o,
                          const Reconocimientos::Bandera &cancelada) {
    // Tesseract's runs use every processor; a second recognition waits for none of them.
    if (r.activo)
        throw Error("ya hay un reconocimiento de texto en curso");
    r.activo = true;
    struct Fin {
        bool &activo;
        ~Fin() { activo = false; }
    } fin{r.activo};
    ocr::Control c;
    c.avance = [id](const ocr::Avance &a) {
        emitir("ocr-progreso",
               Json(ProgresoOcr{id, a.pagina, nombre_estado(a.estado), a.hechas, a.total}));
    };
    c.cancelado = [cancelada] { return cancelada->load(); };
    c.en_espera = [&m] { m.atender_ordenes(); };
    return Json(reconocer(m, id, o, c));
}

} // namespace

void registrar_ocr_censura(Despachador &d, Estado &) {
    auto curso = std::make_shared<Reconocimientos>();
    d.motor("ocr_reconocer", [curso](const Argumentos &a) {
        ocr::Opciones o;
        auto id = a.leer<uint32_t>("id");
        o.idiomas = a.leer<std::string>("idiomas");
        o.paginas = a.opcional<std::vector<uint32_t>>("paginas");
        o.forzar = a.leer<bool>("forzar");
        o.ppp = a.opcional<float>("ppp").value_or(300.0f);
        auto bandera = curso->abrir(id);
        return [=](Motor &m) -> Json {
            struct Cierre {
                Reconocimientos &r;
                uint32_t id;
                const Reconocimientos::Bandera &b;
                ~Cierre() { r.cerrar(id, b); }
            } cierre{*curso, id, bandera};
            return reconocer_con_avance(m, *curso, id, o, bandera);
        };
    });
    d.sincrono("ocr_cancelar", [curso](const Argumentos &a) -> Json {
        return Json(curso->cancelar(a.leer<uint32_t>("id")));
    });
    d.motor("ocr_quitar", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) -> Json { return Json(quitar(m, id)); };
    });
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
    d.sincrono("ocr_idiomas", [](const Argumentos &) -> Json {
        return plumara_core::a_json(ocr::idiomas_disponibles());
    });
}

} // namespace plumara_app_lib::ocr_censura
