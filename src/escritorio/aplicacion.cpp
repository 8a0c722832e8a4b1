/*
 * Runs the desktop shell: a GTK application with one window around one WebKit view. ejecutar
 * prepares the environment and the shared Shell, then the application's signals build the window
 * and deliver files named on the command line or by later launches. The Shell is used from the
 * main thread; emitir and reiniciar reach it from other threads through en_hilo_principal. Events
 * go to the page as a DOM event run by script, and closing is a negotiation: the page is asked
 * first, and the user is asked directly if it cannot answer.
 */
#include "escritorio.h"

#include "activos.h"
#include "interno.h"
#include "politica.h"
#include "rutas.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace plumara_escritorio {

namespace interno {

namespace {

// Set at the start of ejecutar. Until then it equals no running thread, so en_hilo_principal would
// queue every task.
std::thread::id HILO_PRINCIPAL;

using Tarea = std::function<void()>;

gboolean correr_tarea(gpointer p) {
    (*static_cast<Tarea *>(p))();
    return G_SOURCE_REMOVE;
}

// Called by GLib when the source is destroyed, whether or not the task ran, so the task is freed
// in either case.
void borrar_tarea(gpointer p) {
    delete static_cast<Tarea *>(p);
}

} // namespace

Shell &shell() {
    static Shell s;
    return s;
}

Resultado Resultado::valor(const Json &j) {
    // Invalid UTF-8 is replaced with U+FFFD; the default handler would throw in the middle of
    // answering.
    return {true, j.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

Resultado Resultado::error(std::string texto) {
    return {false, std::move(texto)};
}

// Runs the task at once when already on the main thread, before returning; from any other thread
// it queues the task and returns without waiting. Callers that need the outcome have to wait for
// it themselves, as reiniciar does.
void en_hilo_principal(std::function<void()> f) {
    if (std::this_thread::get_id() == HILO_PRINCIPAL) {
        f();
        return;
    }
    // An idle source rather than g_main_context_invoke: between two iterations of the loop the
    // context is free, and invoke would then run the task on the calling thread.
    GSource *fuente = g_idle_source_new();
    // Idle sources normally have a lower priority and would wait behind redrawing and other
    // events; this puts the task level with ordinary ones.
    g_source_set_priority(fuente, G_PRIORITY_DEFAULT);
    g_source_set_callback(fuente, correr_tarea, new Tarea(std::move(f)), borrar_tarea);
    g_source_attach(fuente, nullptr);
    // The context keeps its own reference after attaching, so only ours is dropped here.
    g_source_unref(fuente);
}

namespace {

// Carries the completion callback through WebKit's untyped user data. emitir_aqui allocates it and
// evaluado takes ownership.
struct Evaluacion {
    std::function<void(bool)> al_terminar;
};

void evaluado(GObject *vista, GAsyncResult *resultado, gpointer datos) {
    std::unique_ptr<Evaluacion> e(static_cast<Evaluacion *>(datos));
    GError *error = nullptr;
    JSCValue *valor =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(vista), resultado, &error);
    if (valor)
        g_object_unref(valor);
    if (error)
        g_error_free(error);
    // True means that the script was evaluated, not that the page had a listener or acted on the
    // event. After the release above, the pointer is only compared with null.
    if (e && e->al_terminar)
        e->al_terminar(valor != nullptr);
}

} // namespace

// Must run on the main thread, since it touches the view. Once the window is destroyed there is no
// view, and the callback is told false immediately.
void emitir_aqui(const std::string &nombre, const Json &datos,
                 std::function<void(bool)> al_terminar) {
    Shell &s = shell();
    if (!s.vista) {
        if (al_terminar)
            al_terminar(false);
        return;
    }
    // JSON text is also a valid JavaScript expression, so the payload is placed in the script as
    // it is, with its quotes already escaped by dump.
    Json detalle = {{"nombre", nombre}, {"datos", datos}};
    std::string script = "window.dispatchEvent(new CustomEvent(\"plumara:evento\", {detail: " +
                         detalle.dump(-1, ' ', false, Json::error_handler_t::replace) + "}));";
    webkit_web_view_evaluate_javascript(s.vista, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, evaluado,
                                        new Evaluacion{std::move(al_terminar)});
}

// Closes without asking again: cerrar_ya makes al_pedir_cierre let any later request through. The
// pending timer is removed first, or it would question the user about a window that is gone. A
// second call finds no window, because al_destruir_ventana has cleared the pointer.
void cerrar_ventana() {
    Shell &s = shell();
    s.cerrar_ya = true;
    if (s.temporizador_cierre) {
        g_source_remove(s.temporizador_cierre);
        s.temporizador_cierre = 0;
    }
    if (s.ventana)
        gtk_widget_destroy(s.ventana);
}

void registrar_ventana(TablaPlugins &t) {
    t["plugin:window|destroy"] = [](const ArgsPlugin &, const Contestar &fin) {
        fin(Resultado::valor(nullptr));
        // After the answer has left: destroying the view now would drop it.
        g_idle_add(
            [](gpointer) {
                cerrar_ventana();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    };
    t["plugin:window|set_title"] = [](const ArgsPlugin &a, const Contestar &fin) {
        std::string titulo = a.texto_requerido("titulo");
        Shell &s = shell();
        // The window may already be gone when the request arrives; the page still gets its answer.
        if (s.ventana)
            gtk_window_set_title(GTK_WINDOW(s.ventana), titulo.c_str());
        fin(Resultado::valor(nullptr));
    };
    t["plugin:window|interceptar_cierre"] = [](const ArgsPlugin &a, const Contestar &fin) {
        // Decides whether al_pedir_cierre consults the page. The page has to ask for it again
        // after each load, since al_cambiar_carga clears it.
        shell().cierre_interceptado = a.booleano("activo");
        fin(Resultado::valor(nullptr));
    };
}

} // namespace interno

using namespace interno;

namespace {

// Files handed over while the program runs: appended to the waiting list, then told to the page.
void entregar_archivos(const std::vector<std::string> &rutas) {
    Shell &s = shell();
    if (s.conexiones.abrir)
        s.conexiones.abrir(rutas);
    emitir_aqui("abrir-archivos", Json(rutas));
    if (s.ventana)
        gtk_window_present(GTK_WINDOW(s.ventana));
}

int al_recibir_linea(GApplication *, GApplicationCommandLine *linea, gpointer) {
    Shell &s = shell();
    int n = 0;
    // The list is a copy that belongs to the caller, so it is turned into strings and freed at
    // once.
    gchar **argv = g_application_command_line_get_arguments(linea, &n);
    std::vector<std::string> argumentos(argv, argv + n);
    g_strfreev(argv);
    // Only the first local launch goes to the setup hook. Later or remote ones are deliveries to a
    // running program and take the path below.
    if (!g_application_command_line_get_is_remote(linea) && !s.configurada) {
        // The setup hook: the window exists; the page asks for these with `archivos_iniciales`.
        s.configurada = true;
        if (s.conexiones.configurar)
            s.conexiones.configurar(archivos_de_argumentos(argumentos));
        return 0;
    }
    // Relative names have to be resolved against the folder of the launch that sent them, not that
    // of this process.
    const gchar *carpeta = g_application_command_line_get_cwd(linea);
    entregar_archivos(archivos_de_otra_instancia(argumentos, carpeta ? carpeta : ""));
    return 0;
}

// Handles files that arrive as GFile objects. An entry whose URI gives no local path is skipped,
// and the window is brought forward even if none is left.
void al_abrir(GApplication *, GFile **archivos, int n, const char *, gpointer) {
    std::vector<std::string> rutas;
    for (int i = 0; i < n; ++i) {
        gchar *uri = g_file_get_uri(archivos[i]);
        if (auto ruta = ruta_de_uri_archivo(uri ? uri : ""))
            rutas.push_back(*ruta);
        g_free(uri);
    }
    entregar_archivos(rutas);
}

// --- Navigation, windows and menus ---------------------------------------------------------

gboolean al_decidir(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType tipo,
                    gpointer) {
    // Requests for a new window are refused whatever their address. Returning TRUE tells WebKit
    // that the decision has been made.
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto *nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction *accion =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
        // Navigation stays within the application's own origin; a request without an address is
        // refused too.
        if (!uri || !es_del_origen(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    // Leaves everything else, including navigation inside the origin, to WebKit's default
    // handling.
    return FALSE;
}

GtkWidget *al_crear(WebKitWebView *, WebKitNavigationAction *, gpointer) {
    // Returning no widget refuses the new view that a script asked for.
    return nullptr;
}

void al_cerrar_vista(WebKitWebView *, gpointer) {
    cerrar_ventana();
}

// Only editing and copying stay in the context menu: going back or reloading would drop the
// page's state while the engine keeps its documents open.
gboolean al_menu_contextual(WebKitWebView *, WebKitContextMenu *menu, GdkEvent *,
                            WebKitHitTestResult *, gpointer) {
    // NO_ACTION is what WebKit reports for separators, so they survive the filter and are dealt
    // with at the end.
    static const WebKitContextMenuAction PERMITIDAS[] = {
        WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
        WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
        WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
        WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
        WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
    };
    // Removing an item changes the menu's own list, so the loop walks a copy of it.
    GList *elementos = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList *l = elementos; l; l = l->next) {
        auto *elemento = static_cast<WebKitContextMenuItem *>(l->data);
        auto accion = webkit_context_menu_item_get_stock_action(elemento);
        bool permitida = false;
        for (auto p : PERMITIDAS)
            permitida = permitida || p == accion;
        if (!permitida)
            webkit_context_menu_remove(menu, elemento);
    }
    g_list_free(elementos);
    // Separators alone make no menu.
    bool vacio = true;
    for (GList *l = webkit_context_menu_get_items(menu); l; l = l->next)
        if (!webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem *>(l->data)))
            vacio = false;
    // TRUE stops the menu from being shown.
    return vacio;
}

void al_cambiar_carga(WebKitWebView *, WebKitLoadEvent evento, gpointer) {
    // Waits for the commit: before it the old page is still in place, and its hold on closing must
    // remain.
    if (evento != WEBKIT_LOAD_COMMITTED)
        return;
    // A new page has not taken over the close request yet.
    Shell &s = shell();
    s.cierre_interceptado = false;
    s.proceso_caido = false;
}

void al_terminar_proceso(WebKitWebView *, WebKitWebProcessTerminationReason motivo, gpointer) {
    // From now on al_pedir_cierre skips the page and asks the user at once, until a new load
    // commits.
    shell().proceso_caido = true;
    // The window goes blank without a word otherwise.
    std::fprintf(stderr, "Plumara: el proceso web ha terminado (%s)\n",
                 motivo == WEBKIT_WEB_PROCESS_CRASHED                 ? "fallo"
                 : motivo == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "límite de memoria"
                                                                      : "terminado");
}

// --- Closing the window --------------------------------------------------------------------

gboolean sin_respuesta_al_cierre(gpointer) {
    Shell &s = shell();
    // Cleared first, because returning G_SOURCE_REMOVE destroys the source and its number must not
    // be removed again later. The zero also tells a late script callback that the user has already
    // been asked.
    s.temporizador_cierre = 0;
    preguntar_cierre_sin_respuesta();
    return G_SOURCE_REMOVE;
}

gboolean al_pedir_cierre(GtkWidget *, GdkEvent *, gpointer) {
    Shell &s = shell();
    // FALSE lets GTK go on and destroy the window; TRUE below keeps it open while the page or the
    // user decides.
    if (s.cerrar_ya || !s.cierre_interceptado)
        return FALSE;
    if (s.proceso_caido) {
        preguntar_cierre_sin_respuesta();
        return TRUE;
    }
    // The page runs its own flow and ends with `plugin:window|destroy`; if the script does not
    // even run (a hung or dead web process) the user is asked here.
    if (s.temporizador_cierre)
        g_source_remove(s.temporizador_cierre);
    // The timer covers a web process that hangs: if the script has not reported back within 3
    // seconds, the user is asked. It is set before the event is sent, because without a view the
    // callback runs immediately and expects to find it.
    s.temporizador_cierre = g_timeout_add_seconds(3, sin_respuesta_al_cierre, nullptr);
    emitir_aqui("cerrar-solicitado", nullptr, [](bool ejecutado) {
        Shell &s = shell();
        // The timer has already fired, or cerrar_ventana has cancelled it, so there is nothing
        // left to do here.
        if (!s.temporizador_cierre)
            return;
        g_source_remove(s.temporizador_cierre);
        s.temporizador_cierre = 0;
        // Once the script has run, the decision is the page's, however long its own dialog takes;
        // no timer is left.
        if (!ejecutado)
            preguntar_cierre_sin_respuesta();
    });
    return TRUE;
}

void al_destruir_ventana(GtkWidget *, gpointer) {
    Shell &s = shell();
    // Both pointers are cleared because GTK owns the widgets. Later events then find no view, and
    // callers testing the window do nothing.
    s.ventana = nullptr;
    s.vista = nullptr;
    // The help goes with the main window, so the application ends.
    cerrar_ayuda();
}

// --- Files dragged in from outside ---------------------------------------------------------

void soltar_si_listo() {
    // A drop needs two things that may come in either order: the paths from al_recibir_arrastre
    // and the release from al_soltar. Both handlers call this, and whichever completes the pair
    // sends the event. If the data came during the movement, the release sends it; if the release
    // came first, the data does.
    Shell &s = shell();
    if (!s.arrastre_soltado || s.rutas_arrastre.empty())
        return;
    // The state is emptied before sending, so another arrival of the same data does not deliver
    // the files twice.
    std::vector<std::string> rutas = std::move(s.rutas_arrastre);
    s.arrastre = nullptr;
    s.rutas_arrastre.clear();
    s.arrastre_soltado = false;
    emitir_aqui("archivos-soltados", Json(rutas));
}

// WebKit asks for the drag's data while it moves over the page; the URI list is read here and
// the page's own drags (which have a source widget) are left alone.
void al_recibir_arrastre(GtkWidget *, GdkDragContext *contexto, gint, gint, GtkSelectionData *datos,
                         guint, guint, gpointer) {
    if (gtk_drag_get_source_widget(contexto))
        return;
    gchar **uris = gtk_selection_data_get_uris(datos);
    if (!uris)
        return;
    Shell &s = shell();
    // A different context is a new drag, so a release left over from an earlier one must not count
    // for it.
    if (s.arrastre != contexto)
        s.arrastre_soltado = false;
    s.arrastre = contexto;
    // The data can be received several times during one drag; clearing first keeps the paths from
    // piling up.
    s.rutas_arrastre.clear();
    for (gchar **u = uris; *u; ++u)
        if (auto ruta = ruta_de_uri_archivo(*u))
            s.rutas_arrastre.push_back(*ruta);
    g_strfreev(uris);
    soltar_si_listo();
}

gboolean al_soltar(GtkWidget *, GdkDragContext *contexto, gint, gint, guint, gpointer) {
    if (gtk_drag_get_source_widget(contexto))
        return FALSE;
    Shell &s = shell();
    // No data has been seen for this drag yet, so paths left by an earlier one are discarded and
    // the release waits for its own.
    if (s.arrastre != contexto) {
        s.arrastre = contexto;
        s.rutas_arrastre.clear();
    }
    s.arrastre_soltado = true;
    soltar_si_listo();
    return FALSE; // WebKit still delivers the drop to the page
}

// --- Automation ----------------------------------------------------------------------------

WebKitWebView *al_pedir_vista(WebKitAutomationSession *, gpointer) {
    // Hands the automation session the existing view instead of opening another.
    return shell().vista;
}

void al_empezar_automatizacion(WebKitWebContext *, WebKitAutomationSession *sesion, gpointer) {
    WebKitApplicationInfo *info = webkit_application_info_new();
    webkit_application_info_set_name(info, PRODUCTO);
    webkit_application_info_set_version(info, VERSION_MAYOR, VERSION_MENOR, VERSION_PARCHE);
    webkit_automation_session_set_application_info(sesion, info);
    webkit_application_info_unref(info);
    g_signal_connect(sesion, "create-web-view", G_CALLBACK(al_pedir_vista), nullptr);
}

// --- Start-up --------------------------------------------------------------------------------

WebKitWebContext *crear_contexto_web(bool automatizada, bool aislada) {
    // A persistent data folder keeps the page's local storage across runs.
    gchar *datos = g_build_filename(g_get_user_data_dir(), "plumara", nullptr);
    gchar *cache = g_build_filename(g_get_user_cache_dir(), "plumara", nullptr);
    WebKitWebsiteDataManager *gestor = webkit_website_data_manager_new(
        "base-data-directory", datos, "base-cache-directory", cache, nullptr);
    // The data manager has copied both folder names, and further down the context holds its own
    // reference to the manager, so the local ones can be released.
    g_free(datos);
    g_free(cache);
    WebKitWebContext *web = webkit_web_context_new_with_website_data_manager(gestor);
    g_object_unref(gestor);
    // Before the first web process starts, or it has no effect.
    webkit_web_context_set_sandbox_enabled(web, aislada ? TRUE : FALSE);
    // Page images are not kept decoded beyond what is on screen: a long document must not
    // grow the web process with every page scrolled past.
    webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Done before al_iniciar creates the view and loads the first address.
    registrar_esquemas(web);
    if (automatizada) {
        webkit_web_context_set_automation_allowed(web, TRUE);
        g_signal_connect(web, "automation-started", G_CALLBACK(al_empezar_automatizacion), nullptr);
    }
    return web;
}

WebKitWebView *crear_vista(WebKitWebContext *web, bool automatizada) {
    WebKitUserContentManager *ucm = webkit_user_content_manager_new();
    conectar_puente(ucm);
    WebKitSettings *ajustes = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "enable-write-console-messages-to-stdout", automatizada ? TRUE : FALSE, nullptr);
    // The context, content manager and automation flag can only be set while the view is being
    // constructed, so they are all given here and not through setters.
    auto *vista = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", ucm, "settings", ajustes,
        "is-controlled-by-automation", automatizada ? TRUE : FALSE, nullptr));
    g_object_unref(ajustes);
    g_object_unref(ucm);
    g_signal_connect(vista, "decide-policy", G_CALLBACK(al_decidir), nullptr);
    g_signal_connect(vista, "create", G_CALLBACK(al_crear), nullptr);
    g_signal_connect(vista, "close", G_CALLBACK(al_cerrar_vista), nullptr);
    g_signal_connect(vista, "context-menu", G_CALLBACK(al_menu_contextual), nullptr);
    g_signal_connect(vista, "load-changed", G_CALLBACK(al_cambiar_carga), nullptr);
    g_signal_connect(vista, "web-process-terminated", G_CALLBACK(al_terminar_proceso), nullptr);
    g_signal_connect(vista, "drag-data-received", G_CALLBACK(al_recibir_arrastre), nullptr);
    g_signal_connect(vista, "drag-drop", G_CALLBACK(al_soltar), nullptr);
    return vista;
}

// Builds everything the window needs, in dependency order: the sandbox probe, the web context that
// takes its result, the view in that context, then the window around the view. It handles
// "startup", so it runs once, in the primary instance, before any command line is delivered.
void al_iniciar(GApplication *app, gpointer) {
    Shell &s = shell();
    // Only the first instance opens a window; later launches hand their files over and end.
    std::string sin_aislamiento = motivo_sin_aislamiento();
    // An empty reason means that the probe succeeded. Otherwise the program goes on without the
    // sandbox and says why on the error output.
    s.aislada = sin_aislamiento.empty();
    if (!s.aislada)
        std::fprintf(stderr, "Plumara: el proceso web funciona sin aislamiento: %s\n",
                     sin_aislamiento.c_str());
    s.web = crear_contexto_web(s.automatizada, s.aislada);
    s.vista = crear_vista(s.web, s.automatizada);

    GtkWidget *ventana = gtk_application_window_new(GTK_APPLICATION(app));
    gtk_widget_set_name(ventana, "main");
    gtk_window_set_title(GTK_WINDOW(ventana), PRODUCTO);
    gtk_window_set_default_size(GTK_WINDOW(ventana), ANCHO_VENTANA, ALTO_VENTANA);
    GdkGeometry minimo{};
    minimo.min_width = ANCHO_MINIMO;
    minimo.min_height = ALTO_MINIMO;
    gtk_window_set_geometry_hints(GTK_WINDOW(ventana), nullptr, &minimo, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(ventana), caja_con_menu(GTK_WIDGET(s.vista)));
    g_signal_connect(ventana, "delete-event", G_CALLBACK(al_pedir_cierre), nullptr);
    g_signal_connect(ventana, "destroy", G_CALLBACK(al_destruir_ventana), nullptr);
    s.ventana = ventana;

    webkit_web_view_load_uri(s.vista, direccion_app("/index.html").c_str());
    gtk_widget_show_all(ventana);
    gtk_window_present(GTK_WINDOW(ventana));
}

} // namespace

