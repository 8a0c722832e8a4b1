// plumara-ordenes: runs the application's commands without a window. Reads one JSON object per
// line, {"orden": "...", "args": {...}}, and prints one line per command: {"ok": result} or
// {"error": "text"}. Commands run one after another, through the real dispatcher and engine.
// With --nombres it prints the registered command names as one JSON array and ends.

#include "despachador.h"
#include "estado.h"
#include "registro.h"

#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace plumara_app_lib;

int main(int argc, char **argv) {
    marcar_arranque();
    // A reply leaves in one write: through the pipe's 4 KB buffer a long one went out in pieces,
    // each waking the reader.
    static char salida[size_t{1} << 20];
    std::setvbuf(stdout, salida, _IOFBF, sizeof salida);
    Estado estado;
    try {
        estado.motor = motor_hilo::HiloMotor::iniciar();
    } catch (const std::exception &e) {
        std::cerr << "Plumara no puede iniciar el motor PDF: " << plumara_core::texto_de(e) << "\n";
        return 1;
    }
    estado.archivos = std::make_shared<ArchivosIniciales>();
    Despachador despachador;
    registrar_todas(despachador, estado);
    if (argc > 1 && std::string(argv[1]) == "--nombres") {
        std::cout << Json(despachador.nombres()).dump() << std::endl;
        std::fflush(nullptr);
        _exit(0);
    }

    // A reply is written by the thread that answers it, so the reader gets it without waking this
    // one first; the next command starts only once the previous reply is out, as before.
    std::future<void> previa;
    auto escribir = [](const std::string &texto) {
        std::fwrite(texto.data(), 1, texto.size(), stdout);
        std::fflush(stdout);
    };
    auto esperar_previa = [&previa] {
        if (!previa.valid())
            return;
        try {
            previa.get();
        } catch (const std::future_error &) {
            // The reply was dropped without being written (a broken promise): nothing to wait for.
        }
    };
    std::string linea;
    while (std::getline(std::cin, linea)) {
        if (linea.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        esperar_previa();
        Json salida;
        try {
            auto entrada = Json::parse(linea);
            auto orden = entrada.at("orden").get<std::string>();
            Json args = entrada.contains("args") ? entrada["args"] : Json::object();
            auto promesa = std::make_shared<std::promise<void>>();
            previa = promesa->get_future();
            bool conocida =
                despachador.invocar(orden, std::move(args), [promesa, escribir](Respuesta r) {
                    // A result is the dispatcher's compact JSON already, one line: written as it
                    // is.
                    if (r.ok) {
                        escribir("{\"ok\":" + r.cuerpo + "}\n");
                    } else {
                        Json error = {{"error", std::move(r.cuerpo)}};
                        escribir(error.dump() + "\n");
                    }
                    promesa->set_value();
                });
            if (conocida)
                continue;
            previa = {};
            salida = {{"error", orden_desconocida(orden)}};
        } catch (const std::exception &e) {
            esperar_previa();
            salida = {{"error", std::string("línea no válida: ") + e.what()}};
        }
        escribir(salida.dump() + "\n");
    }
    esperar_previa();
    // The engine thread is never joined: leave without running static destructors under it.
    std::fflush(nullptr);
    _exit(0);
}
