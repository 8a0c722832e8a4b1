// The help centre's window: a second window with a web view of its own that shows the embedded
// pages under "/web/". It has no command channel, gets no page images, opens no windows and
// goes with the main window.

#include "interno.h"
#include "politica.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdexcept>

namespace plumara_escritorio::interno {

namespace {

// Registers one command that opens a single help window, or brings the existing one forward,
// optionally at a given topic. A request goes from the topic check to the page address, which is
// then loaded into the current view or handed to crear to build the window. AYUDA holds the window
// and its view between calls; the window's destroy handler clears both, so a non-null ventana
// means there is a window to reuse. The signal handlers on the view keep it within the help pages
// while the reader moves around.
constexpr const char *TITULO_AYUDA = "Ayuda de Plumara";
constexpr int ANCHO_AYUDA = 1180, ALTO_AYUDA = 820;
constexpr int ANCHO_MINIMO_AYUDA = 720, ALTO_MINIMO_AYUDA = 520;

// Both pointers are borrowed: GTK owns the widgets. They are set together in crear and cleared
// together on destroy.
struct Ayuda {
    GtkWidget *ventana = nullptr;
    WebKitWebView *vista = nullptr;
};

Ayuda &AYUDA() {
    static Ayuda a;
    return a;
}

// The null test must come first, since a string_view cannot be built from a null pointer. The
// prefix keeps its closing slash, so a path of "/web/ayuda/index.html" passes and "/webs/x" does
// not. An address shorter than the prefix is simply unequal, because substr cuts the count to what
// is there.
bool bajo_web(const char *uri) {
    const std::string prefijo = direccion_app("/web/");
    return uri && es_del_origen(uri) && std::string_view(uri).substr(0, prefijo.size()) == prefijo;
}

// Returning TRUE tells WebKit the decision has been taken here; FALSE leaves it to the default
// handling. Requests for a new window are dropped wherever they point, navigations only when they
// leave "/web/", and other kinds of decision fall through.
gboolean al_decidir_ayuda(WebKitWebView *, WebKitPolicyDecision *decision,
                          WebKitPolicyDecisionType tipo, gpointer) {
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto *nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction *accion =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        if (!bajo_web(webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion)))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

// A null answer tells WebKit that no view was made for the request, so nothing opens.
GtkWidget *al_crear_ayuda(WebKitWebView *, WebKitNavigationAction *, gpointer) {
    return nullptr;
}

gboolean sin_menu_contextual(WebKitWebView *, WebKitContextMenu *menu, GdkEvent *,
                             WebKitHitTestResult *, gpointer) {
    // Copying stays; going back, reloading or opening links elsewhere does not.
    GList *elementos = g_list_copy(webkit_context_menu_get_items(menu));
    // The walk goes over a copy because each removal changes the menu's own list, which would
    // break the step to the next node.
    for (GList *l = elementos; l; l = l->next) {
        auto *e = static_cast<WebKitContextMenuItem *>(l->data);
        auto accion = webkit_context_menu_item_get_stock_action(e);
        if (accion != WEBKIT_CONTEXT_MENU_ACTION_COPY &&
            accion != WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL)
            webkit_context_menu_remove(menu, e);
    }
    g_list_free(elementos);
    // TRUE stops WebKit from showing the menu, so a click where neither action is offered doesn't
    // bring up an empty box.
    return webkit_context_menu_get_n_items(menu) == 0;
}

// Topic folders are plain names: nothing that could climb out of the help folder.
bool tema_valido(const std::string &t) {
    // A name of 64 characters is accepted, one of 65 is not. "primeros-pasos" passes, "Inicio"
    // fails on its capital and "a/b" on the slash.
    if (t.empty() || t.size() > 64)
        return false;
    for (char c : t)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// The topic goes into the path as it stands, so it must have passed tema_valido. "primeros-pasos"
// gives "/web/ayuda/primeros-pasos/index.html"; no topic gives the help centre's front page.
std::string direccion_tema(const std::optional<std::string> &tema) {
    return direccion_app(tema ? "/web/ayuda/" + *tema + "/index.html" : "/web/ayuda/index.html");
}

// Call it only with no help window open and with the shell's web context and application set; the
// command checks both first, and the pointers in AYUDA are overwritten here.
void crear(const std::string &direccion) {
    Shell &s = shell();
    Ayuda &a = AYUDA();
    // A content manager of its own, without the page's message handler.
    WebKitUserContentManager *ucm = webkit_user_content_manager_new();
    WebKitSettings *ajustes = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        nullptr);
    a.vista = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", s.web, "user-content-manager", ucm, "settings",
        ajustes, "is-controlled-by-automation", s.automatizada ? TRUE : FALSE, nullptr));
    // The view holds its own references to the settings and the content manager, so the ones from
    // their creation are released here.
    g_object_unref(ajustes);
    g_object_unref(ucm);
    g_signal_connect(a.vista, "decide-policy", G_CALLBACK(al_decidir_ayuda), nullptr);
    g_signal_connect(a.vista, "create", G_CALLBACK(al_crear_ayuda), nullptr);
    g_signal_connect(a.vista, "context-menu", G_CALLBACK(sin_menu_contextual), nullptr);