Contexto construir_contexto() {
    // Checked here so that a build without its interface fails with a clear message before any
    // window opens.
    if (!activos::buscar("/index.html"))
        throw std::runtime_error(
            "la interfaz no está incrustada en el programa (falta «/index.html»)");
    Contexto c;
    c.producto = PRODUCTO;
    c.version = VERSION;
    c.identificador = IDENTIFICADOR;
    c.politica = politica_contenido();
    c.activos = activos::tabla().size();
    return c;
}

// Returns 1 when the inspector settings are refused, 101 when there is no display, and otherwise
// the status of the application loop. The call blocks until that loop ends, and the thread that
// makes it becomes the main thread.
int ejecutar(int argc, char **argv, const Contexto &contexto, Conexiones conexiones) {
    interno::HILO_PRINCIPAL = std::this_thread::get_id();
    // Before GTK starts threads and long before the web context reads the inspector variables.
    RevisionInspector inspector = revisar_inspector(entorno_actual());
    for (const auto &nombre : inspector.quitar)
        g_unsetenv(nombre.c_str());
    if (!inspector.error.empty()) {
        std::fprintf(stderr, "Plumara no arranca: %s\n", inspector.error.c_str());
        return 1;
    }
    // Texts follow the user's locale, numbers stay in C: the engine writes PDF numbers through
    // the C library, which must keep the decimal point.
    gtk_disable_setlocale();
    std::setlocale(LC_ALL, "");
    // Has to follow the LC_ALL call, which would set the numeric category again. In a German
    // locale, for instance, 0.5 would be written as "0,5".
    std::setlocale(LC_NUMERIC, "C");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("error al iniciar Plumara: no se puede abrir la pantalla\n", stderr);
        return 101;
    }
    // The Shell has to be complete before the loop starts, because al_iniciar reads automatizada
    // and the first command line uses conexiones.
    Shell &s = shell();
    s.contexto = contexto;
    s.conexiones = std::move(conexiones);
    s.automatizada = inspector.automatizada;
    g_set_prgname("plumara");
    g_set_application_name(PRODUCTO);
    GtkApplication *app = nueva_aplicacion(IDENTIFICADOR);
    s.app = app;
    g_signal_connect(app, "startup", G_CALLBACK(al_iniciar), nullptr);
    g_signal_connect(app, "command-line", G_CALLBACK(al_recibir_linea), nullptr);
    g_signal_connect(app, "open", G_CALLBACK(al_abrir), nullptr);
    int estado = g_application_run(G_APPLICATION(app), argc, argv);
    return estado;
}

