// The native menu bar the page describes: drawn above the web view, the same entries popped up
// at a point, and each chosen item sent back to the page as the event "menu" with its id.
// Accelerators are shown, never bound: the keys reach the page, which runs the item itself, so
// text fields keep Ctrl+Z, Ctrl+A, Home and End.

#include "interno.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <stdexcept>

namespace plumara_escritorio::interno {

namespace {

// `descripcion` outlives the widgets, since pop-ups are built from it, while `elementos` holds
// borrowed pointers into the current bar. Whoever destroys that bar has to empty `elementos` as
// well.
struct Menu {
    GtkWidget *caja = nullptr;  // the window's vertical box: bar on top, view below
    GtkWidget *barra = nullptr; // the installed bar, if any
    Json descripcion = Json::array();
    // The bar's items by id, to enable, disable and check them without a rebuild.
    std::multimap<std::string, GtkWidget *> elementos;
    bool fijando = false; // a check item is being set from here, not chosen
};

// Created on first use and shared by the builders, the handlers and the commands below. It has no
// lock, so it belongs to the main thread like the widgets it points to.
Menu &MENU() {
    static Menu m;
    return m;
}

// The key under which an item carries the text its handler needs: the entry's id or, for a native
// entry, the command name.
const char *CLAVE_ID = "plumara-menu-id";

// An item that carries no such text, for example a submenu described without an id, gives an empty
// string instead of a null pointer.
std::string id_de(GtkWidget *w) {
    auto *id = static_cast<const char *>(g_object_get_data(G_OBJECT(w), CLAVE_ID));
    return id ? id : "";
}

// Reads the page's data leniently: a missing key or a value of another type gives an empty string,
// where a plain get would throw.
std::string texto_de(const Json &j, const char *clave) {
    auto it = j.find(clave);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The same leniency with false as the fallback. Only a JSON true counts, so 1 or "true" reads as
// false.
bool booleano_de(const Json &j, const char *clave) {
    auto it = j.find(clave);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

// The item's label and, right-aligned, its accelerator as the page writes it.
GtkWidget *etiquetas(const std::string &texto, const std::string &atajo) {
    GtkWidget *caja = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
    GtkWidget *nombre = gtk_label_new(texto.c_str());
    gtk_label_set_xalign(GTK_LABEL(nombre), 0);
    gtk_widget_set_hexpand(nombre, TRUE);
    // leer_menu tells the two labels apart by these widget names, so a rename here has to be made
    // there too.
    gtk_widget_set_name(nombre, "texto");
    gtk_box_pack_start(GTK_BOX(caja), nombre, TRUE, TRUE, 0);
    if (!atajo.empty()) {
        GtkWidget *tecla = gtk_label_new(atajo.c_str());
        gtk_widget_set_name(tecla, "atajo");
        gtk_style_context_add_class(gtk_widget_get_style_context(tecla), "accelerator");
        gtk_box_pack_end(GTK_BOX(caja), tecla, FALSE, FALSE, 0);
    }
    return caja;
}

void al_elegir(GtkMenuItem *item, gpointer) {
    emitir_aqui("menu", id_de(GTK_WIDGET(item)));
}

// A check item keeps the page's state: the page checks it once it has applied the theme.
const char *CLAVE_MARCADO = "plumara-menu-marcado";

// Records the wanted state on the item, then applies it. Changing the state makes GTK emit
// "activate", so `fijando` stays up during the call to keep al_elegir_tema from taking it for a
// choice.
void fijar_marcado(GtkWidget *w, bool marcado) {
    Menu &m = MENU();
    g_object_set_data(G_OBJECT(w), CLAVE_MARCADO, GINT_TO_POINTER(marcado ? 1 : 0));
    m.fijando = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), marcado);
    m.fijando = false;
}

// GTK has already toggled the item when this runs, so the recorded state is put back before the
// page is told. For an unmarked item, the click marks it, fijar_marcado unmarks it, and the mark
// appears only when `plugin:menu|estado` brings `marcado` as true.
void al_elegir_tema(GtkMenuItem *item, gpointer) {
    Menu &m = MENU();
    if (m.fijando)
        return;
    fijar_marcado(GTK_WIDGET(item),
                  GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), CLAVE_MARCADO)) != 0);
    emitir_aqui("menu", id_de(GTK_WIDGET(item)));
}

