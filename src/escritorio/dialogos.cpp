// Native dialogs for the page: file choosers (GtkFileChooserNative, which uses the desktop portal
// when there is one) and message boxes, all modal to the main window and answered asynchronously.

#include "interno.h"
#include "politica.h"
#include "rutas.h"

#include <gtk/gtk.h>

namespace plumara_escritorio::interno {

namespace {

// Turns the page's dialog commands into GTK dialogs and sends the user's choice back as JSON. Each
// command reads its arguments, builds and shows the dialog and returns at once; the answer
// callback waits on the heap, passed as signal data, until the response handler takes it over,
// calls it and frees it. The question about a window that doesn't respond follows its own path: it
// has no callback, and a flag in the shell keeps a second one from opening over the first. Without
// a main window, the dialogs have no parent.
GtkWindow *padre() {
    Shell &s = shell();
    return s.ventana ? GTK_WINDOW(s.ventana) : nullptr;
}

// A missing key, a value of another type and arguments that aren't an object all give the
// fallback, so callers need no checks of their own.
std::string texto_de(const Json &j, const char *clave, const std::string &si_no) {
    if (!j.is_object())
        return si_no;
    auto it = j.find(clave);
    return it != j.end() && it->is_string() ? it->get<std::string>() : si_no;
}

// Only a real JSON true counts: 1 or "true" gives false.
bool booleano_de(const Json &j, const char *clave) {
    if (!j.is_object())
        return false;
    auto it = j.find(clave);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

// "pdf" becomes "*.[pP][dD][fF]": GTK 3's patterns tell capitals apart.
std::string patron(const std::string &extension) {
    std::string r = "*.";
    for (char c : extension) {
        // Only ASCII letters get a bracket pair, whatever the locale; other bytes are copied as
        // they are, so "mp3" becomes "*.[mM][pP]3".
        if (g_ascii_isalpha(c)) {
            r += '[';
            r += g_ascii_tolower(c);
            r += g_ascii_toupper(c);
            r += ']';
        } else {
            r += c;
        }
    }
    return r;
}

void preparar_selector(GtkFileChooser *selector, const Json &args) {
    std::string carpeta = texto_de(args, "carpeta", "");
    if (!carpeta.empty())
        gtk_file_chooser_set_current_folder(selector, carpeta.c_str());
    // For arguments that aren't an object the iterator is set to the end, so the next test covers
    // both that case and a missing key.
    auto filtros = args.is_object() ? args.find("filtros") : args.end();
    if (filtros == args.end() || !filtros->is_array())
        return;
    for (const auto &f : *filtros) {
        GtkFileFilter *filtro = gtk_file_filter_new();
        gtk_file_filter_set_name(filtro, texto_de(f, "nombre", "").c_str());
        if (f.contains("extensiones") && f["extensiones"].is_array())
            for (const auto &e : f["extensiones"])
                if (e.is_string())
                    gtk_file_filter_add_pattern(filtro, patron(e.get<std::string>()).c_str());
        // A new filter has a floating reference, which the chooser takes over, so there is nothing
        // to release here.
        gtk_file_chooser_add_filter(selector, filtro);
    }
}

// File names come from GTK as bytes that need not be UTF-8, so they go through texto_utf8 before
// entering the JSON.
std::string nombre_a_texto(const char *nombre) {
    return texto_utf8(nombre ? nombre : "");
}

constexpr auto MODAL =
    static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);

// What al_responder_selector needs once the command has returned: the callback, and guardar, which
// decides the shape of the answer.
struct Pendiente {
    Contestar fin;
    bool guardar = false;
};

// Saving answers with one path or null; opening answers with an array, even for a single file or
// folder, and an empty one on cancel. The names must be read before the dialog is released.
void al_responder_selector(GtkNativeDialog *dialogo, gint respuesta, gpointer datos) {
    std::unique_ptr<Pendiente> p(static_cast<Pendiente *>(datos));
    auto *selector = GTK_FILE_CHOOSER(dialogo);
    Json r = p->guardar ? Json(nullptr) : Json::array();
    if (respuesta == GTK_RESPONSE_ACCEPT) {
        if (p->guardar) {
            gchar *nombre = gtk_file_chooser_get_filename(selector);
            if (nombre)
                r = nombre_a_texto(nombre);
            g_free(nombre);
        } else {
            GSList *nombres = gtk_file_chooser_get_filenames(selector);
            for (GSList *l = nombres; l; l = l->next)
                r.push_back(nombre_a_texto(static_cast<char *>(l->data)));
            g_slist_free_full(nombres, g_free);
        }
    }
    // A native dialog isn't a widget and no container owns it: this drops the reference held since
    // its creation.
    g_object_unref(dialogo);
    p->fin(Resultado::valor(r));
}

// Takes over the chooser and the callback; both live until al_responder_selector runs.
void mostrar_selector(GtkFileChooserNative *dialogo, bool guardar, Contestar fin) {
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialogo), TRUE);
    auto *pendiente = new Pendiente{std::move(fin), guardar};
    g_signal_connect(dialogo, "response", G_CALLBACK(al_responder_selector), pendiente);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialogo));
}

// Only response 1, the first button, answers true. Other buttons have higher numbers, and closing
// the box gives a negative GTK code, so both answer false.
void al_responder_mensaje(GtkDialog *dialogo, gint respuesta, gpointer datos) {
    std::unique_ptr<Contestar> fin(static_cast<Contestar *>(datos));
    gtk_widget_destroy(GTK_WIDGET(dialogo));
    (*fin)(Resultado::valor(respuesta == 1));
}