// Replaces the running process with programa. On success it never returns; on failure it gives the
// system's reason. It may be called from any thread: on the main one the task runs directly, so
// waiting does not block it, while from another the main loop must be running.
std::string reiniciar(const std::string &programa, const std::vector<std::string> &argumentos) {
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto fallo = std::make_shared<std::promise<std::string>>();
    auto respuesta = fallo->get_future();
    en_hilo_principal([fallo, programa, argumentos] {
        Shell &s = shell();
        GDBusConnection *bus =
            s.app ? g_application_get_dbus_connection(G_APPLICATION(s.app)) : nullptr;
        if (bus) {
            // Released by a call the bus answers, so the name is free before the new process
            // asks for it.
            GVariant *r = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ReleaseName", g_variant_new("(s)", IDENTIFICADOR), nullptr, G_DBUS_CALL_FLAGS_NONE,
                5000, nullptr, nullptr);
            if (r)
                g_variant_unref(r);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
        }
        // These pointers lead into the strings captured by the task, which live until execv has
        // copied them. The first argument serves as the program's own name, so an empty list gets
        // programa in its place.
        std::vector<char *> argv;
        for (const auto &a : argumentos)
            argv.push_back(const_cast<char *>(a.c_str()));
        if (argv.empty())
            argv.push_back(const_cast<char *>(programa.c_str()));
        argv.push_back(nullptr);
        // execv discards unwritten stdio buffers, so all output streams are flushed first.
        std::fflush(nullptr);
        execv(programa.c_str(), argv.data());
        // Reached only when execv has failed; this is what wakes the waiting caller.
        fallo->set_value(std::strerror(errno));
    });
    return respuesta.get();
}

void emitir(const std::string &nombre, const std::string &datos_json) {
    // Parses without exceptions. Text that is not valid JSON yields a discarded value, and the
    // event is silently dropped.
    Json datos = Json::parse(datos_json, nullptr, false);
    if (datos.is_discarded())
        return;
    // Name and data are captured by value, because the task may run after this call has returned.
    en_hilo_principal([nombre, datos = std::move(datos)] { emitir_aqui(nombre, datos); });
}

} // namespace plumara_escritorio
