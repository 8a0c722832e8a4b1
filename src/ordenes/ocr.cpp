/*
 * Adds a recognised text layer to an open document, removes it again, and lets a running or
 * waiting recognition be called off. A request gets its cancel flag while its arguments are read;
 * the engine job then claims the single recognition slot, gives the recogniser its hooks for
 * progress, cancellation and waiting, and applies the result as one edit. Because other commands
 * are served during the wait, the document is compared with its starting bytes before the edit.
 * Words of low confidence come back with boxes in view coordinates.
 */
#include "ordenes/ocr.h"

#include "ordenes/censura.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace plumara_app_lib::ocr_ordenes {

using motor_hilo::Cambio;
using plumara_core::Error;

ResultadoOcr reconocer(Motor &m, uint32_t id, const ocr::Opciones &opciones,
                       const ocr::Control &control) {
    m.comprobar(id, Cambio::Otros);
    auto bytes = m.doc(id).bytes;
    auto informe = ocr::reconocer_documento(m.api(), *bytes, opciones, control);
    // Compares the shared pointers, not the contents: the copy held in `bytes` keeps the old
    // buffer alive, so another buffer cannot turn up at the same address and pass for it.
    if (m.doc(id).bytes != bytes)
        throw Error("el documento cambió mientras se reconocía su texto");
    m.aplicar_como(id, std::move(informe.bytes), "Reconocer texto", Cambio::Otros);

    // Doubtful boxes: frame → user space through the matrix the layer used → view.
    std::vector<plumara_core::censura::Zona> zonas;
    // Runs parallel to `zonas`, so skipped words leave no gap. The pointers lead into
    // `informe.dudosas`, which must stay unmoved and unchanged until the answer is built.
    std::vector<const ocr::Dudosa *> origen;
    const auto total = static_cast<size_t>(std::max(m.doc(id).pdf.paginas(), 0));
    for (auto &d : informe.dudosas) {
        auto marco = std::find_if(informe.marcos.begin(), informe.marcos.end(),
                                  [&](auto &mc) { return mc.pagina == d.pagina; });
        if (marco == informe.marcos.end() || d.pagina >= total)
            continue;
        const auto &t = marco->matriz;
        const auto &c = d.palabra.caja;
        // Applies the six-number matrix to a corner. With {0.5, 0, 0, -0.5, 0, 800}, the point
        // (100, 200) becomes (50, 700).
        auto punto = [&](float x, float y) {
            return std::array<float, 2>{t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]};
        };
        auto a = punto(c[0], c[1]), b = punto(c[2], c[3]);
        zonas.push_back({d.pagina, {{a[0], a[1], b[0], b[1]}}, std::nullopt});
        origen.push_back(&d);
    }
    ResultadoOcr r;
    // Results are matched by index below, so the zones must come back in the order given, each
    // with at least one box.
    auto vistas = censura_ordenes::zonas_a_vista(m, id, std::move(zonas));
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
        // Matches the flag's pointer as well as the id, so ending one request leaves the others on
        // the same document cancellable.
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
    // Built after the check above, so a refused second call does not clear the flag of the one
    // running; the destructor frees the slot on exceptions too.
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
    // Commands served here run inside this call on the same thread, which is how a second
    // recognition can find `activo` set.
    c.en_espera = [&m] { m.atender_ordenes(); };
    return Json(reconocer(m, id, o, c));
}

} // namespace

void registrar(Despachador &d, Estado &) {
    auto curso = std::make_shared<Reconocimientos>();
    d.motor("ocr_reconocer", [curso](const Argumentos &a) {
        ocr::Opciones o;
        auto id = a.leer<uint32_t>("id");
        o.idiomas = a.leer<std::string>("idiomas");
        o.paginas = a.opcional<std::vector<uint32_t>>("paginas");
        o.forzar = a.leer<bool>("forzar");
        o.ppp = a.opcional<float>("ppp").value_or(300.0f);
        // Last of the reads: a bad argument throws before a flag is registered that no job would
        // close.
        auto bandera = curso->abrir(id);
        return [=](Motor &m) -> Json {
            // Unregisters the flag however the job ends, a refusal because of another recognition
            // included.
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
    d.sincrono("ocr_idiomas", [](const Argumentos &) -> Json {
        return plumara_core::a_json(ocr::idiomas_disponibles());
    });
}

} // namespace plumara_app_lib::ocr_ordenes