void al_responder_cierre(GtkDialog *dialogo, gint respuesta, gpointer) {
    gtk_widget_destroy(GTK_WIDGET(dialogo));
    // Cleared before acting on the answer, so that after a cancel the question can be asked again.
    shell().preguntando_cierre = false;
    if (respuesta == GTK_RESPONSE_ACCEPT)
        cerrar_ventana();
}

void dialogo_abrir(const Json &args, Contestar fin) {
    bool carpeta = booleano_de(args, "directorio");
    std::string titulo = texto_de(args, "titulo", "Abrir");
    GtkFileChooserNative *d = gtk_file_chooser_native_new(
        titulo.c_str(), padre(),
        carpeta ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Abrir",
        "_Cancelar");
    // Even when only one file may be picked, the page receives an array.
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), booleano_de(args, "multiple"));
    preparar_selector(GTK_FILE_CHOOSER(d), args);
    mostrar_selector(d, false, std::move(fin));
}

void dialogo_guardar(const Json &args, Contestar fin) {
    std::string titulo = texto_de(args, "titulo", "Guardar");
    GtkFileChooserNative *d = gtk_file_chooser_native_new(
        titulo.c_str(), padre(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Guardar", "_Cancelar");
    // GTK asks about replacing an existing file before it reports acceptance, so the handler sees
    // only a confirmed name.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(d), TRUE);
    preparar_selector(GTK_FILE_CHOOSER(d), args);
    std::string nombre = texto_de(args, "nombre", "");
    if (!nombre.empty())
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), nombre.c_str());
    mostrar_selector(d, true, std::move(fin));
}

void dialogo_mensaje(const Json &args, Contestar fin) {
    std::string tipo = texto_de(args, "tipo", "info");
    // Types other than "warning" and "error" are shown as plain information.
    GtkMessageType t = tipo == "warning" ? GTK_MESSAGE_WARNING
                       : tipo == "error" ? GTK_MESSAGE_ERROR
                                         : GTK_MESSAGE_INFO;
    std::string titulo = texto_de(args, "titulo", "");
    std::string mensaje = texto_de(args, "mensaje", "");
    // The title serves as the main text and the message goes below it; when there is no title, the
    // message takes its place. The "%s" format keeps a percent sign in the page's text from being
    // read as a directive.
    GtkWidget *d = gtk_message_dialog_new(padre(), MODAL, t, GTK_BUTTONS_NONE, "%s",
                                          (titulo.empty() ? mensaje : titulo).c_str());
    if (!titulo.empty() && !mensaje.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", mensaje.c_str());
    gtk_window_set_title(GTK_WINDOW(d), titulo.empty() ? PRODUCTO : titulo.c_str());
    std::vector<std::string> botones;
    if (args.is_object() && args.contains("botones") && args["botones"].is_array())
        for (const auto &b : args["botones"])
            if (b.is_string())
                botones.push_back(b.get<std::string>());
    // An empty list, or one without strings, still gets a button, and pressing it answers true.
    if (botones.empty())
        botones.push_back("Aceptar");
    // The first button is the affirmative one: it goes last, where GTK puts the main action.
    for (size_t i = botones.size(); i-- > 0;)
        gtk_dialog_add_button(GTK_DIALOG(d), botones[i].c_str(), static_cast<gint>(i + 1));
    // Response numbers follow the page's order, not the order of adding: with "Sí" and "No", "No"
    // is added first as 2 and "Sí" last as 1. Enter therefore picks the page's first button.
    gtk_dialog_set_default_response(GTK_DIALOG(d), 1);
    g_signal_connect(d, "response", G_CALLBACK(al_responder_mensaje),
                     new Contestar(std::move(fin)));
    gtk_widget_show(d);
}

} // namespace

// The callback is passed on by value, so each dialog keeps a copy that outlasts the command's
// call.
void registrar_dialogos(TablaPlugins &t) {
    t["plugin:dialog|open"] = [](const ArgsPlugin &a, const Contestar &fin) {
        dialogo_abrir(a.json(), fin);
    };
    t["plugin:dialog|save"] = [](const ArgsPlugin &a, const Contestar &fin) {
        dialogo_guardar(a.json(), fin);
    };
    t["plugin:dialog|message"] = [](const ArgsPlugin &a, const Contestar &fin) {
        dialogo_mensaje(a.json(), fin);
    };
}

// Does nothing while the question is already on screen or when there is no main window to close.
void preguntar_cierre_sin_respuesta() {
    Shell &s = shell();
    if (s.preguntando_cierre || !s.ventana)
        return;
    s.preguntando_cierre = true;
    GtkWidget *d = gtk_message_dialog_new(padre(), MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE,
                                          "%s", "La ventana de Plumara no responde");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(d), "%s",
        "Si la cierras ahora, se perderán los cambios que no hayas guardado.");
    gtk_window_set_title(GTK_WINDOW(d), PRODUCTO);
    gtk_dialog_add_button(GTK_DIALOG(d), "Cancelar", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(d), "Cerrar sin guardar", GTK_RESPONSE_ACCEPT);
    // Enter keeps the window open, so losing unsaved changes takes a deliberate choice.
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    g_signal_connect(d, "response", G_CALLBACK(al_responder_cierre), nullptr);
    gtk_widget_show(d);
}

} // namespace plumara_escritorio::interno