// Carries out a native entry without involving the page's "menu" event. A name outside this list
// does nothing.
void ejecutar_nativo(const std::string &nativo) {
    Shell &s = shell();
    if (!s.ventana || !s.vista)
        return;
    if (nativo == "Cut")
        webkit_web_view_execute_editing_command(s.vista, WEBKIT_EDITING_COMMAND_CUT);
    else if (nativo == "Copy")
        webkit_web_view_execute_editing_command(s.vista, WEBKIT_EDITING_COMMAND_COPY);
    else if (nativo == "Paste")
        webkit_web_view_execute_editing_command(s.vista, WEBKIT_EDITING_COMMAND_PASTE);
    else if (nativo == "Minimize")
        gtk_window_iconify(GTK_WINDOW(s.ventana));
    else if (nativo == "Maximize") {
        if (gtk_window_is_maximized(GTK_WINDOW(s.ventana)))
            gtk_window_unmaximize(GTK_WINDOW(s.ventana));
        else
            gtk_window_maximize(GTK_WINDOW(s.ventana));
    } else if (nativo == "Quit")
        gtk_window_close(GTK_WINDOW(s.ventana));
}

void al_elegir_nativo(GtkMenuItem *item, gpointer) {
    ejecutar_nativo(id_de(GTK_WIDGET(item)));
}

// Declared ahead because elemento and llenar call each other to build nested menus.
void llenar(GtkMenuShell *menu, const Json &entradas, bool registrar);

// Builds the widget for one entry; a missing or unknown `tipo` gives an ordinary item. `registrar`
// is true only for the bar: a pop-up's items are soon destroyed, and their pointers would be left
// dangling in `elementos`.
GtkWidget *elemento(const Json &e, bool registrar) {
    const std::string tipo = texto_de(e, "tipo");
    const std::string id = texto_de(e, "id");
    GtkWidget *w = nullptr;
    if (tipo == "separador")
        return gtk_separator_menu_item_new();
    if (tipo == "sub") {
        w = gtk_menu_item_new();
        gtk_container_add(GTK_CONTAINER(w), etiquetas(texto_de(e, "texto"), ""));
        GtkWidget *sub = gtk_menu_new();
        // The key is checked first because operator[] on a const Json requires it to exist.
        // Without an array the submenu is still attached, but empty.
        if (e.contains("items") && e["items"].is_array())
            llenar(GTK_MENU_SHELL(sub), e["items"], registrar);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
    } else if (tipo == "nativo") {
        w = gtk_menu_item_new();
        gtk_container_add(GTK_CONTAINER(w), etiquetas(texto_de(e, "texto"), ""));
        // Here the key holds the command name that ejecutar_nativo compares, not the entry's id.
        // The early return below keeps the item out of `elementos` and stops an id from
        // overwriting that name.
        g_object_set_data_full(G_OBJECT(w), CLAVE_ID, g_strdup(texto_de(e, "nativo").c_str()),
                               g_free);
        g_signal_connect(w, "activate", G_CALLBACK(al_elegir_nativo), nullptr);
        return w;
    } else if (tipo == "tema") {
        w = gtk_check_menu_item_new();
        gtk_container_add(GTK_CONTAINER(w), etiquetas(texto_de(e, "texto"), ""));
        // Set before the handler is connected, so the initial mark cannot reach al_elegir_tema.
        fijar_marcado(w, booleano_de(e, "marcado"));
        g_signal_connect(w, "activate", G_CALLBACK(al_elegir_tema), nullptr);
    } else {
        w = gtk_menu_item_new();
        gtk_container_add(GTK_CONTAINER(w), etiquetas(texto_de(e, "texto"), texto_de(e, "atajo")));
        // An entry that lacks `activo`, or has anything but true there, is drawn disabled.
        gtk_widget_set_sensitive(w, booleano_de(e, "activo"));
        g_signal_connect(w, "activate", G_CALLBACK(al_elegir), nullptr);
    }
    if (!id.empty()) {
        // The item owns a copy, freed along with it, because `id` ends with this call.
        g_object_set_data_full(G_OBJECT(w), CLAVE_ID, g_strdup(id.c_str()), g_free);
        if (registrar)
            MENU().elementos.emplace(id, w);
    }
    return w;
}

// Appends the entries in the page's order and skips those that are not objects.
void llenar(GtkMenuShell *menu, const Json &entradas, bool registrar) {
    for (const auto &e : entradas)
        if (e.is_object())
            gtk_menu_shell_append(menu, elemento(e, registrar));
}

// Applies one change to the stored description, so later pop-ups show it too.
void cambiar_descripcion(Json &entradas, const std::string &id, const Json &cambio) {
    for (auto &e : entradas) {
        if (!e.is_object())
            continue;
        if (e.contains("items") && e["items"].is_array())
            cambiar_descripcion(e["items"], id, cambio);
        else if (texto_de(e, "id") == id) {
            // Each field is taken only when it is a boolean, so a change like {"id": "x",
            // "activo": false} leaves `marcado` as it was.
            if (cambio.contains("activo") && cambio["activo"].is_boolean())
                e["activo"] = cambio["activo"];
            if (cambio.contains("marcado") && cambio["marcado"].is_boolean())
                e["marcado"] = cambio["marcado"];
        }
    }
}

