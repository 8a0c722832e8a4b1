#pragma once

// The desktop shell on GTK and WebKitGTK: one window whose web view shows the embedded page, the
// bridge the page calls commands through, the page-image scheme and the native dialogs. The shell
// sees commands only as a name plus JSON; whoever starts it connects them.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plumara_escritorio {

// Called exactly once, from any thread: `ok` with the result's JSON text, otherwise the error text.
using ResponderOrden = std::function<void(bool ok, std::string cuerpo)>;
// Runs a command; false when the name is unknown (then `responder` is never called).
using InvocarOrden = std::function<bool(const std::string &orden, const std::string &args_json,
                                        ResponderOrden responder)>;

struct RespuestaEsquema {
    int estado = 200;
    std::string tipo; // Content-Type
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::vector<uint8_t> cuerpo;
};
// Called exactly once, from any thread.
using ResponderEsquema = std::function<void(RespuestaEsquema)>;
// A request of the page-image scheme: its path ("/" when empty) and its query as it stands
// (not percent-decoded, empty when there is none). Runs on the main thread and must not wait.
// `soltada` answers, from any thread, whether the page has dropped the request meanwhile.
using AtenderEsquema =
    std::function<void(const std::string &ruta, const std::string &consulta,
                       ResponderEsquema responder, std::function<bool()> soltada)>;

struct Conexiones {
    InvocarOrden invocar;
    AtenderEsquema paginas;
    // Once, after the window exists: the PDF files given on the command line.
    std::function<void(std::vector<std::string> rutas)> configurar;
    // Files handed to the running program later (a second launch, the file manager).
    std::function<void(const std::vector<std::string> &rutas)> abrir;
};

// What the shell needs fixed before it opens a window; throws when the embedded page is missing.
struct Contexto {
    std::string producto;
    std::string version;
    std::string identificador;
    std::string politica;
    size_t activos = 0;
};
Contexto construir_contexto();

// Runs the application on the calling thread, which becomes the main thread, until its window
// closes; answers the exit status. Later launches hand their files to the first one and end.
int ejecutar(int argc, char **argv, const Contexto &contexto, Conexiones conexiones);

// Replaces this process with `programa`, given `argumentos` (the first is its name): the bus name
// is released and the D-Bus connection closed first, so the new process starts as the first
// instance. Answers only when that fails, with the reason; callable from any thread but the main
// one, while the application runs.
std::string reiniciar(const std::string &programa, const std::vector<std::string> &argumentos);

// Sends the event `nombre` with its payload to the page of the main window; callable from any
// thread. Dropped when there is no window.
void emitir(const std::string &nombre, const std::string &datos_json);

} // namespace plumara_escritorio
