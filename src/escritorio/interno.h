#pragma once

// What the shell's own files share. GTK and WebKit types are only declared here, so the header
// stays free of their headers.

#include "escritorio.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GdkDragContext GdkDragContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace plumara_escritorio::interno {

using Json = nlohmann::ordered_json;

// A command's outcome as the page receives it: the result's JSON text, or the error text.
struct Resultado {
    bool ok = false;
    std::string cuerpo;
    static Resultado valor(const Json &j);
    static Resultado error(std::string texto);
};
using Contestar = std::function<void(Resultado)>;

// The one application and its main window; touched only on the main thread.
struct Shell {
    Contexto contexto;
    Conexiones conexiones;
    GtkApplication *app = nullptr;
    GtkWidget *ventana = nullptr;
    WebKitWebView *vista = nullptr;
    WebKitWebContext *web = nullptr;
    bool automatizada = false;
    bool aislada = false;     // the web process runs in WebKit's sandbox
    bool configurada = false; // the setup hook has run

    // Closing: the page takes the request over once it asks to; `cerrar_ya` lets it through.
    bool cierre_interceptado = false;
    bool cerrar_ya = false;
    bool proceso_caido = false;
    unsigned temporizador_cierre = 0;
    bool preguntando_cierre = false;

    // External file drags: the paths of the drag in progress, and whether it was dropped.
    GdkDragContext *arrastre = nullptr;
    std::vector<std::string> rutas_arrastre;
    bool arrastre_soltado = false;

    std::optional<int> tema_sistema; // gtk-application-prefer-dark-theme before the page set one
};
Shell &shell();

// Runs `f` on the main thread: at once when called there, otherwise from the main loop.
void en_hilo_principal(std::function<void()> f);

// Sends an event to the main window's page (main thread); `al_terminar`, when given, learns
// whether the page ran the script.
void emitir_aqui(const std::string &nombre, const Json &datos,
                 std::function<void(bool)> al_terminar = nullptr);

// Registers both schemes on the web context: the application's own pages and page images.
void registrar_esquemas(WebKitWebContext *web);

// Connects the page's command channel on the main view's content manager.
void conectar_puente(WebKitUserContentManager *ucm);

// Destroys the main window for real, ending the application.
void cerrar_ventana();

// The arguments of a shell command, read with the dispatcher's error wording. A key that is
// missing or null is absent.
class ArgsPlugin {
public:
    ArgsPlugin(const std::string &orden, const Json &json) : orden_(orden), json_(json) {}
    std::optional<std::string> texto(const char *clave) const;
    std::string texto_requerido(const char *clave) const;
    bool booleano(const char *clave) const; // false when absent
    const Json &json() const { return json_; }

private:
    const Json *buscar(const char *clave) const;
    const std::string &orden_;
    const Json &json_;
};

// The shell's own commands, by their whole name ("plugin:dialog|open"). Each facility adds its
// commands in one function; a handler answers once through `fin`, now or later.
using ManejadorPlugin = std::function<void(const ArgsPlugin &a, const Contestar &fin)>;
using TablaPlugins = std::map<std::string, ManejadorPlugin>;
void registrar_dialogos(TablaPlugins &t); // dialog: open, save, message
void registrar_ventana(TablaPlugins &t);  // window: destroy, set_title, interceptar_cierre
void registrar_app(TablaPlugins &t);      // app, path and clipboard
void registrar_menu(TablaPlugins &t);     // menu: instalar, estado, mostrar
void registrar_ayuda(TablaPlugins &t);    // ayuda: abrir

// The main window's content: the menu bar's place above the web view.
GtkWidget *caja_con_menu(GtkWidget *vista);

// Closes the help window, if open: it goes with the main window.
void cerrar_ayuda();

// Asks whether to close without saving when the page does not answer.
void preguntar_cierre_sin_respuesta();

// The application, handling its command line and `Open`; addresses of a D-Bus `Open` that are not
// local files are dropped before GIO sees them (bus.cpp).
GtkApplication *nueva_aplicacion(const char *identificador);

// The process environment as name and value pairs.
std::vector<std::pair<std::string, std::string>> entorno_actual();

// Why WebKit's sandbox cannot run here (PLUMARA_AISLAMIENTO=0, a missing program, bubblewrap
// unable to create its namespaces); empty when it can.
std::string motivo_sin_aislamiento();

} // namespace plumara_escritorio::interno