// Keeps the two copies of the menu in step: the stored description for later pop-ups and the bar's
// live items. Several items may share an id, and all those registered under it are updated.
void aplicar_cambio(const Json &c) {
    Menu &m = MENU();
    const std::string id = texto_de(c, "id");
    cambiar_descripcion(m.descripcion, id, c);
    auto [desde, hasta] = m.elementos.equal_range(id);
    for (auto it = desde; it != hasta; ++it) {
        GtkWidget *w = it->second;
        if (c.contains("activo") && c["activo"].is_boolean())
            gtk_widget_set_sensitive(w, c["activo"].get<bool>());
        // An ordinary item can carry the same id, and the check-item calls are valid only on a
        // check item.
        if (c.contains("marcado") && c["marcado"].is_boolean() && GTK_IS_CHECK_MENU_ITEM(w))
            fijar_marcado(w, c["marcado"].get<bool>());
    }
}

// Replaces the whole bar. It needs the box from caja_con_menu and throws before changing anything
// when that is absent.
void instalar(const Json &menus) {
    Menu &m = MENU();
    if (!m.caja)
        throw std::runtime_error("la ventana no tiene sitio para el menú");
    if (m.barra)
        gtk_widget_destroy(m.barra);
    // Destroying the old bar destroyed its items too, so these pointers are dropped before llenar
    // registers the new ones.
    m.elementos.clear();
    m.descripcion = menus;
    m.barra = gtk_menu_bar_new();
    llenar(GTK_MENU_SHELL(m.barra), menus, true);
    gtk_box_pack_start(GTK_BOX(m.caja), m.barra, FALSE, FALSE, 0);
    // The view entered the box first, so the new bar is moved to the head of the child list.
    gtk_box_reorder_child(GTK_BOX(m.caja), m.barra, 0);
    gtk_widget_show_all(m.barra);
}

// The same entries as a pop-up, at a point of the page in logical pixels.
void mostrar(double x, double y) {
    Shell &s = shell();
    Menu &m = MENU();
    // The view has no GdkWindow until it is realized, and the pop-up is positioned against that
    // window.
    if (!s.vista || !gtk_widget_get_window(GTK_WIDGET(s.vista)))
        throw std::runtime_error("no hay ventana");
    GtkWidget *menu = gtk_menu_new();
    // Built afresh each time from the description, so it shows the changes applied since the bar
    // was installed.
    llenar(GTK_MENU_SHELL(menu), m.descripcion, false);
    gtk_widget_show_all(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(s.vista), nullptr);
    // Gone once closed; an item's "activate" runs before "deactivate".
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell *menu, gpointer) {
                         // Destruction waits for an idle callback, so the menu and its items
                         // survive the signal handling still in progress.
                         g_idle_add(
                             [](gpointer p) {
                                 gtk_widget_destroy(GTK_WIDGET(p));
                                 return G_SOURCE_REMOVE;
                             },
                             menu);
                     }),
                     nullptr);
    // Fractions are cut off: 10.7 and 20.2 give a one-pixel rectangle at (10, 20), where the
    // menu's top-left corner is placed.
    GdkRectangle punto{static_cast<int>(x), static_cast<int>(y), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(GTK_WIDGET(s.vista)), &punto,
                           GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

// For end-to-end runs: the bar as drawn, with each shown item's place in the main window.
Json leer_menu(GtkWidget *shell_menu, GdkWindow *principal) {
    Json r = Json::array();
    GList *hijos = gtk_container_get_children(GTK_CONTAINER(shell_menu));
    int ox = 0, oy = 0;
    if (principal)
        gdk_window_get_origin(principal, &ox, &oy);
    for (GList *l = hijos; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (GTK_IS_SEPARATOR_MENU_ITEM(w)) {
            r.push_back({{"tipo", "separador"}});
            continue;
        }
        // `atajo` stays null when the item shows no accelerator; the label loop below overwrites
        // these defaults.
        Json e = {{"id", id_de(w)},
                  {"texto", ""},
                  {"atajo", nullptr},
                  {"activo", gtk_widget_get_sensitive(w) == TRUE}};
        GtkWidget *caja = gtk_bin_get_child(GTK_BIN(w));
        if (caja && GTK_IS_CONTAINER(caja)) {
            GList *etq = gtk_container_get_children(GTK_CONTAINER(caja));
            for (GList *k = etq; k; k = k->next) {
                const char *nombre = gtk_widget_get_name(GTK_WIDGET(k->data));
                const char *t = gtk_label_get_text(GTK_LABEL(k->data));
                e[g_strcmp0(nombre, "atajo") == 0 ? "atajo" : "texto"] = t ? t : "";
            }
            g_list_free(etq);
        }
        if (GTK_IS_CHECK_MENU_ITEM(w))
            e["marcado"] = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w)) == TRUE;
        if (gtk_widget_get_mapped(w)) {
            GtkWidget *arriba = gtk_widget_get_toplevel(w);
            int x = 0, y = 0, wx = 0, wy = 0;
            gtk_widget_translate_coordinates(w, arriba, 0, 0, &x, &y);
            gdk_window_get_origin(gtk_widget_get_window(arriba), &wx, &wy);
            GtkAllocation a;
            gtk_widget_get_allocation(w, &a);
            // A submenu opens in a toplevel of its own, so positions go through screen
            // coordinates. With that toplevel at 300, the item 10 inside it and the main window at
            // 100, x is 300 + 10 - 100 = 210.
            e["caja"] = {wx + x - ox, wy + y - oy, a.width, a.height};
        }
        // A closed submenu is read too; its items are not mapped, so they come without `caja`.
        if (GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)))
            e["items"] = leer_menu(sub, principal);
        r.push_back(std::move(e));
    }
    // Only the list is freed here; the widgets belong to their container.
    g_list_free(hijos);
    return r;
}

} // namespace

