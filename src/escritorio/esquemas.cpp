// The two URI schemes of the web view: the application's own pages, served from the embedded
// assets, and `plumara:`, whose page images the application renders. Every request is answered
// exactly once on the main thread.

#include "activos.h"
#include "interno.h"
#include "politica.h"
#include "rutas.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

namespace plumara_escritorio::interno {

namespace {

template <class Contenedor> GBytes *bytes_de(Contenedor c) {
    auto *dueno = new Contenedor(std::move(c));
    return g_bytes_new_with_free_func(
        dueno->data(), dueno->size(), [](gpointer p) { delete static_cast<Contenedor *>(p); },
        dueno);
}

void terminar(WebKitURISchemeRequest *peticion, bool esquema_app, int estado,
              const std::string &tipo,
              const std::vector<std::pair<std::string, std::string>> &cabeceras, GBytes *cuerpo) {
    GInputStream *flujo = g_memory_input_stream_new_from_bytes(cuerpo);
    WebKitURISchemeResponse *respuesta =
        webkit_uri_scheme_response_new(flujo, static_cast<gint64>(g_bytes_get_size(cuerpo)));
    webkit_uri_scheme_response_set_status(respuesta, static_cast<guint>(estado), nullptr);
    // The media type alone; its parameters travel in the header.
    webkit_uri_scheme_response_set_content_type(respuesta, tipo.substr(0, tipo.find(';')).c_str());
    SoupMessageHeaders *h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(h, "Content-Type", tipo.c_str());
    for (const auto &[nombre, valor] : cabeceras)
        soup_message_headers_replace(h, nombre.c_str(), valor.c_str());
    for (const auto &[nombre, valor] : cabeceras_de_seguridad(esquema_app, estado))
        soup_message_headers_replace(h, nombre.c_str(), valor.c_str());
    webkit_uri_scheme_response_set_http_headers(respuesta, h);
    webkit_uri_scheme_request_finish_with_response(peticion, respuesta);
    g_object_unref(respuesta);
    g_object_unref(flujo);
    g_bytes_unref(cuerpo);
}

void terminar_texto(WebKitURISchemeRequest *peticion, bool esquema_app, int estado,
                    std::string texto) {
    terminar(peticion, esquema_app, estado, "text/plain; charset=utf-8", {},
             bytes_de(std::move(texto)));
}

void al_pedir_app(WebKitURISchemeRequest *peticion, gpointer) {
    const char *ruta = webkit_uri_scheme_request_get_path(peticion);
    const activos::Activo *a = activos::buscar(ruta ? ruta : "/");
    if (!a)
        return terminar_texto(peticion, true, 404,
                              "no existe «" + std::string(ruta ? ruta : "") + "»");
    std::string contenido;
    try {
        contenido = activos::descomprimir(*a);
    } catch (const std::exception &e) {
        return terminar_texto(peticion, true, 500, e.what());
    }
    terminar(peticion, true, 200, activos::tipo_mime(a->ruta), {{"Cache-Control", "no-cache"}},
             bytes_de(std::move(contenido)));
}

// A page-image request until it is answered. If the application drops it unanswered (the engine
// has stopped and its job was discarded), the last owner answers it with an error. The request is
// held by a toggle reference: when WebKit lets go of it first (the page no longer wants the
// image), ours becomes the last and the request counts as dropped.
class Pendiente {
public:
    explicit Pendiente(WebKitURISchemeRequest *p)
        : peticion_(p), soltada_(std::make_shared<std::atomic<bool>>(false)) {
        g_object_add_toggle_ref(G_OBJECT(p), al_alternar, soltada_.get());
    }
    Pendiente(const Pendiente &) = delete;
    Pendiente &operator=(const Pendiente &) = delete;

    std::function<bool()> soltada() const {
        return [s = soltada_] { return s->load(std::memory_order_relaxed); };
    }

    void responder(RespuestaEsquema r) {
        if (hecho_.exchange(true))
            return;
        WebKitURISchemeRequest *p = peticion_;
        auto s = soltada_;
        en_hilo_principal([p, s, r = std::move(r)]() mutable {
            if (!s->load())
                terminar(p, false, r.estado, r.tipo, r.cabeceras, bytes_de(std::move(r.cuerpo)));
            g_object_remove_toggle_ref(G_OBJECT(p), al_alternar, s.get());
        });
    }

    ~Pendiente() {
        if (hecho_.exchange(true))
            return;
        WebKitURISchemeRequest *p = peticion_;
        auto s = soltada_;
        en_hilo_principal([p, s] {
            if (!s->load())
                terminar_texto(p, false, 500, "la imagen de la página se quedó sin respuesta");
            g_object_remove_toggle_ref(G_OBJECT(p), al_alternar, s.get());
        });
    }

private:
    static void al_alternar(gpointer datos, GObject *, gboolean ultima) {
        if (ultima)
            static_cast<std::atomic<bool> *>(datos)->store(true);
    }

    WebKitURISchemeRequest *peticion_;
    std::shared_ptr<std::atomic<bool>> soltada_;
    std::atomic<bool> hecho_{false};
};

void al_pedir_pagina(WebKitURISchemeRequest *peticion, gpointer) {
    auto pendiente = std::make_shared<Pendiente>(peticion);
    // Page images are for the main window's page only.
    WebKitWebView *vista = webkit_uri_scheme_request_get_web_view(peticion);
    if (!vista || vista != shell().vista) {
        const std::string motivo = "las imágenes de páginas son solo para la ventana principal";
        return pendiente->responder({403,
                                     "text/plain; charset=utf-8",
                                     {},
                                     std::vector<uint8_t>(motivo.begin(), motivo.end())});
    }
    const char *uri = webkit_uri_scheme_request_get_uri(peticion);
    PartesDireccion partes = partes_de_direccion(uri ? uri : "");
    const auto &atender = shell().conexiones.paginas;
    if (!atender)
        return pendiente->responder({404, "text/plain; charset=utf-8", {}, {}});
    atender(
        partes.ruta, partes.consulta,
        [pendiente](RespuestaEsquema r) { pendiente->responder(std::move(r)); },
        pendiente->soltada());
}

} // namespace

void registrar_esquemas(WebKitWebContext *web) {
    webkit_web_context_register_uri_scheme(web, ESQUEMA_APP, al_pedir_app, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(web, ESQUEMA_PAGINAS, al_pedir_pagina, nullptr, nullptr);
    WebKitSecurityManager *seguridad = webkit_web_context_get_security_manager(web);
    for (const char *esquema : {ESQUEMA_APP, ESQUEMA_PAGINAS}) {
        webkit_security_manager_register_uri_scheme_as_secure(seguridad, esquema);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, esquema);
    }
}

} // namespace plumara_escritorio::interno
