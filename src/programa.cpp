/*
 * Brings the application up in a fixed order: resource variables, PDF engine, command dispatcher
 * and then, when the desktop layer is built in, the window's context and event loop. The interface
 * talks back through the callbacks made in conexiones(), which hand commands to the dispatcher and
 * page requests to atender_pagina(). The state and the dispatcher are shared by all of them, and
 * every way out of ejecutar() goes through terminar().
 */
#include "programa.h"

#include "despachador.h"
#include "esquema_pagina.h"
#include "estado.h"
#include "paquete.h"
#include "registro.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef PLUMARA_CON_ESCRITORIO
#include "escritorio/escritorio.h"
#endif

namespace plumara_app_lib {

namespace {

[[noreturn]] void terminar(int estado) {
    // The engine thread is never joined: leave without running static destructors under it.
    std::fflush(nullptr);
    _exit(estado);
}

#ifdef PLUMARA_CON_ESCRITORIO

namespace esc = plumara_escritorio;

struct TrabajoContexto {
    std::optional<esc::Contexto> contexto;
    std::string error;
};

// Thread entry point. An exception leaving it would end the process, so failures are carried back
// as text in `t->error`, and an empty `contexto` is what marks them.
void *construir(void *p) {
    auto *t = static_cast<TrabajoContexto *>(p);
    try {
        t->contexto = esc::construir_contexto();
    } catch (const std::exception &e) {
        t->error = e.what();
    } catch (...) {
        t->error = "error desconocido";
    }
    return nullptr;
}

// The application context is built on a thread of its own with an 8 MiB stack.
esc::Contexto contexto_en_hilo() {
    TrabajoContexto t;
    pthread_attr_t atributos;
    pthread_attr_init(&atributos);
    pthread_attr_setstacksize(&atributos, 8 * 1024 * 1024);
    pthread_t hilo;
    // pthread_create returns its error code and does not set errno, so `e` is what strerror
    // receives below.
    int e = pthread_create(&hilo, &atributos, construir, &t);
    pthread_attr_destroy(&atributos);
    if (e != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(e));
        terminar(101);
    }
    // The thread writes into `t`, which lives on this stack: the join has to come before `t` is
    // read and before the function returns.
    pthread_join(hilo, nullptr);
    if (!t.contexto) {
        std::fprintf(stderr, "Plumara no pudo preparar la aplicación: %s\n", t.error.c_str());
        terminar(101);
    }
    return *t.contexto;
}

// The callbacks hold `estado` and `despachador` by reference, so both must outlive the returned
// object; ejecutar() passes its static ones.
esc::Conexiones conexiones(Estado &estado, const Despachador &despachador) {
    esc::Conexiones c;
    c.invocar = [&despachador](const std::string &orden, const std::string &args,
                               esc::ResponderOrden responder) {
        return despachador.invocar(orden, args, [responder = std::move(responder)](Respuesta r) {
            responder(r.ok, std::move(r.cuerpo));
        });
    };
    c.paginas = [motor = estado.motor](const std::string &ruta, const std::string &consulta,
                                       esc::ResponderEsquema responder,
                                       std::function<bool()> soltada) {
        atender_pagina(
            motor, ruta, consulta,
            [responder = std::move(responder)](RespuestaPagina r) {
                responder(
                    {r.estado, std::move(r.tipo), std::move(r.cabeceras), std::move(r.cuerpo)});
            },
            std::move(soltada));
    };
    // Replaces the whole list with a new object; paths added later go to that object through
    // `abrir`.
    c.configurar = [&estado](std::vector<std::string> rutas) {
        auto archivos = std::make_shared<ArchivosIniciales>();
        archivos->rutas = std::move(rutas);
        estado.archivos = std::move(archivos);
    };
    c.abrir = [&estado](const std::vector<std::string> &rutas) {
        // The copied pointer keeps working on one list even if `configurar` puts another in its
        // place meanwhile. Paths that arrive before `configurar` has run are dropped.
        auto archivos = estado.archivos;
        if (!archivos)
            return;
        std::lock_guard<std::mutex> l(archivos->cerrojo);
        archivos->rutas.insert(archivos->rutas.end(), rutas.begin(), rutas.end());
    };
    return c;
}

#endif

} // namespace

void ejecutar(int argc, char **argv) {
    marcar_arranque();
    paquete::preparar_entorno();
    // Lives until the process ends: handlers on other threads keep using it.
    static Estado estado;
    try {
        estado.motor = motor_hilo::HiloMotor::iniciar();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Plumara no puede iniciar el motor PDF: %s\n",
                     plumara_core::texto_de(e).c_str());
        terminar(1);
    }
    static Despachador despachador;
    // Needs the engine already in `estado.motor`, because registration hands it to the dispatcher.
    registrar_todas(despachador, estado);
    std::error_code sin_ruta;
    // If the link cannot be read, the error goes to `sin_ruta` and `programa` stays empty.
    estado.programa = std::filesystem::read_symlink("/proc/self/exe", sin_ruta).string();
#ifdef PLUMARA_CON_ESCRITORIO
    fijar_emisor([](const std::string &nombre, const Json &datos) {
        esc::emitir(nombre, datos.dump(-1, ' ', false, Json::error_handler_t::replace));
    });
    estado.emitir = [](const std::string &nombre, const Json &datos) { emitir(nombre, datos); };
    estado.reiniciar =
        [argumentos = std::vector<std::string>(argv, argv + argc)](const std::string &programa) {
            return esc::reiniciar(programa, argumentos);
        };
    esc::Contexto contexto = contexto_en_hilo();
    terminar(esc::ejecutar(argc, argv, contexto, conexiones(estado, despachador)));
#else
    (void)argc;
    (void)argv;
    std::fputs("Plumara: esta compilación no incluye la ventana de la aplicación\n", stderr);
    terminar(1);
#endif
}

} // namespace plumara_app_lib