    a.ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // A GtkApplication keeps running while it has windows, so once this one is added it must be
    // closed too before the application can end by itself.
    gtk_window_set_application(GTK_WINDOW(a.ventana), s.app);
    gtk_widget_set_name(a.ventana, "ayuda");
    gtk_window_set_title(GTK_WINDOW(a.ventana), TITULO_AYUDA);
    gtk_window_set_default_size(GTK_WINDOW(a.ventana), ANCHO_AYUDA, ALTO_AYUDA);
    GdkGeometry minimo{};
    minimo.min_width = ANCHO_MINIMO_AYUDA;
    minimo.min_height = ALTO_MINIMO_AYUDA;
    gtk_window_set_geometry_hints(GTK_WINDOW(a.ventana), nullptr, &minimo, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(a.ventana), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(a.ventana), GTK_WIDGET(a.vista));
    // Runs whether the reader closes the window or cerrar_ayuda destroys it. Without it, the next
    // command would use pointers to freed widgets.
    g_signal_connect(a.ventana, "destroy",
                     G_CALLBACK(+[](GtkWidget *, gpointer) { AYUDA() = Ayuda{}; }), nullptr);
    webkit_web_view_load_uri(a.vista, direccion.c_str());
    gtk_widget_show_all(a.ventana);
    gtk_window_present(GTK_WINDOW(a.ventana));
}

} // namespace

// Can be called at any time: with no window it does nothing, and destroying one clears ventana
// through the destroy handler.
void cerrar_ayuda() {
    if (AYUDA().ventana)
        gtk_widget_destroy(AYUDA().ventana);
}

void registrar_ayuda(TablaPlugins &t) {
    t["plugin:ayuda|abrir"] = [](const ArgsPlugin &args, const Contestar &fin) {
        auto tema = args.texto("tema");
        if (tema && !tema_valido(*tema))
            return fin(Resultado::error("no existe el tema de ayuda «" + *tema + "»"));
        Shell &s = shell();
        if (!s.web || !s.app)
            return fin(Resultado::error("no hay ventana principal"));
        Ayuda &a = AYUDA();
        if (a.ventana) {
            // Without a topic, an open window keeps the page the reader was on and only comes to
            // the front.
            if (tema)
                webkit_web_view_load_uri(a.vista, direccion_tema(tema).c_str());
            gtk_window_deiconify(GTK_WINDOW(a.ventana));
            gtk_window_present(GTK_WINDOW(a.ventana));
        } else {
            crear(direccion_tema(tema));
        }
        fin(Resultado::valor(nullptr));
    };
}

} // namespace plumara_escritorio::interno
