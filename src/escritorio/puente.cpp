// The page's command channel: window.webkit.messageHandlers.plumara.postMessage({orden, args})
// resolves with the JSON text {"ok": value} or {"error": text}. Commands beginning "plugin:" are
// the shell's own; every other name goes to the application's dispatcher.

#include "interno.h"
#include "politica.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace plumara_escritorio::interno {

namespace {

void devolver(WebKitScriptMessageReply *respuesta, JSCContext *js, const Resultado &r) {
    std::string texto =
        r.ok ? "{\"ok\":" + r.cuerpo + "}"
             : Json{{"error", r.cuerpo}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    JSCValue *valor = jsc_value_new_string(js, texto.c_str());
    webkit_script_message_reply_return_value(respuesta, valor);
    g_object_unref(valor);
}

// Answers the message once, on the main thread, whichever thread the outcome comes from.
Contestar contestador(WebKitScriptMessageReply *respuesta, JSCContext *js) {
    webkit_script_message_reply_ref(respuesta);
    g_object_ref(js);
    auto hecho = std::make_shared<std::atomic<bool>>(false);
    return [respuesta, js, hecho](Resultado r) {
        if (hecho->exchange(true))
            return;
        en_hilo_principal([respuesta, js, r = std::move(r)] {
            devolver(respuesta, js, r);
            webkit_script_message_reply_unref(respuesta);
            g_object_unref(js);
        });
    };
}

// What a value is, in the dispatcher's wording ("string \"a\"", "integer `3`", …).
std::string descripcion(const Json &j) {
    switch (j.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + j.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + j.dump() + "`";
    case Json::value_t::string:
        return "string " + j.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
        return "sequence";
    default:
        return "map";
    }
}

// Arguments of the shell's commands, with errors in the dispatcher's wording. The shell includes
// no engine header, so this small reader stands beside the dispatcher's record layer.
class Args {
public:
    Args(const std::string &orden, const Json &j) : orden_(orden), j_(j) {}

    std::optional<std::string> texto(const char *clave) const {
        const Json *v = buscar(clave);
        if (!v)
            return std::nullopt;
        if (!v->is_string())
            throw forma(clave, "expected a string");
        return v->get<std::string>();
    }
    std::string texto_requerido(const char *clave) const {
        auto t = texto(clave);
        if (!t)
            throw std::runtime_error("invalid args `" + std::string(clave) + "` for command `" +
                                     orden_ + "`: command " + orden_ + " missing required key " +
                                     clave);
        return *t;
    }
    bool booleano(const char *clave) const {
        const Json *v = buscar(clave);
        if (!v)
            return false;
        if (!v->is_boolean())
            throw forma(clave, "expected a boolean");
        return v->get<bool>();
    }

private:
    const Json *buscar(const char *clave) const {
        if (!j_.is_object())
            return nullptr;
        auto it = j_.find(clave);
        return it == j_.end() || it->is_null() ? nullptr : &*it;
    }
    std::runtime_error forma(const char *clave, const char *esperado) const {
        return std::runtime_error(
            "invalid args `" + std::string(clave) + "` for command `" + orden_ +
            "`: invalid type: " + descripcion(j_[clave]) + ", " + esperado);
    }
    const std::string &orden_;
    const Json &j_;
};

gboolean destruir_en_reposo(gpointer) {
    cerrar_ventana();
    return G_SOURCE_REMOVE;
}

void fijar_tema(const std::optional<std::string> &tema) {
    GtkSettings *ajustes = gtk_settings_get_default();
    if (!ajustes)
        return;
    Shell &s = shell();
    if (!s.tema_sistema) {
        gboolean oscuro = FALSE;
        g_object_get(ajustes, "gtk-application-prefer-dark-theme", &oscuro, nullptr);
        s.tema_sistema = oscuro ? 1 : 0;
    }
    gboolean oscuro = tema ? (*tema == "oscuro") : (*s.tema_sistema != 0);
    g_object_set(ajustes, "gtk-application-prefer-dark-theme", oscuro, nullptr);
}

void atender_plugin(const std::string &orden, const Json &json, const Contestar &fin) {
    Args a(orden, json);
    Shell &s = shell();
    if (orden == "plugin:dialog|open")
        return dialogo_abrir(json, fin);
    if (orden == "plugin:dialog|save")
        return dialogo_guardar(json, fin);
    if (orden == "plugin:dialog|message")
        return dialogo_mensaje(json, fin);
    if (orden == "plugin:window|destroy") {
        fin(Resultado::valor(nullptr));
        // After the answer has left: destroying the view now would drop it.
        g_idle_add(destruir_en_reposo, nullptr);
        return;
    }
    if (orden == "plugin:window|set_title") {
        std::string titulo = a.texto_requerido("titulo");
        if (s.ventana)
            gtk_window_set_title(GTK_WINDOW(s.ventana), titulo.c_str());
        return fin(Resultado::valor(nullptr));
    }
    if (orden == "plugin:window|interceptar_cierre") {
        s.cierre_interceptado = a.booleano("activo");
        return fin(Resultado::valor(nullptr));
    }
    if (orden == "plugin:path|resolve_directory") {
        std::string d = a.texto_requerido("directorio");
        GUserDirectory tipo;
        if (d == "documentos")
            tipo = G_USER_DIRECTORY_DOCUMENTS;
        else if (d == "descargas")
            tipo = G_USER_DIRECTORY_DOWNLOAD;
        else
            return fin(Resultado::error("carpeta desconocida «" + d + "»"));
        const char *ruta = g_get_user_special_dir(tipo);
        return fin(Resultado::valor(ruta ? Json(ruta) : Json(nullptr)));
    }
    if (orden == "plugin:app|version")
        return fin(Resultado::valor(VERSION));
    if (orden == "plugin:app|name")
        return fin(Resultado::valor(PRODUCTO));
    if (orden == "plugin:app|set_app_theme") {
        auto tema = a.texto("tema");
        if (tema && *tema != "claro" && *tema != "oscuro")
            return fin(Resultado::error("tema desconocido «" + *tema + "»"));
        fijar_tema(tema);
        return fin(Resultado::valor(nullptr));
    }
    if (orden == "plugin:clipboard|write_text") {
        std::string texto = a.texto_requerido("texto");
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), texto.c_str(),
                               static_cast<gint>(texto.size()));
        return fin(Resultado::valor(nullptr));
    }
    fin(Resultado::error("Command " + orden + " not found"));
}

