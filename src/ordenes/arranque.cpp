#include "ordenes/arranque.h"

#include "motor/unicode.h"

#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <gio/gio.h>
#include <memory>
#include <string_view>

extern char **environ;

namespace plumara_app_lib {

namespace {

std::atomic<int64_t> ARRANQUE{-1}; // steady-clock nanoseconds; -1 until set

int64_t ahora_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Host of an https address through libcurl's parser; empty when it does not parse.
std::string anfitrion_https(const std::string &url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return {};
    char *esquema = nullptr;
    char *host = nullptr;
    std::string r;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &esquema, 0) == CURLUE_OK &&
        std::string(esquema) == "https" &&
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK)
        r = host;
    curl_free(esquema);
    curl_free(host);
    return r;
}

// The desktop's own handler for the address (through GIO, which also knows the OpenURI portal),
// never a program looked up on PATH; the child gets neither the inspector nor the automation
// variables. GIO closes every other descriptor in the child and reaps it.
void abrir_web(const std::string &url) {
    arranque_ordenes::comprobar_url(url);
    std::unique_ptr<GAppLaunchContext, decltype(&g_object_unref)> contexto(
        g_app_launch_context_new(), g_object_unref);
    for (char **e = environ; *e; ++e) {
        std::string_view v(*e);
        std::string nombre(v.substr(0, v.find('=')));
        if (nombre.rfind("WEBKIT_INSPECTOR_", 0) == 0 || nombre == "PLUMARA_AUTOMATIZACION")
            g_app_launch_context_unsetenv(contexto.get(), nombre.c_str());
    }
    GError *error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), contexto.get(), &error)) {
        std::string texto = error ? error->message : "no se pudo abrir la dirección";
        g_clear_error(&error);
        throw Error(texto);
    }
}

// RFC 3986's characters: unreserved, reserved and "%" with two hexadecimal digits.
bool caracteres_de_uri(const std::string &url) {
    // ASCII only: the locale's classification would take other bytes for letters.
    auto cifra = [](char c) { return c >= '0' && c <= '9'; };
    auto letra = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto hex = [&](char c) { return cifra(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    for (size_t i = 0; i < url.size(); ++i) {
        char c = url[i];
        if (cifra(c) || letra(c) ||
            std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos)
            continue;
        if (c == '%' && i + 2 < url.size() && hex(url[i + 1]) && hex(url[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

void marcar_arranque() {
    int64_t sin = -1;
    ARRANQUE.compare_exchange_strong(sin, ahora_ns());
}

uint64_t ms_desde_arranque() {
    int64_t a = ARRANQUE.load();
    if (a < 0)
        return 0;
    return static_cast<uint64_t>(ahora_ns() - a) / 1000000;
}

std::string estado_ausente(const std::string &parametro, const std::string &orden) {
    return formatear("state not managed for field `{}` on command `{}`", parametro, orden);
}

namespace arranque_ordenes {

void comprobar_url(const std::string &url) {
    const std::string prefijo = PREFIJO_WEB;
    bool valida = url.rfind(prefijo, 0) == 0;
    for (char32_t c : plumara_core::unicode::utf8_a_u32(url))
        if (plumara_core::unicode::es_espacio(c) || c == U'"' || c == U'^' || c == U'&')
            valida = false;
    // The parser must agree on the host, so that tricks like userinfo or backslashes cannot lead
    // elsewhere.
    if (valida && anfitrion_https(url) != anfitrion_https(prefijo))
        valida = false;
    if (valida && !caracteres_de_uri(url))
        valida = false;
    if (!valida)
        throw Error("dirección no permitida");
}

void registrar(Despachador &d, Estado &e) {
    d.sincrono("tiempo_arranque", [](const Argumentos &) { return Json(ms_desde_arranque()); });
    d.sincrono("archivos_iniciales", [&e](const Argumentos &a) {
        auto archivos = e.archivos;
        if (!archivos)
            throw Error(estado_ausente("archivos", a.orden()));
        std::lock_guard<std::mutex> l(archivos->cerrojo);
        Json r = archivos->rutas;
        archivos->rutas.clear();
        return r;
    });
    d.sincrono("abrir_web", [](const Argumentos &a) {
        abrir_web(a.leer<std::string>("url"));
        return Json(nullptr);
    });
    d.sincrono("fin_prueba", [](const Argumentos &a) -> Json {
        a.leer<std::string>("archivo");
        a.leer<std::string>("texto");
        a.leer<bool>("salir");
        throw Error("no disponible");
    });
    d.sincrono("leer_prueba", [](const Argumentos &a) -> Json {
        a.leer<std::string>("archivo");
        throw Error("no disponible");
    });
    d.sincrono("prueba_e2e", [](const Argumentos &) { return Json(nullptr); });
    d.sincrono("prueba_vista", [](const Argumentos &) { return Json(nullptr); });
}

} // namespace arranque_ordenes

} // namespace plumara_app_lib
