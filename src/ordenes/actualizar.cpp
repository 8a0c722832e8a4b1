#include "ordenes/actualizar.h"

#include "actualizar/instalar.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <tuple>

#ifndef PLUMARA_VERSION_TEXTO
#define PLUMARA_VERSION_TEXTO "1.26.1128"
#endif
#ifndef PLUMARA_BUILD
#define PLUMARA_BUILD 2339
#endif

namespace plumara_app_lib::actualizar_ordenes {

namespace fs = std::filesystem;
namespace pa = plumara_actualizar;

const char *const VERSION_ACTUAL = PLUMARA_VERSION_TEXTO;
const uint32_t BUILD_ACTUAL = PLUMARA_BUILD;

namespace {

constexpr const char *SIN_PENDIENTE =
    "No hay ninguna actualización pendiente. Vuelve a buscar actualizaciones.";

std::string mensaje(const std::exception &x) {
    if (const auto *e = dynamic_cast<const Error *>(&x))
        return e->mensaje();
    return x.what();
}

std::optional<uint32_t> build_numerico(const std::string &b) {
    if (b.empty() || b.size() > 10)
        return std::nullopt;
    uint64_t v = 0;
    for (char c : b) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(v);
}

fs::path programa_actual(const Estado &e) {
    if (!e.programa.empty())
        return e.programa;
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error);
}

} // namespace

bool es_nueva(const Version &actual, const Version &ofrecida,
              std::optional<uint32_t> build_actual) {
    auto a = std::tie(actual.mayor, actual.menor, actual.parche);
    auto o = std::tie(ofrecida.mayor, ofrecida.menor, ofrecida.parche);
    if (o != a)
        return o > a;
    auto build = build_numerico(ofrecida.build);
    return build_actual && build && *build > *build_actual;
}

InfoActualizacion info(const Actualizacion &a) {
    InfoActualizacion i;
    if (auto v = pa::leer_version(a.version)) {
        i.version = formatear("{}.{}.{}", v->mayor, v->menor, v->parche);
        i.build = v->build;
    } else {
        i.version = a.version;
    }
    i.notas = a.notas;
    i.actual = a.actual;
    i.build_actual = std::to_string(BUILD_ACTUAL);
    return i;
}

pa::Actualizador actualizador(const pa::Configuracion &c) {
    return pa::Constructor(c)
        .version(VERSION_ACTUAL)
        .comparacion([](const Version &actual, const Version &ofrecida) {
            return es_nueva(actual, ofrecida, BUILD_ACTUAL);
        })
        .espera(std::chrono::seconds(30))
        .construir();
}

void registrar(Despachador &d, Estado &e) {
    d.pool("actualizacion_buscar", [&e](const Argumentos &) -> Json {
        std::optional<Actualizacion> hallada;
        try {
            hallada = actualizador(pa::configuracion()).buscar();
        } catch (const std::exception &x) {
            std::string texto = mensaje(x);
            std::fprintf(stderr, "[actualizaciones] no se ha podido comprobar: %s\n",
                         texto.c_str());
            throw Error(texto);
        }
        auto pendiente = e.pendiente;
        if (!hallada) {
            std::lock_guard<std::mutex> l(pendiente->cerrojo);
            pendiente->actualizacion.reset();
            return nullptr;
        }
        InfoActualizacion i = info(*hallada);
        std::fprintf(stderr,
                     "[actualizaciones] disponible %s (build %s); instalada %s (build %s)\n",
                     i.version.c_str(), i.build.c_str(), i.actual.c_str(), i.build_actual.c_str());
        {
            std::lock_guard<std::mutex> l(pendiente->cerrojo);
            pendiente->actualizacion = std::move(hallada);
        }
        return a_json(i);
    });

    d.pool("actualizacion_instalar", [&e](const Argumentos &) -> Json {
        std::optional<Actualizacion> a;
        {
            std::lock_guard<std::mutex> l(e.pendiente->cerrojo);
            a.swap(e.pendiente->actualizacion);
        }
        if (!a)
            throw Error(SIN_PENDIENTE);
        fs::path programa;
        try {
            fs::path prefijo = pa::prefijo_instalado(programa_actual(e));
            auto act = actualizador(pa::configuracion());
            Progreso p;
            auto paquete = act.descargar(*a, [&](uint64_t trozo, std::optional<uint64_t> total) {
                p.descargado += trozo;
                p.total = total;
                try {
                    if (e.emitir)
                        e.emitir("actualizacion-progreso", a_json(p));
                } catch (...) {
                }
            });
            act.verificar(*a, paquete);
            pa::instalar(paquete.fd(), prefijo);
            programa = prefijo / "bin" / "plumara";
        } catch (const std::exception &x) {
            std::string texto = mensaje(x);
            std::fprintf(stderr, "[actualizaciones] no se ha podido instalar %s: %s\n",
                         a->version.c_str(), texto.c_str());
            throw Error(formatear("No se ha podido instalar la actualización: {}", texto));
        }
        std::fprintf(stderr, "[actualizaciones] instalada %s; reiniciando\n", a->version.c_str());
        if (!e.reiniciar)
            return nullptr;
        std::string fallo = e.reiniciar(programa.string());
        throw Error(formatear("No se ha podido reiniciar Plumara: {}", fallo));
    });
}

} // namespace plumara_app_lib::actualizar_ordenes
