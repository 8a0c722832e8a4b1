// The page's command channel: window.webkit.messageHandlers.plumara.postMessage({orden, args})
// resolves with the JSON text {"ok": value} or {"error": text}. Commands beginning "plugin:" are
// the shell's own, looked up in the table each facility fills; every other name goes to the
// application's dispatcher.

#include "interno.h"
#include "politica.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace plumara_escritorio::interno {

namespace {

// On success r.cuerpo is pasted in unescaped, so whoever builds the Resultado must supply finished
// JSON: a body of `3` gives {"ok":3}. The error text goes through the JSON serializer instead,
// which escapes quotes and replaces invalid UTF-8 rather than throwing.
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
    // The reply and the context must outlive the signal handler, because the outcome may come much
    // later. The task queued by the first call gives both references back.
    webkit_script_message_reply_ref(respuesta);
    g_object_ref(js);
    // The callback is copied freely, so the flag lives on the heap and all copies share it; a
    // plain captured bool would let each copy answer once.
    auto hecho = std::make_shared<std::atomic<bool>>(false);
    return [respuesta, js, hecho](Resultado r) {
        // The exchange is atomic, so when two threads race the first one answers and the second
        // returns without touching the released references.
        if (hecho->exchange(true))
            return;
        en_hilo_principal([respuesta, js, r = std::move(r)] {
            devolver(respuesta, js, r);
            webkit_script_message_reply_unref(respuesta);
            g_object_unref(js);
        });
    };
}

// The handler lives in a script world of its own, which only the main frame's bridge script
// (injected at the start of every top-level document) ever runs in: the UI process cannot tell
// which frame sent a message, so frames inside the page must not reach the handler at all. The
// page keeps its `window.webkit.messageHandlers.plumara.postMessage`, which hands the message to
// the bridge by DOM events carrying JSON text.
constexpr const char *MUNDO_PUENTE = "plumara-puente";

// Runs in the page's own world. Each call takes the next id and parks its promise under it: the
// first sends {"id":1,"mensaje":{…}} and settles when a reply with id 1 arrives, so replies may
// come in any order. A command that fails still resolves, with the {"error": …} text as its value;
// the promise rejects only when the channel itself fails. Replies with an unknown id are ignored.
constexpr const char *GUION_PAGINA = R"JS((() => {
  if (window !== window.top) return;
  const pendientes = new Map();
  let siguiente = 0;
  document.addEventListener('plumara:respuesta', (e) => {
    let r;
    try { r = JSON.parse(e.detail); } catch { return; }
    const p = pendientes.get(r && r.id);
    if (!p) return;
    pendientes.delete(r.id);
    if ('texto' in r) p.resolver(r.texto); else p.rechazar(new Error(r.error));
  });
  const plumara = Object.freeze({
    postMessage(mensaje) {
      return new Promise((resolver, rechazar) => {
        const id = ++siguiente;
        const texto = JSON.stringify({ id, mensaje });
        pendientes.set(id, { resolver, rechazar });
        document.dispatchEvent(new CustomEvent('plumara:orden', { detail: texto }));
      });
    },
  });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ plumara }) }),
  });
})();)JS";

// Runs in the bridge world, where the real handler is visible, and copies the request's id into
// the reply so that the page can match it. JSON.stringify drops an undefined `mensaje`, so null is
// sent in its place and the handler answers with its invalid-message error.
constexpr const char *GUION_PUENTE = R"JS((() => {
  if (window !== window.top) return;
  const canal = window.webkit.messageHandlers.plumara;
  document.addEventListener('plumara:orden', (e) => {
    let pedido;
    try { pedido = JSON.parse(e.detail); } catch { return; }
    if (!pedido || typeof pedido.id !== 'number') return;
    const contestar = (r) => document.dispatchEvent(new CustomEvent('plumara:respuesta', {
      detail: JSON.stringify(Object.assign({ id: pedido.id }, r)),
    }));
    canal.postMessage(pedido.mensaje === undefined ? null : pedido.mensaje)
      .then((texto) => contestar({ texto }), (error) => contestar({ error: String(error) }));
  });
})();)JS";

// The table is filled on first use and is constant afterwards, so iterators into it stay valid. A
// new facility must register its commands here, or they are answered as not found.
const TablaPlugins &plugins() {
    static const TablaPlugins t = [] {
        TablaPlugins t;
        registrar_dialogos(t);
        registrar_ventana(t);
        registrar_app(t);
        registrar_menu(t);
        registrar_ayuda(t);
        return t;
    }();
    return t;
}