// Has to run before the page installs a menu. The view is packed from the end and expands, leaving
// the top for the bar.
GtkWidget *caja_con_menu(GtkWidget *vista) {
    Menu &m = MENU();
    m.caja = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(m.caja), vista, TRUE, TRUE, 0);
    // Once the box is gone, instalar throws and aplicar_cambio finds no widgets, instead of either
    // using freed ones. The description is kept.
    g_signal_connect(m.caja, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer) {
                         Menu &m = MENU();
                         m.caja = nullptr;
                         m.barra = nullptr;
                         m.elementos.clear();
                     }),
                     nullptr);
    return m.caja;
}

void registrar_menu(TablaPlugins &t) {
    t["plugin:menu|instalar"] = [](const ArgsPlugin &a, const Contestar &fin) {
        auto it = a.json().find("menus");
        if (it == a.json().end() || !it->is_array())
            return fin(Resultado::error("invalid args `menus` for command `plugin:menu|instalar`: "
                                        "expected a sequence"));
        instalar(*it);
        fin(Resultado::valor(nullptr));
    };
    t["plugin:menu|estado"] = [](const ArgsPlugin &a, const Contestar &fin) {
        auto it = a.json().find("cambios");
        if (it == a.json().end() || !it->is_array())
            return fin(Resultado::error("invalid args `cambios` for command `plugin:menu|estado`: "
                                        "expected a sequence"));
        // Changes apply in order, so a later one for the same id wins; entries that are not
        // objects are skipped.
        for (const auto &c : *it)
            if (c.is_object())
                aplicar_cambio(c);
        fin(Resultado::valor(nullptr));
    };
    t["plugin:menu|mostrar"] = [](const ArgsPlugin &a, const Contestar &fin) {
        // A missing or non-numeric coordinate counts as 0.
        auto numero = [&](const char *clave) {
            auto it = a.json().find(clave);
            return it != a.json().end() && it->is_number() ? it->get<double>() : 0.0;
        };
        mostrar(numero("x"), numero("y"));
        fin(Resultado::valor(nullptr));
    };
    t["plugin:menu|edicion"] = [](const ArgsPlugin &a, const Contestar &fin) {
        const std::string orden = a.texto_requerido("orden");
        Shell &s = shell();
        // The name is checked before the view, so an unknown one is an error even with no window,
        // while a valid one then succeeds without effect.
        if (orden != "Undo" && orden != "Redo")
            return fin(Resultado::error("orden de edición desconocida «" + orden + "»"));
        if (s.vista)
            webkit_web_view_execute_editing_command(s.vista, orden == "Undo"
                                                                 ? WEBKIT_EDITING_COMMAND_UNDO
                                                                 : WEBKIT_EDITING_COMMAND_REDO);
        fin(Resultado::valor(nullptr));
    };
    t["plugin:menu|prueba"] = [](const ArgsPlugin &, const Contestar &fin) {
        Shell &s = shell();
        Menu &m = MENU();
        if (!s.automatizada)
            return fin(Resultado::error("solo bajo automatización"));
        GdkWindow *principal = s.ventana ? gtk_widget_get_window(s.ventana) : nullptr;
        // Without a bar the answer is an empty array, not an error.
        fin(Resultado::valor(m.barra ? leer_menu(m.barra, principal) : Json::array()));
    };
}

} // namespace plumara_escritorio::interno