gboolean al_recibir_mensaje(WebKitUserContentManager *, JSCValue *mensaje,
                            WebKitScriptMessageReply *respuesta, gpointer) {
    Contestar fin = contestador(respuesta, jsc_value_get_context(mensaje));
    Shell &s = shell();
    // The content manager belongs to the main view alone; its page must be the application's.
    const char *uri = s.vista ? webkit_web_view_get_uri(s.vista) : nullptr;
    if (!uri || !es_del_origen(uri)) {
        fin(Resultado::error("llamada rechazada: la página no es la de Plumara"));
        return TRUE;
    }
    gchar *texto = jsc_value_to_json(mensaje, 0);
    Json m = Json::parse(texto ? texto : "", nullptr, false);
    g_free(texto);
    if (!m.is_object() || !m.contains("orden") || !m["orden"].is_string()) {
        fin(Resultado::error("mensaje no válido: se esperaba {orden, args}"));
        return TRUE;
    }
    const std::string orden = m["orden"].get<std::string>();
    Json args = m.contains("args") && !m["args"].is_null() ? m["args"] : Json::object();
    try {
        if (orden.rfind("plugin:", 0) == 0) {
            atender_plugin(orden, args, fin);
            return TRUE;
        }
    } catch (const std::exception &e) {
        fin(Resultado::error(e.what()));
        return TRUE;
    }
    bool conocida =
        s.conexiones.invocar &&
        s.conexiones.invocar(orden, args.dump(-1, ' ', false, Json::error_handler_t::replace),
                             [fin](bool ok, std::string cuerpo) {
                                 fin({ok, std::move(cuerpo)});
                             });
    if (!conocida)
        fin(Resultado::error("Command " + orden + " not found"));
    return TRUE;
}

} // namespace

void conectar_puente(WebKitUserContentManager *ucm) {
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "plumara", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::plumara",
                     G_CALLBACK(al_recibir_mensaje), nullptr);
}

} // namespace plumara_escritorio::interno