// Checks the sender, then the shape of the message, then routes it by name. Returning TRUE tells
// WebKit that the reply is taken care of, even if it comes after this function returns; so each
// path has to call `fin` or hand it on, or the page's promise stays pending.
gboolean al_recibir_mensaje(WebKitUserContentManager *, JSCValue *mensaje,
                            WebKitScriptMessageReply *respuesta, gpointer) {
    Contestar fin = contestador(respuesta, jsc_value_get_context(mensaje));
    Shell &s = shell();
    // The content manager belongs to the main view alone; its page must be the application's.
    const char *uri = s.vista ? webkit_web_view_get_uri(s.vista) : nullptr;
    // The address is checked on each message, since the view may have navigated since the handler
    // was connected. A missing view or address is refused too.
    if (!uri || !es_del_origen(uri)) {
        fin(Resultado::error("llamada rechazada: la página no es la de Plumara"));
        return TRUE;
    }
    // The conversion may give null, for instance for undefined. The empty text then fails to
    // parse, and with exceptions turned off the parser returns a discarded value, which
    // is_object() rejects below.
    gchar *texto = jsc_value_to_json(mensaje, 0);
    Json m = Json::parse(texto ? texto : "", nullptr, false);
    g_free(texto);
    if (!m.is_object() || !m.contains("orden") || !m["orden"].is_string()) {
        fin(Resultado::error("mensaje no válido: se esperaba {orden, args}"));
        return TRUE;
    }
    const std::string orden = m["orden"].get<std::string>();
    // Missing and null arguments both become {}, so a command without arguments needs no special
    // case. Other types pass through unchanged.
    Json args = m.contains("args") && !m["args"].is_null() ? m["args"] : Json::object();
    if (orden.rfind("plugin:", 0) == 0) {
        auto it = plugins().find(orden);
        if (it == plugins().end()) {
            fin(Resultado::error("Command " + orden + " not found"));
            return TRUE;
        }
        // A handler may throw on bad arguments, through the ArgsPlugin readers, and the exception
        // must not unwind into WebKit's C code. If the handler had already answered before
        // throwing, the shared flag turns this second answer into a no-op.
        try {
            it->second(ArgsPlugin(orden, args), fin);
        } catch (const std::exception &e) {
            fin(Resultado::error(e.what()));
        }
        return TRUE;
    }
    // With no dispatcher connected the short circuit leaves this false, and the command is
    // reported as not found. The callback holds its own copy of `fin`, so the dispatcher can
    // answer later.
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
        // dump() adds the quotes and escapes the content, and the replace mode keeps invalid UTF-8
        // from throwing while an error message is being built.
        return "string " + j.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
        return "sequence";
    default:
        return "map";
    }
}

} // namespace

// A null value counts as absent, so the readers below treat {"a":null} like {}. The pointer refers
// into json_ and must not be kept beyond it.
const Json *ArgsPlugin::buscar(const char *clave) const {
    if (!json_.is_object())
        return nullptr;
    auto it = json_.find(clave);
    return it == json_.end() || it->is_null() ? nullptr : &*it;
}

// Absence is no error here, but a wrong type is: 3 under `titulo` throws a message ending in
// "invalid type: integer `3`, expected a string".
std::optional<std::string> ArgsPlugin::texto(const char *clave) const {
    const Json *v = buscar(clave);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throw std::runtime_error("invalid args `" + std::string(clave) + "` for command `" +
                                 orden_ + "`: invalid type: " + descripcion(*v) +
                                 ", expected a string");
    return v->get<std::string>();
}

// An empty string counts as present; only a missing or null key throws.
std::string ArgsPlugin::texto_requerido(const char *clave) const {
    auto t = texto(clave);
    if (!t)
        throw std::runtime_error("invalid args `" + std::string(clave) + "` for command `" +
                                 orden_ + "`: command " + orden_ + " missing required key " +
                                 clave);
    return *t;
}

// There is no conversion: absent means false, while the string "true" or the number 1 throws.
bool ArgsPlugin::booleano(const char *clave) const {
    const Json *v = buscar(clave);
    if (!v)
        return false;
    if (!v->is_boolean())
        throw std::runtime_error("invalid args `" + std::string(clave) + "` for command `" +
                                 orden_ + "`: invalid type: " + descripcion(*v) +
                                 ", expected a boolean");
    return v->get<bool>();
}

// Must run before the application's page loads, because both scripts are injected at document
// start and a document already open would have no channel.
void conectar_puente(WebKitUserContentManager *ucm) {
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "plumara",
                                                                           MUNDO_PUENTE);
    WebKitUserScript *pagina =
        webkit_user_script_new(GUION_PAGINA, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // The world name must equal the one the handler was registered with, otherwise the bridge
    // script finds no messageHandlers.plumara.
    WebKitUserScript *puente = webkit_user_script_new_for_world(
        GUION_PUENTE, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, MUNDO_PUENTE, nullptr, nullptr);
    for (WebKitUserScript *u : {pagina, puente}) {
        webkit_user_content_manager_add_script(ucm, u);
        // The manager holds its own reference to each script, so the one from creation is dropped
        // here.
        webkit_user_script_unref(u);
    }
    g_signal_connect(ucm, "script-message-with-reply-received::plumara",
                     G_CALLBACK(al_recibir_mensaje), nullptr);
}

} // namespace plumara_escritorio::interno
