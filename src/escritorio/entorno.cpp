// The shell's commands about the application and the desktop around it: names, theme, the
// user's folders and the clipboard.

#include "interno.h"
#include "politica.h"

#include <gtk/gtk.h>

namespace plumara_escritorio::interno {

namespace {

// Adds commands to the table that answer within the call itself, leaving nothing pending. The
// theme command checks the name and passes it to fijar_tema, which sets GTK's dark preference for
// the whole application; the shell remembers the starting value, so that a call without a theme
// can return to it.
void fijar_tema(const std::optional<std::string> &tema) {
    GtkSettings *ajustes = gtk_settings_get_default();
    if (!ajustes)
        return;
    Shell &s = shell();
    // Read once, before the first write, because afterwards the setting holds this function's own
    // value. If it starts at 1, "claro" writes 0 and a later call without a theme restores 1.
    if (!s.tema_sistema) {
        gboolean oscuro = FALSE;
        g_object_get(ajustes, "gtk-application-prefer-dark-theme", &oscuro, nullptr);
        s.tema_sistema = oscuro ? 1 : 0;
    }
    gboolean oscuro = tema ? (*tema == "oscuro") : (*s.tema_sistema != 0);
    g_object_set(ajustes, "gtk-application-prefer-dark-theme", oscuro, nullptr);
}

} // namespace

void registrar_app(TablaPlugins &t) {
    t["plugin:app|version"] = [](const ArgsPlugin &, const Contestar &fin) {
        fin(Resultado::valor(VERSION));
    };
    t["plugin:app|name"] = [](const ArgsPlugin &, const Contestar &fin) {
        fin(Resultado::valor(PRODUCTO));
    };
    t["plugin:app|set_app_theme"] = [](const ArgsPlugin &a, const Contestar &fin) {
        auto tema = a.texto("tema");
        if (tema && *tema != "claro" && *tema != "oscuro")
            return fin(Resultado::error("tema desconocido «" + *tema + "»"));
        fijar_tema(tema);
        fin(Resultado::valor(nullptr));
    };
    t["plugin:path|resolve_directory"] = [](const ArgsPlugin &a, const Contestar &fin) {
        std::string d = a.texto_requerido("directorio");
        GUserDirectory tipo;
        if (d == "documentos")
            tipo = G_USER_DIRECTORY_DOCUMENTS;
        else if (d == "descargas")
            tipo = G_USER_DIRECTORY_DOWNLOAD;
        else
            return fin(Resultado::error("carpeta desconocida «" + d + "»"));
        // GLib owns this string, so it isn't freed. A folder the desktop hasn't defined answers
        // null, not an error.
        const char *ruta = g_get_user_special_dir(tipo);
        fin(Resultado::valor(ruta ? Json(ruta) : Json(nullptr)));
    };
    t["plugin:clipboard|write_text"] = [](const ArgsPlugin &a, const Contestar &fin) {
        std::string texto = a.texto_requerido("texto");
        // The length is given in bytes, as GTK expects, so accented letters count as more than
        // one.
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), texto.c_str(),
                               static_cast<gint>(texto.size()));
        fin(Resultado::valor(nullptr));
    };
}

} // namespace plumara_escritorio::interno
